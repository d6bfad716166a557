#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "MeshFixtures.h"
#include "PhysicsTestSupport.h"
#include "physics/BoxMeshContacts.h"
#include "physics/CollisionMeshCache.h"

namespace vv {
namespace {

using test::BoxBody;

// A unit box (half extents 1) at the origin and a triangle given in world
// units (the box's frame is the world's).
int Contact(BoxBody& box, const Vector3 (&t)[3], ContactRecord& out, bool precise = false, uint32_t edges = 0) {
  BoxFrame frame(box.body, box.shape.box.centre, box.shape.box.halfExtents);
  BoxTriangle triangle;
  for (int k = 0; k < 3; ++k) {
    triangle.world[k] = t[k];
    triangle.local[k] = frame.ToBox(t[k]);
  }
  triangle.edgeFlags = edges;
  triangle.surface = 3;
  return TriangleBoxContact(triangle, box.body, frame, precise, out);
}

TEST(BoxMeshContactsTest, ATriangleGivesAContactOnlyWhileTheBoxMovesAgainstItsFace) {
  // A large upward-facing triangle cutting the box 0.1 above its base.
  const Vector3 up[3] = {{-10.0f, -0.9f, -10.0f}, {-10.0f, -0.9f, 10.0f}, {10.0f, -0.9f, 0.0f}};
  const Vector3 down[3] = {up[0], up[2], up[1]};
  // Exactly in the plane of the base: inside for the outcodes.
  const Vector3 touching[3] = {{-10.0f, -1.0f, -10.0f}, {-10.0f, -1.0f, 10.0f}, {10.0f, -1.0f, 0.0f}};
  const struct {
    const char* name;
    const Vector3 (&triangle)[3];
    float vy;
    int contacts;
    float depth;
  } cases[] = {
      {"falling onto the face", up, -1.0f, 1, 0.1f},
      {"at rest", up, 0.0f, 0, 0.0f},
      {"rising off the face", up, 1.0f, 0, 0.0f},
      {"falling through the back", down, -1.0f, 0, 0.0f},
      {"touching the base", touching, -1.0f, 1, 0.0f},
  };
  for (const auto& c : cases) {
    BoxBody box({1.0f, 1.0f, 1.0f});
    box.body.linearVelocity = {0.0f, c.vy, 0.0f};
    ContactRecord out;
    ASSERT_EQ(Contact(box, c.triangle, out), c.contacts) << c.name;
    if (!c.contacts) continue;
    EXPECT_EQ(out.normal, (Vector3{0.0f, 1.0f, 0.0f})) << c.name;
    EXPECT_NEAR(out.depth, c.depth, 1e-5f) << c.name;
    EXPECT_NEAR(out.position.y, c.depth - 1.0f, 1e-5f) << c.name;
    EXPECT_EQ(out.velocity1, box.body.linearVelocity) << c.name;
    EXPECT_EQ(out.surface, 3) << c.name;
  }
}

// Whether a triangle (in the box's frame) and the box of half sizes h
// overlap, in double precision over all thirteen separating axes: the
// least overlap, below zero where some axis parts them by that much.
double Overlap(const Vector3 (&t)[3], const Vector3& h) {
  const auto d = [](const Vector3& v) { return std::array<double, 3>{v.x, v.y, v.z}; };
  const std::array<double, 3> p[3] = {d(t[0]), d(t[1]), d(t[2])};
  const auto sub = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
    return std::array<double, 3>{u[0] - v[0], u[1] - v[1], u[2] - v[2]};
  };
  const auto cross = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
    return std::array<double, 3>{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  };
  std::vector<std::array<double, 3>> axes = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const std::array<double, 3> edges[3] = {sub(p[1], p[0]), sub(p[2], p[1]), sub(p[0], p[2])};
  axes.push_back(cross(edges[0], edges[1]));
  for (const auto& e : edges)
    for (int i = 0; i < 3; ++i) axes.push_back(cross(axes[size_t(i)], e));
  double least = 1e30;
  for (const auto& a : axes) {
    const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (length < 1e-9) continue;
    double lo = 1e30, hi = -1e30;
    for (const auto& v : p) {
      const double x = a[0] * v[0] + a[1] * v[1] + a[2] * v[2];
      lo = std::min(lo, x), hi = std::max(hi, x);
    }
    const double r = std::fabs(a[0]) * h.x + std::fabs(a[1]) * h.y + std::fabs(a[2]) * h.z;
    least = std::min(least, std::min(r - lo, hi + r) / length);
  }
  return least;
}

// A triangle moving against its face touches the box exactly when no axis
// parts them: those the box's and the triangle's own axes cannot part but
// an axis across their edges does (the plane crosses the box, the corners
// lie outside no single face, and yet the triangle misses) give no contact,
// and none that overlap is lost to the test that spares their clip.
TEST(BoxMeshContactsTest, ATriangleTouchesTheBoxExactlyWhenNoAxisPartsThem) {
  std::mt19937 rng(12);
  const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  const auto point = [&](float r) { return Vector3{uniform(-r, r), uniform(-r, r), uniform(-r, r)}; };
  int touching = 0, partedAcrossEdges = 0;
  for (int i = 0; i < 20000; ++i) {
    BoxBody box({uniform(0.2f, 2.0f), uniform(0.2f, 1.0f), uniform(0.5f, 2.5f)}, point(50));
    box.Turn(point(1) + Vector3{0.0f, 1.1f, 0.0f}, uniform(-3.0f, 3.0f));
    const BoxFrame frame(box.body, box.shape.box.centre, box.shape.box.halfExtents);
    const float size = uniform(0.5f, 12.0f);
    const Vector3 c = box.body.Position() + point(3);
    const Vector3 t[3] = {c + point(size), c + point(size), c + point(size)};
    const Vector3 face = (t[1] - t[0]).Cross(t[2] - t[0]);
    if (face.Length() < 1e-3f) continue;
    box.body.linearVelocity = face * (-1.0f / face.Length());
    const Vector3 local[3] = {frame.ToBox(t[0]), frame.ToBox(t[1]), frame.ToBox(t[2])};
    const Vector3& h = frame.half;
    const double overlap = Overlap(local, h);
    if (std::fabs(overlap) < 1e-3) continue;  // the clip's rounding decides
    ContactRecord out;
    ASSERT_EQ(Contact(box, t, out), overlap > 0.0 ? 1 : 0) << "case " << i << " overlap " << overlap;
    touching += overlap > 0.0;
    // Parted, though on the box's axes and the triangle's normal they meet.
    Vector3 lo = local[0], hi = local[0];
    for (const Vector3& v : local)
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], v[a]), hi[a] = std::max(hi[a], v[a]);
    const Vector3 n = (local[1] - local[0]).Cross(local[2] - local[0]);
    const float r = std::fabs(n.x) * h.x + std::fabs(n.y) * h.y + std::fabs(n.z) * h.z;
    bool facesMeet = std::fabs(n.Dot(local[0])) <= r;
    for (int a = 0; a < 3; ++a) facesMeet &= lo[a] <= h[a] && hi[a] >= -h[a];
    partedAcrossEdges += overlap < 0.0 && facesMeet;
  }
  EXPECT_GT(touching, 1000);
  EXPECT_GT(partedAcrossEdges, 200);
}

