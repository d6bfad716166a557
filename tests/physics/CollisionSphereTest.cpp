// The sphere sweep and overlap on collected triangles: against sampled
// distances over every triangle of a randomised ground, and their cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "MeshFixtures.h"

namespace vv {
namespace {

float NearestDistance(const std::vector<CollisionTriangle>& triangles, const Vector3& p) {
  float best = INFINITY;
  for (const CollisionTriangle& t : triangles) {
    Vector3 closest;
    float d2 = PointTriangleDistanceSquared(p, t.vertices[1] - t.vertices[0], t.vertices[2] - t.vertices[0], closest,
                                            t.vertices[0]);
    best = std::fmin(best, d2);
  }
  return std::sqrt(best);
}

TEST(CollisionSpheres, SweepAgreesWithSampledDistances) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  CollisionSource source = test::Heightfield(rng, 30, 30, 1.0f, 0.3f);
  CollisionMesh mesh;
  test::LoadOrDie(mesh, test::WriteOrDie(source, {6, -1}));
  std::vector<CollisionTriangle> all = test::WorldTriangles(mesh, source);
  std::vector<PhysicsSurface> surfaces(8);
  for (auto& s : surfaces) s.collisionFlags = kBodyCollision;
  std::vector<CollisionTriangle> collected(1024);
  int hits = 0;
  for (int i = 0; i < 300; ++i) {
    float radius = i % 3 == 0 ? 0.05f : i % 3 == 1 ? 0.1f : 0.5f;
    float drop = 0.5f + 3.0f * unit(rng);
    Vector3 start{-12 + 24 * unit(rng), 0.3f + radius + 0.01f + 2.0f * unit(rng), -12 + 24 * unit(rng)};
    // Mostly downwards, so that the sphere moves against every face.
    Segment motion{start, {(unit(rng) - 0.5f) * 0.6f * drop, -drop, (unit(rng) - 0.5f) * 0.6f * drop}};
    Vector3 half{std::fabs(motion.direction.x) / 2 + radius, std::fabs(motion.direction.y) / 2 + radius,
                 std::fabs(motion.direction.z) / 2 + radius};
    int n = mesh.CollectTriangles({start + motion.direction * 0.5f, half}, surfaces, collected.data(), 1024,
                                  kBodyCollision);
    SphereContact fromList, fromAll;
    float t = 1.0f, tAll = 1.0f;
    bool hit = CollisionMesh::SweepSphere(fromList, motion, radius, t, true, collected.data(), n);
    bool hitAll = CollisionMesh::SweepBox(fromAll, motion, radius, tAll, true, all.data(), int(all.size()));
    SCOPED_TRACE(i);
    ASSERT_EQ(hit, hitAll);
    EXPECT_EQ(t, tAll);
    // With the faces worked out beforehand (as the wheels share them), the
    // very same answer.
    std::vector<SweepFace> faces(size_t(std::max(n, 1)));
    CollisionMesh::PrepareSweepFaces(collected.data(), n, faces.data());
    SphereContact fromFaces;
    float tFaces = 1.0f;
    ASSERT_EQ(CollisionMesh::SweepSphere(fromFaces, motion, radius, tFaces, true, collected.data(), faces.data(), n),
              hit);
    EXPECT_EQ(tFaces, t);
    if (hit) {
      EXPECT_EQ(fromFaces.point, fromList.point);
      EXPECT_EQ(fromFaces.normal, fromList.normal);
      EXPECT_EQ(fromFaces.faceNormal, fromList.faceNormal);
      EXPECT_EQ(fromFaces.surfaceId, fromList.surfaceId);
    }
    if (hit) {
      ++hits;
      EXPECT_EQ(fromList.point, fromAll.point);
      Vector3 centre = start + motion.direction * t;
      EXPECT_NEAR(NearestDistance(all, centre), radius, 2e-3f);
      EXPECT_NEAR((centre - fromList.point).Length(), radius, 2e-3f);
      EXPECT_NEAR((fromList.normal - (centre - fromList.point).Normalized()).Length(), 0.0f, 1e-2f);
      EXPECT_NEAR(fromList.faceNormal.Length(), 1.0f, 1e-5f);
      EXPECT_GT(fromList.faceNormal.y, 0.0f);
    }
    // Nothing is touched earlier.
    for (int k = 0; k < 20; ++k) {
      float at = t * float(k) / 20.0f;
      EXPECT_GT(NearestDistance(all, start + motion.direction * at), radius - 2e-3f) << at;
    }
  }
  EXPECT_GT(hits, 100);
}

// One triangle in the plane y = 0 facing up: (0,0,0), (0,0,1), (1,0,0).
CollisionTriangle Floor(int edgeFlags = 0, int surface = 3) {
  CollisionTriangle t;
  t.surfaceId = surface;
  t.edgeFlags = edgeFlags;
  t.vertices[0] = {0, 0, 0};
  t.vertices[1] = {0, 0, 1};
  t.vertices[2] = {1, 0, 0};
  return t;
}

TEST(CollisionSpheres, SweepFacesAndEdges) {
  SphereContact c;
  CollisionTriangle floor = Floor();
  float t = 1.0f;
  ASSERT_TRUE(CollisionMesh::SweepSphere(c, {{0.25f, 1, 0.25f}, {0, -2, 0}}, 0.1f, t, true, &floor, 1));
  EXPECT_NEAR(t, 0.45f, 1e-6f);
  EXPECT_NEAR((c.point - Vector3(0.25f, 0, 0.25f)).Length(), 0.0f, 1e-6f);
  EXPECT_NEAR((c.normal - Vector3(0, 1, 0)).Length(), 0.0f, 1e-5f);
  EXPECT_EQ(c.surfaceId, 3);
  // A distance already below the touch keeps it; moving with the face: nothing.
  t = 0.4f;
  EXPECT_FALSE(CollisionMesh::SweepSphere(c, {{0.25f, 1, 0.25f}, {0, -2, 0}}, 0.1f, t, true, &floor, 1));
  t = 1.0f;
  EXPECT_FALSE(CollisionMesh::SweepSphere(c, {{0.25f, -1, 0.25f}, {0, 2, 0}}, 0.1f, t, true, &floor, 1));
  // A distance beyond the motion's length reaches a face as far on, and
  // an edge too, however far the triangle lies from the motion itself.
  t = 5.0f;
  ASSERT_TRUE(CollisionMesh::SweepSphere(c, {{0.25f, 1, 0.25f}, {0, -0.3f, 0}}, 0.1f, t, true, &floor, 1));
  EXPECT_NEAR(t, 3.0f, 1e-5f);
  t = 50.0f;
  ASSERT_TRUE(CollisionMesh::SweepSphere(c, {{0.5f, 10, -0.05f}, {0, -0.3f, 0}}, 0.1f, t, true, &floor, 1));
  EXPECT_NEAR(c.point.z, 0.0f, 1e-5f);

  // Beside edge 2 (v2 to v0, along x at z = 0): an edge hit unless flagged.
  Segment beside{{0.5f, 1, -0.05f}, {0, -2, 0}};
  for (int flags : {0, 3, 4, 7}) {
    CollisionTriangle edge = Floor(flags);
    t = 1.0f;
    bool hit = CollisionMesh::SweepSphere(c, beside, 0.1f, t, true, &edge, 1);
    EXPECT_EQ(hit, !(flags & 4)) << flags;
    if (!hit) continue;
    float rise = std::sqrt(0.1f * 0.1f - 0.05f * 0.05f);
    EXPECT_NEAR(t, (1 - rise) / 2, 1e-5f);
    EXPECT_NEAR((c.normal - Vector3(0, rise, -0.05f) * 10.0f).Length(), 0.0f, 1e-4f);
    EXPECT_NEAR((c.faceNormal - Vector3(0, 1, 0)).Length(), 0.0f, 1e-5f);
  }

  // A displacement of 0.03 (squared 0.0009) is a static overlap: T = 0.
  t = 1.0f;
  EXPECT_TRUE(CollisionMesh::SweepSphere(c, {{0.25f, 0.05f, 0.25f}, {0, -0.03f, 0}}, 0.1f, t, true, &floor, 1));
  EXPECT_EQ(t, 0.0f);
  t = 1.0f;
  EXPECT_FALSE(CollisionMesh::SweepSphere(c, {{0.25f, 0.5f, 0.25f}, {0, -0.03f, 0}}, 0.1f, t, true, &floor, 1));
  EXPECT_EQ(t, 1.0f);
}

TEST(CollisionSpheres, OverlapTakesTheFirstInListOrder) {
  CollisionTriangle pair[2] = {Floor(0, 5), Floor(0, 6)};
  pair[1].vertices[0].y = pair[1].vertices[1].y = pair[1].vertices[2].y = 0.05f;  // nearer to the centre
  SphereContact c;
  ASSERT_TRUE(CollisionMesh::OverlapBox(c, pair, 2, {0.25f, 0.08f, 0.25f}, 0.1f, true));
  EXPECT_EQ(c.surfaceId, 5);
  EXPECT_NEAR((c.point - Vector3(0.25f, 0, 0.25f)).Length(), 0.0f, 1e-6f);
  EXPECT_NEAR((c.normal - Vector3(0, 1, 0)).Length(), 0.0f, 1e-6f);
  // From beyond a corner the normal points from the corner to the centre.
  ASSERT_TRUE(CollisionMesh::OverlapSphere(c, pair, 1, {-0.03f, 0.04f, 0}, 0.1f, true));
  EXPECT_NEAR((c.normal - Vector3(-0.6f, 0.8f, 0)).Length(), 0.0f, 1e-5f);
  // A centre on the face itself takes the face normal.
  ASSERT_TRUE(CollisionMesh::OverlapSphere(c, pair, 1, {0.25f, 0, 0.25f}, 0.1f, true));
  EXPECT_EQ(c.normal, c.faceNormal);
  EXPECT_FALSE(CollisionMesh::OverlapSphere(c, pair, 2, {0.25f, 0.2f, 0.25f}, 0.1f, true));
}

}  // namespace
}  // namespace vv
