/*
 * Checks the geometry routines for triangles, segments and a ray against a tube, mostly with
 * inputs simple enough to work out by hand. The point-to-triangle distance is also compared with a
 * brute-force search. Several routines hand back a second answer through a reference, so the tests
 * check that as well as the return value, including what is left in it on a miss. Argument order
 * differs between routines and is easy to get wrong, because many of the parameters are plain
 * vectors.
 */
#include "core/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vv {
namespace {

TEST(Geometry, PointInTriangle) {
  // A right triangle whose long side is x + y = 4: (2, 2) lies on it and counts as inside, while
  // (2.1, 2) sums to 4.1 and is outside. The tested point is the second argument, between the
  // corners.
  const Vector3 a{0, 0, 0}, b{4, 0, 0}, c{0, 4, 0};
  const struct {
    Vector3 p;
    bool inside;
  } cases[] = {
      {{1, 1, 0}, true},  {{0, 0, 0}, true},   {{2, 0, 0}, true},    {{2, 2, 0}, true},  // inside, vertex, edges
      {{1, 1, 5}, true},                                                                 // judged by its projection
      {{-0.1f, 1, 0}, false}, {{1, -0.1f, 0}, false}, {{2.1f, 2, 0}, false}, {{5, 5, 0}, false},
  };
  for (const auto& c2 : cases)
    EXPECT_EQ(PointInTriangle(a, c2.p, b, c), c2.inside) << c2.p.x << "," << c2.p.y << "," << c2.p.z;
}

// Brute force: the nearest of a fine grid of (s, t) over the triangle.
float BruteDistanceSquared(const Vector3& p, const Vector3& v, const Vector3& e0, const Vector3& e1) {
  float best = INFINITY;
  const int n = 400;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; i + j <= n; ++j) {
      Vector3 q = v + e0 * (float(i) / n) + e1 * (float(j) / n);
      best = std::fmin(best, (q - p).LengthSquared());
    }
  return best;
}

TEST(Geometry, PointTriangleDistanceInEveryRegion) {
  const Vector3 vertex{1, 1, 1}, e0{3, 0, 0.5f}, e1{0.5f, 2, 0};
  // Points whose nearest feature is the face (0), each edge (1, 3, 5) and
  // each corner (2, 4, 6), some well off the plane.
  const Vector3 points[] = {
      {2, 1.5f, 3},   {3.5f, 3, 1},  {1.2f, 5, 0},  {0, 2, 1},    {-1, -1, -1},
      {2.5f, -1, 2},  {6, -1, 1},    {5, 0.5f, 2},  {1.4f, 1.8f, 1}, {3, 1, -4},
  };
  for (const Vector3& p : points) {
    Vector3 closest;
    // The second edge comes before the first, and the corner comes last. Swapping the edges merely
    // renames s and t, so the brute-force search covers the same triangle.
    float d2 = PointTriangleDistanceSquared(p, e1, e0, closest, vertex);
    float brute = BruteDistanceSquared(p, vertex, e0, e1);
    EXPECT_NEAR(d2, brute, 2e-3f) << p.x << "," << p.y << "," << p.z;
    EXPECT_NEAR((closest - p).LengthSquared(), d2, 1e-4f);
  }
}