TEST(BoxMeshContactsTest, TheContactSitsAtTheCentroidOfTheClippedTriangle) {
  // A box turned and moved; its velocity at the point includes the spin.
  BoxBody box({1.0f, 0.5f, 2.0f}, {3.0f, 1.0f, -2.0f});
  box.Turn({0.0f, 1.0f, 0.0f}, 0.5f);
  box.body.linearVelocity = {0.0f, -1.0f, 0.0f};
  box.body.angularVelocity = {0.0f, 0.0f, 2.0f};
  const Vector3 t[3] = {{-20.0f, 0.7f, -20.0f}, {-20.0f, 0.7f, 20.0f}, {20.0f, 0.7f, 0.0f}};
  ContactRecord out;
  ASSERT_EQ(Contact(box, t, out), 1);
  // The clipped polygon is the box's whole cross-section: centred.
  EXPECT_NEAR(out.position.x, 3.0f, 1e-4f);
  EXPECT_NEAR(out.position.y, 0.7f, 1e-4f);
  EXPECT_NEAR(out.position.z, -2.0f, 1e-4f);
  EXPECT_NEAR(out.velocity2.y, -0.3f, 1e-4f);  // the point in the box's frame
  EXPECT_NEAR(out.depth, 0.2f, 1e-4f);
  Vector3 spin = box.body.angularVelocity.Cross(out.position - box.body.Position());
  EXPECT_NEAR(out.velocity1.x, spin.x, 1e-4f);
  EXPECT_NEAR(out.velocity1.y, -1.0f + spin.y, 1e-4f);
}

