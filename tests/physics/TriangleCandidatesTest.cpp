// The kept triangles near a moving box answer as the mesh's own query:
// the same triangles in the same order, with the same sweep faces, while
// the region is gathered again only when the box leaves it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "MeshFixtures.h"
#include "core/Matrix4.h"
#include "physics/TriangleCandidates.h"

namespace vv {
namespace {

bool SameBytes(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

// Field by field: the struct's padding holds whatever the stack held.
bool Same(const CollisionTriangle& a, const CollisionTriangle& b) {
  return SameBytes(a.vertices, b.vertices, sizeof a.vertices) && a.surfaceId == b.surfaceId &&
         a.edgeFlags == b.edgeFlags && a.triangleFlags == b.triangleFlags;
}

// A box the size of a car's wheel reach driven along a wavering path over
// the mesh, turning as it goes; every step both queries must agree.
void DriveOver(const CollisionMesh& mesh, const std::vector<PhysicsSurface>& surfaces, Vector3 at, float stepLength,
               int& refreshes, int& nonEmpty) {
  constexpr int kSteps = 600, kMax = 64;
  TriangleCandidates kept;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> wobble(-0.05f, 0.05f);
  const BoxShape box{{0.0f, -0.2f, 0.1f}, {0.9f, 0.5f, 1.5f}};
  float heading = 0.7f;
  for (int step = 0; step < kSteps; ++step) {
    heading += wobble(rng);
    Matrix4 m;
    Matrix4::FromAxisAngle(m, {0.0f, 1.0f, 0.0f}, heading);
    at = at + Vector3{std::sin(heading), wobble(rng), std::cos(heading)} * stepLength;
    m.SetTranslation(at);
    CollisionTriangle want[kMax], got[kMax];
    SweepFace wantFaces[kMax], gotFaces[kMax];
    const int n = mesh.CollideBox(box, m, surfaces, want, kMax, kBodyCollision);
    CollisionMesh::PrepareSweepFaces(want, n, wantFaces);
    ASSERT_EQ(kept.CollideBox(mesh, surfaces, box, m, kBodyCollision, got, gotFaces, kMax), n) << "step " << step;
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(Same(want[i], got[i])) << "step " << step << " triangle " << i;
      ASSERT_TRUE(SameBytes(&wantFaces[i], &gotFaces[i], sizeof wantFaces[i])) << "step " << step << " face " << i;
    }
    nonEmpty += n > 0;
  }
  refreshes = kept.refreshes;
}

// The drive over a mesh built from the source.
void DriveOver(const CollisionSource& source, Vector3 at, float stepLength, int& refreshes, int& nonEmpty) {
  CollisionMesh mesh;
  test::LoadOrDie(mesh, test::WriteOrDie(source));
  DriveOver(mesh, test::SurfaceTable(), at, stepLength, refreshes, nonEmpty);
}

TEST(TriangleCandidates, AnswerAsTheMeshOnGroundAndGatherRarely) {
  std::mt19937 rng(3);
  CollisionSource source = test::Heightfield(rng, 40, 40, 2.0f, 0.3f);
  for (auto& t : source.triangles) t.surfaceId = 1;
  int refreshes = 0, nonEmpty = 0;
  DriveOver(source, {-20.0f, 0.3f, -20.0f}, 0.08f, refreshes, nonEmpty);
  EXPECT_GT(nonEmpty, 500);
  // 48 m driven, a region reaching 3 m round the box.
  EXPECT_LT(refreshes, 40);
}

// A dense soup: most regions hold more than can be kept, and the mesh
// answers; the surfaces' flags leave some triangles out.
TEST(TriangleCandidates, AnswerAsTheMeshWhenARegionHoldsTooManyToKeep) {
  std::mt19937 rng(5);
  int refreshes = 0, nonEmpty = 0;
  DriveOver(test::RandomSoup(rng, 9000, 10.0f, 1.0f), {-5.0f, 0.0f, -5.0f}, 0.02f, refreshes, nonEmpty);
  EXPECT_GT(nonEmpty, 500);
}

}  // namespace
}  // namespace vv
