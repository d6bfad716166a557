#include "core/CatmullRomSpline.h"

#include <gtest/gtest.h>

#include <vector>

namespace vv {
namespace {

CatmullRomSpline Make(const std::vector<Vector3>& points) {
  CatmullRomSpline spline;
  Vector3* p = spline.Resize(uint32_t(points.size()));
  for (const Vector3& point : points) *p++ = point;
  return spline;
}

void ExpectNear(const Vector3& a, const Vector3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(CatmullRomSpline, PassesThroughItsControlPoints) {
  const std::vector<Vector3> points = {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 1, -2}, {6, 0, 0}};
  CatmullRomSpline spline = Make(points);
  for (size_t i = 0; i < points.size(); ++i) {
    Vector3 out;
    spline.Evaluate(out, float(i) / 4.0f);
    ExpectNear(out, points[i]);
  }
  // t = 0.25 is segment 1 at its local start.
  EXPECT_EQ(spline.LocalParameter(0.25f), 0.0f);
  EXPECT_EQ(spline.CachedSegment(), 1);
  Vector3 out;
  spline.Evaluate(out, 1.5f);  // beyond the end: the last point
  EXPECT_EQ(out, points.back());
  spline.Evaluate(out, 0.375f);  // halfway along segment 1 (uniform Catmull-Rom)
  Vector3 expected = (points[1] + points[2]) * 0.5625f - (points[0] + points[3]) * 0.0625f;
  ExpectNear(out, expected);
}

TEST(CatmullRomSpline, ShortSplines) {
  Vector3 out;
  CatmullRomSpline two = Make({{0, 0, 0}, {2, 4, 6}});
  two.Evaluate(out, 0.5f);  // mirrored ends: a straight segment
  ExpectNear(out, {1, 2, 3});
  two.Evaluate(out, 0.25f);
  ExpectNear(out, {0.5f, 1, 1.5f});

  CatmullRomSpline three = Make({{0, 0, 0}, {1, 5, 0}, {2, 0, 0}});
  three.Evaluate(out, 0.5f);
  EXPECT_EQ(out, Vector3(1, 5, 0));
  three.Evaluate(out, 1.0f);
  EXPECT_EQ(out, Vector3(2, 0, 0));

  CatmullRomSpline one = Make({{7, 8, 9}});
  one.Evaluate(out, 0.3f);
  EXPECT_EQ(out, Vector3(7, 8, 9));
}

TEST(CatmullRomSpline, CachedSegmentUntilForgotten) {
  CatmullRomSpline spline = Make({{0, 0, 0}, {2, 0, 0}});
  Vector3 out;
  spline.Evaluate(out, 0.5f);
  spline.Points()[1] = {4, 0, 0};
  spline.Evaluate(out, 0.5f);
  ExpectNear(out, {1, 0, 0});  // the old cached points
  spline.ForgetSegment();
  spline.Evaluate(out, 0.5f);
  ExpectNear(out, {2, 0, 0});
  spline.Resize(2);  // resizing forgets too
  spline.Points()[1] = {8, 0, 0};
  spline.Evaluate(out, 0.5f);
  ExpectNear(out, {4, 0, 0});
}

}  // namespace
}  // namespace vv