TEST(BoxMeshContactsTest, PreciseDepthTakesEdgeAxesUnlessTheEdgeIsFlagged) {
  // A triangle in the plane z = 0 whose edge a-b cuts the box's +x +y edge
  // 0.2 deep; the rest of it lies outside.
  const Vector3 a{1.5f, 0.3f, 0.0f}, b{0.3f, 1.5f, 0.0f}, c{3.0f, 3.0f, 0.0f};
  const Vector3 lo{-1.0f, -1.0f, -1.0f}, hi{1.0f, 1.0f, 1.0f};
  EXPECT_NEAR(TriangleBoxDepth(a, b, c, lo, hi, 0), (2.0f - 1.8f) / std::sqrt(2.0f), 1e-5f);
  EXPECT_NEAR(TriangleBoxDepth(a, b, c, lo, hi, 1), 0.7f, 1e-5f);  // the box axes then
  // Below the box the triangle's own plane separates: negative.
  const Vector3 p{-5.0f, -1.5f, -5.0f}, q{-5.0f, -1.5f, 5.0f}, r{5.0f, -1.5f, 0.0f};
  EXPECT_NEAR(TriangleBoxDepth(p, q, r, lo, hi, 7), -0.5f, 1e-5f);

  BoxBody box({1.0f, 1.0f, 1.0f});
  box.body.linearVelocity = {1.0f, 1.0f, -1.0f};  // against the face (+z normal)
  const Vector3 t[3] = {a, c, b};
  for (uint32_t edges : {0u, 4u}) {  // edge 0 of (a, c, b) is a-c; edge 2 is b-a
    ContactRecord out;
    ASSERT_EQ(Contact(box, t, out, true, edges), 1);
    EXPECT_NEAR(out.depth, edges ? 0.7f : 0.2f / std::sqrt(2.0f), 1e-5f) << edges;
  }
}

ContactRecord At(float x, float z, float depth) {
  ContactRecord c;
  c.position = {x, 0.0f, z};
  c.normal = {0.0f, 1.0f, 0.0f};
  c.depth = depth;
  return c;
}

TEST(BoxMeshContactsTest, ReductionKeepsTheDeepestAndTheExtremes) {
  ContactRecord out[5];
  // Four corners of a square turned 30 degrees: all kept, the deepest first.
  const ContactRecord corners[4] = {At(0.866f, 0.5f, 0.1f), At(-0.5f, 0.866f, 0.3f), At(-0.866f, -0.5f, 0.2f),
                                    At(0.5f, -0.866f, 0.1f)};
  ASSERT_EQ(ReduceContacts(corners, 4, 5, out), 4);
  EXPECT_EQ(out[0].depth, 0.3f);
  // Square to the tangents, ties keep the first: three distinct remain.
  const ContactRecord square[4] = {At(-1, -1, 0.1f), At(1, -1, 0.3f), At(1, 1, 0.2f), At(-1, 1, 0.1f)};
  EXPECT_EQ(ReduceContacts(square, 4, 5, out), 3);
  // Eight around a square (corners and edge middles): at most five, the
  // deepest (a middle) and one at each end of both tangents.
  std::vector<ContactRecord> ring = {At(-1, -1, 0.1f), At(0, -1, 0.1f), At(1, -1, 0.1f), At(1, 0, 0.1f),
                                     At(1, 1, 0.1f),   At(0, 1, 0.5f),  At(-1, 1, 0.1f), At(-1, 0, 0.1f)};
  int kept = ReduceContacts(ring.data(), 8, 5, out);
  ASSERT_GE(kept, 3);
  ASSERT_LE(kept, 5);
  EXPECT_EQ(out[0].position, (Vector3{0.0f, 0.0f, 1.0f}));
  for (int i = 0; i < kept; ++i)
    for (int j = i + 1; j < kept; ++j) EXPECT_NE(out[i].position, out[j].position);
  // Below five: the deepest alone.
  ASSERT_EQ(ReduceContacts(ring.data(), 8, 4, out), 1);
  EXPECT_EQ(out[0].depth, 0.5f);
}

