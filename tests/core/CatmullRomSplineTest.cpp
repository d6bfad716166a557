#include "core/CatmullRomSpline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

// A parameter worked out from a NaN or far-off position picks a segment
// past an end rather than an undefined one.
TEST(CatmullRomSpline, ParametersOutOfAllRangePickASegmentPastAnEnd) {
  CatmullRomSpline spline = Make({{0, 0, 0}, {2, 0, 0}, {4, 0, 0}});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(spline.SegmentIndex(0.75f), 1);
  EXPECT_EQ(spline.SegmentIndex(nan), -1);
  EXPECT_EQ(spline.SegmentIndex(-1e30f), -1);
  EXPECT_EQ(spline.SegmentIndex(1e30f), 3);
  spline.BuildLengthTable(4);
  EXPECT_EQ(spline.ArcLengthAt(1e30f, 4), spline.LengthTable().back());
  Vector3 out;
  spline.Evaluate(out, nan);
}

TEST(CatmullRomSpline, LengthTableHoldsTheArcLengthToEachPoint) {
  // Two points: the first segment's length, the last point's adding nothing.
  CatmullRomSpline line = Make({{0, 0, 0}, {3, 4, 0}});
  line.BuildLengthTable(500);
  ASSERT_EQ(line.LengthTable().size(), 2u);
  EXPECT_EQ(line.LengthTable()[0], 0.0f);
  EXPECT_NEAR(line.LengthTable()[1], 5.0f, 1e-4f);

  // Four points on a quarter circle of radius 10: longer than their
  // polyline (15.529), about the arc (15.708); the end segments mirror each
  // other.
  std::vector<Vector3> arc;
  for (int i = 0; i <= 3; ++i) {
    const float a = 1.5707964f * float(i) / 3.0f;
    arc.push_back({10 * std::cos(a), 0, 10 * std::sin(a)});
  }
  CatmullRomSpline curve = Make(arc);
  curve.BuildLengthTable(500);
  const std::vector<float>& table = curve.LengthTable();
  EXPECT_GT(table[3], 15.53f);
  EXPECT_LT(table[3], 15.72f);
  EXPECT_NEAR(table[1], table[3] - table[2], 1e-3f);

  CatmullRomSpline empty;
  empty.BuildLengthTable(500);
  EXPECT_TRUE(empty.LengthTable().empty());
  EXPECT_EQ(empty.ArcLengthAt(0.5f, 30), 0.0f);
  EXPECT_EQ(empty.ParameterAtArcLength(1.0f, 30), 0.0f);
}

TEST(CatmullRomSpline, ArcLengthAndParameterAreInverses) {
  CatmullRomSpline line = Make({{0, 0, 0}, {3, 4, 0}});
  line.BuildLengthTable(500);
  EXPECT_NEAR(line.ArcLengthAt(0.5f, 30), 2.5f, 1e-4f);
  EXPECT_NEAR(line.ParameterAtArcLength(2.5f, 30), 0.5f, 1e-4f);
  // Outside the route: 0 before it, the whole length or 1 at and after it.
  EXPECT_EQ(line.ArcLengthAt(-0.1f, 30), 0.0f);
  EXPECT_NEAR(line.ArcLengthAt(1.0f, 30), 5.0f, 1e-4f);
  EXPECT_EQ(line.ParameterAtArcLength(-1.0f, 30), 0.0f);
  EXPECT_EQ(line.ParameterAtArcLength(6.0f, 30), 1.0f);

  CatmullRomSpline curve = Make({{0, 0, 0}, {4, 0, 1}, {6, 0, 5}, {5, 0, 9}, {8, 0, 12}});
  curve.BuildLengthTable(500);
  for (float u : {0.03f, 0.2f, 0.25f, 0.49f, 0.61f, 0.9f, 0.999f}) {
    const float s = curve.ArcLengthAt(u, 30);
    EXPECT_NEAR(curve.ParameterAtArcLength(s, 30), u, 2e-3f) << u;
  }
  EXPECT_LT(curve.ArcLengthAt(0.3f, 30), curve.ArcLengthAt(0.31f, 30));
}

}  // namespace
}  // namespace vv