TEST(Geometry, PointTriangleDistanceOfADegenerateTriangle) {
  // Collinear edges (and a zero edge) have no area; the distance is to the
  // nearest edge, never NaN.
  const struct {
    Vector3 e0, e1;
  } triangles[] = {{{4, 0, 0}, {2, 0, 0}}, {{4, 0, 0}, {-2, 0, 0}}, {{0, 0, 0}, {4, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}};
  for (const auto& tri : triangles) {
    Vector3 closest;
    float d2 = PointTriangleDistanceSquared({1, 3, 0}, tri.e1, tri.e0, closest, {0, 0, 0});
    // The first three triangles collapse to a stretch of the x axis containing x = 1, so the point
    // (1, 3, 0) is 3 away, or 9 squared. With both edges zero just the origin is left, giving 1 +
    // 9 = 10.
    EXPECT_EQ(d2, 9.0f + (tri.e0.x == 0 && tri.e1.x == 0 ? 1.0f : 0.0f));
    EXPECT_EQ(closest, Vector3(tri.e0.x == 0 && tri.e1.x == 0 ? 0.0f : 1.0f, 0, 0));
  }
}

TEST(Geometry, ClosestPointOnSegment) {
  // The second member is a direction, not an end point: this segment runs from (1, 1, 1) to (5, 1,
  // 1).
  const Segment segment{{1, 1, 1}, {4, 0, 0}};
  const struct {
    Vector3 p, expected;
  } cases[] = {
      {{3, 5, 0}, {3, 1, 1}},     // inside: projection
      {{-2, 0, 0}, {1, 1, 1}},    // before the start
      {{9, 3, 3}, {5, 1, 1}},     // beyond the end: the end
      {{5, 7, 7}, {5, 1, 1}},     // exactly at the end's parameter
  };
  for (const auto& c : cases) {
    Vector3 out;
    ClosestPointOnSegment(out, c.p, segment);
    EXPECT_EQ(out, c.expected);
  }
}

// On entry t is the farthest distance accepted, and on a hit it becomes the ray parameter, which
// halves when the direction is doubled. The point returned is on the tube's axis, not its surface.
// A hit at exactly the limit is refused. The start has a round cap and the far end is open, so the
// ray from x = 15 passes through and meets the start sphere at x = 1, t = 14.
TEST(Geometry, RayCylinderIntersect) {
  // A unit-radius tube along x from (0, 0, 0) to (10, 0, 0).
  const Segment segment{{0, 0, 0}, {10, 0, 0}};
  const struct {
    const char* name;
    Ray ray;
    float tmax;
    bool hit;
    float t;
    Vector3 point;
  } cases[] = {
      {"side", {{5, 5, 0}, {0, -1, 0}}, 100, true, 4, {5, 0, 0}},
      {"side, scaled direction", {{5, 5, 0}, {0, -2, 0}}, 100, true, 2, {5, 0, 0}},
      {"beyond tmax", {{5, 5, 0}, {0, -1, 0}}, 4, false, 4, {}},
      {"misses the tube", {{5, 5, 2}, {0, -1, 0}}, 100, false, 100, {}},
      {"moving away", {{5, 5, 0}, {0, 1, 0}}, 100, false, 100, {}},
      {"start sphere", {{-5, 0, 0}, {1, 0, 0}}, 100, true, 4, {0, 0, 0}},
      {"start sphere from the side", {{-0.5f, 5, 0}, {0, -1, 0}}, 100, true, 5 - std::sqrt(0.75f), {0, 0, 0}},
      {"no sphere at the far end", {{15, 0, 0}, {-1, 0, 0}}, 100, true, 14, {0, 0, 0}},
      {"past the far end", {{10.5f, 5, 0}, {0, -1, 0}}, 100, false, 100, {}},
  };
  for (const auto& c : cases) {
    // A value no case expects, so a hit that failed to write the point would show.
    Vector3 point{-7, -7, -7};
    float t = c.tmax;
    EXPECT_EQ(RayCylinderIntersect(segment, c.ray, point, t, 1.0f), c.hit) << c.name;
    EXPECT_NEAR(t, c.t, 1e-5f) << c.name;
    if (c.hit) {
      EXPECT_EQ(point, c.point) << c.name;
    }
  }
}

// t runs along the first segment's direction and u from bStart to bEnd. Touching at t = 0, u = 0
// or u = 1 is not a crossing, yet both values are still written: "behind" gives (1 - 2) / 2 =
// -0.5.
TEST(Geometry, IntersectSegments2D) {
  const struct {
    const char* name;
    Vector3 aStart, aDirection, bStart, bEnd;
    bool result;
    float t, u;
  } cases[] = {
      {"crossing", {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, true, 0.5f, 0.5f},
      {"z ignored", {0, 0, 7}, {2, 0, 1}, {1, -1, -3}, {1, 1, 9}, true, 0.5f, 0.5f},
      {"t exactly 0", {1, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, false, 0.0f, 0.5f},
      {"u exactly 0", {0, -1, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, false, 0.5f, 0.0f},
      {"u exactly 1", {0, 1, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, false, 0.5f, 1.0f},
      {"behind", {2, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, false, -0.5f, 0.5f},
  };
  for (const auto& c : cases) {
    float t = -99, u = -99;
    EXPECT_EQ(IntersectSegments2D(c.aStart, c.bStart, c.bEnd, c.aDirection, t, u), c.result) << c.name;
    EXPECT_FLOAT_EQ(t, c.t) << c.name;
    EXPECT_FLOAT_EQ(u, c.u) << c.name;
  }
  float t = -99, u = -99;
  EXPECT_FALSE(IntersectSegments2D({0, 0, 0}, {0, 1, 0}, {4, 1, 0}, {2, 0, 0}, t, u));  // parallel
  // Parallel lines have no crossing to solve for, so both outputs keep what the caller put in
  // them.
  EXPECT_EQ(t, -99);
  EXPECT_EQ(u, -99);
}

}  // namespace
}  // namespace vv