// The mesh query passes over triangles far from the box before converting
// them: it must find every contact the triangles give one by one, for
// turned boxes near the origin and a kilometre out, at their corners too.
TEST(BoxMeshContactsTest, TheMeshQueryFindsEveryContactOfItsTriangles) {
  std::mt19937 rng(58);
  const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  const auto point = [&](float r) { return Vector3{uniform(-r, r), uniform(-r, r), uniform(-r, r)}; };
  std::vector<PhysicsSurface> surfaces(2);
  surfaces[1].collisionFlags = kBodyCollision;
  int withContacts = 0;
  for (const float out : {0.0f, 1000.0f}) {
    for (int i = 0; i < 300; ++i) {
      BoxBody box({uniform(0.2f, 2.0f), uniform(0.2f, 2.0f), uniform(0.2f, 2.0f)}, Vector3{out, 0.0f, -out} + point(5));
      box.Turn(point(1) + Vector3{0.0f, 1.1f, 0.0f}, uniform(-3.0f, 3.0f));
      box.body.linearVelocity = point(3);
      box.body.angularVelocity = point(1);
      CollisionSource source;
      source.gridToWorld = {0.05f, 0.05f, 0.05f};
      for (int t = 0; t < 3; ++t) {
        const Vector3 c = box.body.Position() + point(4);
        const float size = uniform(0.3f, 8.0f);
        test::AddTriangle(source, c + point(size), c + point(size), c + point(size), 1);
      }
      // One grazing a corner, where the box reaches its world bounds.
      Vector3 corner = box.shape.box.halfExtents;
      for (int a = 0; a < 3; ++a) corner[a] *= rng() % 2 ? 1.0f : -1.0f;
      corner = box.body.transform.TransformPoint(corner);
      test::AddTriangle(source, corner + point(0.03f), corner + point(1.0f), corner + point(1.0f), 1);
      CollisionMesh mesh;
      test::LoadOrDie(mesh, test::WriteOrDie(source, {1, -1}));
      const BoxFrame frame(box.body, box.shape.box.centre, box.shape.box.halfExtents);
      std::vector<Vector3> want, got;
      for (const CollisionTriangle& t : test::WorldTriangles(mesh, source)) {
        BoxTriangle triangle;
        for (int k = 0; k < 3; ++k) {
          triangle.world[k] = t.vertices[k];
          triangle.local[k] = frame.ToBox(t.vertices[k]);
        }
        triangle.surface = 1;
        ContactRecord record;
        if (TriangleBoxContact(triangle, box.body, frame, false, record)) want.push_back(record.position);
      }
      ContactRecord records[kBoxMeshMaxContacts];
      const int n = BoxMeshContacts(mesh, box.body, records, surfaces, kReducedContacts, false);
      for (int k = 0; k < n; ++k) got.push_back(records[k].position);
      const auto order = [](const Vector3& a, const Vector3& b) {
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
      };
      std::sort(want.begin(), want.end(), order);
      std::sort(got.begin(), got.end(), order);
      ASSERT_EQ(got, want) << "out " << out << " case " << i;
      withContacts += n > 0;
    }
  }
  EXPECT_GT(withContacts, 100);
}

// A car-sized box driven over bumpy ground in small steps, now and then
// jumping, dipping into it and turning: its contacts taken with its cache
// are the very contacts without one, in the same order (the reduction
// keeps them by order), on small leaves and on leaves too large for the
// cache to skip any limit check.
TEST(BoxMeshContactsTest, ACachedBodyGetsTheContactsOfTheTree) {
  std::mt19937 rng(77);
  const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  std::vector<PhysicsSurface> surfaces(4);
  for (PhysicsSurface& s : surfaces) s.collisionFlags = kBodyCollision;
  surfaces[3].collisionFlags = 0;
  for (int leaf : {2, 6, 127}) {
    CollisionSource source = test::Heightfield(rng, 60, 60, 0.7f, 0.3f);
    source.gridToWorld = {0.02f, 0.02f, 0.02f};
    CollisionMesh mesh;
    test::LoadOrDie(mesh, test::WriteOrDie(source, {leaf, -1}));
    CollisionMeshCache cache;
    BoxBody plain({2.2f, 0.6f, 1.0f}), cached({2.2f, 0.6f, 1.0f});
    cached.body.meshCache = &cache;
    Vector3 at{-15.0f, 0.5f, -10.0f};
    int touching = 0;
    for (int i = 0; i < 600; ++i) {
      SCOPED_TRACE(testing::Message() << "leaf " << leaf << ", step " << i);
      at = i % 97 == 96 ? Vector3{uniform(-18, 18), 0.5f, uniform(-18, 18)}
                        : at + Vector3{0.3f, uniform(-0.05f, 0.05f), 0.2f};
      if (at.x > 18 || at.z > 18) at = {-18, 0.5f, uniform(-18, 18)};
      at.y = std::clamp(at.y, 0.2f, 0.9f);
      const Vector3 axis{uniform(-0.2f, 0.2f), 1.0f, uniform(-0.2f, 0.2f)};
      for (BoxBody* box : {&plain, &cached}) {
        box->Turn(axis, float(i) * 0.05f);
        box->body.SetPosition(at);
        box->body.linearVelocity = {0.0f, -1.0f, 0.0f};
      }
      ContactRecord a[kBoxMeshMaxContacts], b[kBoxMeshMaxContacts];
      const int limit = i % 5 == 0 ? 1 : kReducedContacts;
      const int n = BoxMeshContacts(mesh, plain.body, a, surfaces, limit, i % 2 == 0);
      ASSERT_EQ(BoxMeshContacts(mesh, cached.body, b, surfaces, limit, i % 2 == 0), n);
      for (int k = 0; k < n; ++k) {
        EXPECT_EQ(b[k].position, a[k].position) << k;
        EXPECT_EQ(b[k].depth, a[k].depth) << k;
        EXPECT_EQ(b[k].surface, a[k].surface) << k;
      }
      touching += n > 0;
    }
    EXPECT_GT(touching, 100);
    EXPECT_LT(cache.fills(), 200);
    EXPECT_LT(cache.nearFills(), 300);
  }
}

class BoxOnMeshTest : public ::testing::Test {
 protected:
  BoxOnMeshTest() {
    test::FlatGround(mesh, 20.0f, 0.5f);
    surfaces[1].collisionFlags = kBodyCollision;
  }
  CollisionMesh mesh;
  PhysicsSurface surfaces[2];
  ContactRecord out[kBoxMeshMaxContacts];
};

TEST_F(BoxOnMeshTest, ManyTrianglesReduceToTheLimit) {
  // A 2 x 2 m box 5 cm into ground of 0.5 m quads: 32 triangles under it.
  BoxBody box({1.0f, 0.5f, 1.0f}, {0.1f, 0.45f, 0.2f});
  box.Turn({0.0f, 1.0f, 0.0f}, 0.3f);
  box.body.linearVelocity = {0.0f, -0.5f, 0.0f};
  EXPECT_EQ(BoxMeshContacts(mesh, box.body, out, surfaces, 5, false), 5);
  EXPECT_NEAR(out[0].depth, 0.05f, 1e-3f);
  EXPECT_EQ(BoxMeshContacts(mesh, box.body, out, surfaces, 1, false), 1);
  // Above the ground, at rest, or on surfaces without body collision: none.
  box.body.SetPosition({0.1f, 0.55f, 0.2f});
  EXPECT_EQ(BoxMeshContacts(mesh, box.body, out, surfaces, 5, false), 0);
  box.body.SetPosition({0.1f, 0.45f, 0.2f});
  box.body.linearVelocity = {};
  EXPECT_EQ(BoxMeshContacts(mesh, box.body, out, surfaces, 5, false), 0);
  box.body.linearVelocity = {0.0f, -0.5f, 0.0f};
  surfaces[1].collisionFlags = kRayCollision;
  EXPECT_EQ(BoxMeshContacts(mesh, box.body, out, surfaces, 5, false), 0);
  EXPECT_EQ(BoxMeshContacts(mesh, box.body, out, {}, 5, false), 0);  // no table
}

TEST_F(BoxOnMeshTest, ThreeContactsOrFewerAreNeverReduced) {
  // A small box inside one quad, over its diagonal: two triangles, two
  // contacts even with a limit of 1. Over four quads' corner: reduced.
  BoxBody box({0.1f, 0.1f, 0.1f}, {0.25f, 0.09f, 0.25f});
  box.body.linearVelocity = {0.0f, -0.5f, 0.0f};
  EXPECT_EQ(BoxMeshContacts(mesh, box.body, out, surfaces, 1, false), 2);
  box.body.SetPosition({0.05f, 0.09f, 0.05f});
  EXPECT_EQ(BoxMeshContacts(mesh, box.body, out, surfaces, 1, false), 1);
}

}  // namespace
}  // namespace vv
