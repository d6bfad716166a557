// Routes built from border lines ("data/splines.ai"): the lines' index
// rules and measures, the cuts into sectors, the relaxed racing line, the
// refusal of damaged files, and the demo loop's routes against the ones its
// trackai.bin gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "AiTestSupport.h"
#include "TempDir.h"
#include "DemoTrackSplines.h"
#include "DemoTrackAi.h"
#include "ai/trackdata/AiSpline.h"
#include "core/Geometry.h"

namespace vv {
namespace {

using demo::DemoSplineLine;
using demo::FormatDemoSplines;
using test::LoadedAi;

constexpr float kPi = std::numbers::pi_v<float>;

// `count` points round a circle, anticlockwise seen from above (the centre
// on the left of the direction of travel).
std::vector<Vector3> Circle(float radius, int count) {
  std::vector<Vector3> points;
  for (int i = 0; i < count; ++i) {
    const float a = 2.0f * kPi * float(i) / float(count);
    points.push_back(Vector3{std::cos(a), 0.0f, std::sin(a)} * radius);
  }
  return points;
}

std::string Ring(float inner, float outer, int count) {
  return FormatDemoSplines({{"AIBorderLineRight", Circle(outer, count)}, {"AIBorderLineLeft", Circle(inner, count)}});
}

// Builds the routes from the text; the messages on standard error.
std::string Build(LoadedAi& loaded, const std::string& text, int passes = AiRoute::kRelaxPasses) {
  loaded.ai->relaxPasses = passes;
  testing::internal::CaptureStderr();
  loaded.ai->BuildFromSplineText(text, "splines.ai");
  return testing::internal::GetCapturedStderr();
}

TEST(AiSpline, ControlPointsFollowTheIndexRules) {
  std::vector<Vector3> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({float(i), 0.0f, 0.0f});
  const auto main = AiSpline::FromPoints(ten, nullptr);
  // A line from the main line's point 2 to its point 6.
  const std::vector<Vector3> branch{{2.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 5.0f}, {6.0f, 0.0f, 0.0f}};
  const auto child = AiSpline::FromPoints(branch, main.get());
  EXPECT_EQ(child->startIndex, 2);
  EXPECT_EQ(child->endIndex, 6);
  struct Case {
    const AiSpline* line;
    int i;
    Vector3 expected;
  };
  const Case cases[] = {
      {main.get(), 0, ten[0]},    {main.get(), -1, ten[0]},  {main.get(), -2, ten[9]},
      {main.get(), -11, ten[0]},  {main.get(), -12, ten[9]}, {main.get(), 10, ten[0]},
      {main.get(), 23, ten[3]},   {child.get(), 1, branch[1]}, {child.get(), -1, ten[1]},
      {child.get(), -2, ten[0]},  {child.get(), -3, ten[0]},  {child.get(), 3, ten[6]},
      {child.get(), 4, ten[7]},   {child.get(), 7, ten[0]},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line->ControlPoint(c.i), c.expected) << "index " << c.i;
  EXPECT_EQ(AiSpline::FromPoints({}, nullptr)->ControlPoint(3), Vector3{});
  // A closed line's length includes its closing segment; a branch's runs
  // on to the main line's end point.
  EXPECT_FLOAT_EQ(main->length, 18.0f);
  EXPECT_NEAR(child->length, 2.0f * std::sqrt(29.0f), 1e-4f);
}

TEST(AiSpline, PointsAndNearestParametersAlongACircle) {
  const auto circle = AiSpline::FromPoints(Circle(50.0f, 36), nullptr);
  EXPECT_NEAR(circle->length, 2.0f * kPi * 50.0f, 2.0f);
  EXPECT_EQ(circle->PointAt(0.0f), circle->points[0]);
  for (float t = 0.0f; t < 1.0f; t += 0.01f) {
    const Vector3 p = circle->PointAt(t);
    ASSERT_NEAR(p.Length(), 50.0f, 0.1f) << t;
    ASSERT_NEAR(std::atan2(p.z, p.x), 2.0f * kPi * (t > 0.5f ? t - 1.0f : t), 0.02f) << t;
    Vector3 nearest;
    const float found = circle->NearestParameter(p * 1.3f, nearest, 0.0f, 1.0f);
    // 0 and 1 are one place on a closed line.
    ASSERT_LT(std::min(std::fabs(found - t), 1.0f - std::fabs(found - t)), 0.002f) << t;
    ASSERT_NEAR((nearest - p).Length(), 0.0f, 0.35f) << t;  // a chord is 0.3 m
  }
  // Within a window only the segments that overlap it are searched.
  Vector3 nearest;
  const float found = circle->NearestParameter({0.0f, 0.0f, 60.0f}, nearest, 0.0f, 0.1f);
  EXPECT_NEAR(found, 0.1f, 0.03f);
  EXPECT_EQ(circle->NearestParameter({50.0f, 0.0f, 0.0f}, nearest, 2.0f, 3.0f), 0.0f);
  EXPECT_EQ(nearest, Vector3{});
  EXPECT_EQ(AiSpline::FromPoints({}, nullptr)->NearestParameter({1.0f, 0.0f, 1.0f}, nearest, 0.0f, 1.0f), 0.0f);

  // A branch of the circle starts and ends on its points.
  const std::vector<Vector3> branch{circle->points[3], circle->points[4] * 0.9f, circle->points[6]};
  const auto child = AiSpline::FromPoints(branch, circle.get());
  EXPECT_EQ(child->PointAt(0.0f), branch[0]);
  EXPECT_NEAR((child->PointAt(1.0f) - branch[2]).Length(), 0.0f, 1e-3f);
}

}  // namespace
}  // namespace vv


namespace vv {
namespace {

// A point list in Lua for the cases written by hand.
std::string Line(const char* name, const char* body) { return std::string("  ") + name + " = { " + body + " },\n"; }

TEST(AiSplineRoutes, DamagedFilesAreRefusedWithOneLineAndNoRoutes) {
  const std::vector<Vector3> inner = Circle(30.0f, 40), outer = Circle(50.0f, 40);
  std::vector<Vector3> offRight(outer.begin(), outer.begin() + 5), offLeft(inner.begin(), inner.begin() + 5);
  offRight[0].x += 0.5f;  // the alternative's first right point is on no point of the main route's
  std::vector<Vector3> offEnd(offLeft);
  offEnd.back().z -= 0.02f;
  const std::string good = "Count = 2\nSplines = {\n" + Line("AIBorderLineRight", "Count = 2, ControlPoints = { {0, 0, 0}, {20, 0, 0} }");
  struct Case {
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"Count = 'many'", "Count is not a number"},
      {"Lines = 2", "Count is not a number"},
      {"Count = -2", "Count -2 is not 0 to 33"},
      {"Count = 34", "Count 34 is not 0 to 33"},
      {"Count = 2", "Splines is not a table"},
      {"Count = 2 Splines = 'none'", "Splines is not a table"},
      {"Count = 2 Splines = {" + Line("AIBorderLineLeft", "") + " AIBorderLineRight = 5 }", "Splines.AIBorderLineRight is not a table"},
      {"Count = 2 Splines = {" + Line("AIBorderLineRight", "Count = 'x'") + "}", "Splines.AIBorderLineRight.Count is not a number"},
      {"Count = 2 Splines = {" + Line("AIBorderLineRight", "") + "}", "Splines.AIBorderLineRight.Count is not a number"},
      {"Count = 2 Splines = {" + Line("AIBorderLineRight", "Count = 5000") + "}", "Count 5000 is not 0 to 4096"},
      {"Count = 2 Splines = {" + Line("AIBorderLineRight", "Count = -1") + "}", "Count -1 is not 0 to 4096"},
      {"Count = 2 Splines = {" + Line("AIBorderLineRight", "Count = 2") + "}", "AIBorderLineRight.ControlPoints is not a table"},
      {good + Line("AIBorderLineLeft", "Count = 3, ControlPoints = { {0, 0, 5}, {20, 0, 5} }") + "}",
       "AIBorderLineLeft.ControlPoints[3] is not a point"},
      {good + Line("AIBorderLineLeft", "Count = 2, ControlPoints = { {0, 0, 5}, {20, 0} }") + "}", "ControlPoints[2] is not a point"},
      {good + Line("AIBorderLineLeft", "Count = 2, ControlPoints = { {0, 0, 5}, {0/0, 0, 5} }") + "}", "ControlPoints[2] is not a point"},
      {good + Line("AIBorderLineLeft", "Count = 2, ControlPoints = { {0, 0, 5}, {1/0, 0, 5} }") + "}", "ControlPoints[2] is not a point"},
      {good + Line("AIBorderLineLeft", "Count = 2, ControlPoints = { {0, 0, 5}, {2e5, 0, 5} }") + "}", "ControlPoints[2] is not a point"},
      {good + Line("AIBorderLineLeft", "Count = 2, ControlPoints = { 7, {0, 0, 5} }") + "}", "ControlPoints[1] is not a point"},
      {FormatDemoSplines({{"AIBorderLineRight", outer}, {"AIBorderLineLeft", inner}, {"AIBorderLineRight2", offRight},
              {"AIBorderLineLeft2", offLeft}}),
       "Splines.AIBorderLineRight2 starts on no point of its main-route line"},
      {FormatDemoSplines({{"AIBorderLineRight", outer}, {"AIBorderLineLeft", inner}, {"AIBorderLineRight2", offLeft},
              {"AIBorderLineLeft2", offEnd}}),
       "Splines.AIBorderLineRight2 starts on no point"},
      {FormatDemoSplines({{"AIBorderLineRight", outer}, {"AIBorderLineLeft", inner},
              {"AIBorderLineRight2", std::vector<Vector3>(outer.begin(), outer.begin() + 5)}, {"AIBorderLineLeft2", offEnd}}),
       "Splines.AIBorderLineLeft2 ends on no point"},
      // 180 km round: more cuts than a route may have.
      {Ring(28000.0f, 28010.0f, 400), "route 0's centre line is longer than 4096 cuts of 20 m"},
      {"Count = = 2", "splines.ai:1:"},
      {"error('broken on purpose')", "broken on purpose"},
      {"dofile('other.ai')", "attempt to call"},
      {"while true do end", "instruction budget exceeded"},
      {"t = {} for i = 1, 1e7 do t[i] = { i, i, i } end", "the script needs more memory than it may take"},
      // Reading runs no script: a trap on the globals is not sprung.
      {"setmetatable(_G, { __index = function() error('sprung') end })", "Count is not a number"},
  };
  for (const Case& c : cases) {
    LoadedAi loaded;
    const std::string message = Build(loaded, c.text, 1);
    EXPECT_EQ(message.rfind("splines.ai: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.reason << " / " << message;
    EXPECT_NE(message.find("; the computer drivers have no routes\n"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(loaded.ai->routeCount, 0) << c.reason;
    EXPECT_EQ(loaded.ai->routes[0].SectorCount(), 0) << c.reason;
    EXPECT_EQ(loaded.ai->FindSector(nullptr, {40.0f, 0.0f, 0.0f}, 100.0f), nullptr);
    EXPECT_EQ(loaded.track->startPointCount, 8) << "the start points still come from their own file";
  }
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

// Both sides of the main route: the outer ring on the right.
std::vector<DemoSplineLine> RingLines(float inner, float outer, int count) {
  return {{"AIBorderLineRight", Circle(outer, count)}, {"AIBorderLineLeft", Circle(inner, count)}};
}

TEST(AiSplineRoutes, LinesTooShortOrOffTheMainRouteLeaveTheirRouteEmpty) {
  const std::vector<Vector3> inner = Circle(30.0f, 40), outer = Circle(50.0f, 40);
  auto withAlternative = [&](std::vector<Vector3> right, std::vector<Vector3> left) {
    std::vector<DemoSplineLine> lines = RingLines(30.0f, 50.0f, 40);
    lines.push_back({"AIBorderLineRight2", std::move(right)});
    lines.push_back({"AIBorderLineLeft2", std::move(left)});
    return lines;
  };
  const std::vector<Vector3> branchRight(outer.begin() + 2, outer.begin() + 9), branchLeft(inner.begin() + 2, inner.begin() + 9);
  std::vector<Vector3> crossing = branchRight;
  crossing[0] = outer[22];  // the first line spans the ring's hole
  std::vector<DemoSplineLine> twoBranches = withAlternative(branchRight, branchLeft);
  twoBranches.push_back({"AIBorderLineRight3", branchRight});
  twoBranches.push_back({"AIBorderLineLeft3", branchLeft});
  struct Case {
    std::string text;
    int routes;  // route slots in use
    int emptyRoute;  // the one left empty, or -1
    const char* message;  // empty when none
  };
  const Case cases[] = {
      {"Count = 0", 0, -1, ""},
      {"Count = 1 Splines = {}", 0, -1, ""},
      {"Count = 2 Splines = {}", 0, 0, "route 0 is left empty: its lines are too short to drive; the computer drivers have no routes"},
      {FormatDemoSplines({{"AIBorderLineRight", {outer[0]}}, {"AIBorderLineLeft", {inner[0]}}}), 0, 0, "route 0 is left empty"},
      {FormatDemoSplines({{"AIBorderLineRight", {outer[0], outer[0], outer[0]}}, {"AIBorderLineLeft", {inner[0], inner[0]}}}), 0, 0,
       "route 0 is left empty"},
      // 25 m round the centre: a single cut.
      {FormatDemoSplines(RingLines(1.0f, 7.0f, 12)), 0, 0, "route 0 is left empty"},
      {FormatDemoSplines(withAlternative({outer[3]}, {inner[3]})), 2, 1, "route 1 is left empty: its lines are too short to drive\n"},
      {FormatDemoSplines(withAlternative(crossing, branchLeft)), 2, 1,
       "route 1 is left empty: its first line lies on no sector of the main route\n"},
      {FormatDemoSplines(twoBranches), 3, 2, "route 2 is left empty: it leaves the main route where another alternative route does\n"},
      {FormatDemoSplines(withAlternative(branchRight, branchLeft)), 2, -1, ""},
  };
  for (const Case& c : cases) {
    LoadedAi loaded;
    const std::string message = Build(loaded, c.text, 10);
    if (*c.message == 0) {
      EXPECT_EQ(message, "") << c.text;
    } else {
      EXPECT_EQ(message.rfind("splines.ai: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << c.message << " / " << message;
    }
    AiTrackData& ai = *loaded.ai;
    ASSERT_EQ(ai.routeCount, c.routes) << message;
    for (int r = 0; r < c.routes; ++r) {
      EXPECT_EQ(ai.routes[r].SectorCount() == 0, r == c.emptyRoute) << r << " " << message;
      EXPECT_EQ(ai.routes[r].kind, r == 0 ? 0 : 1);
    }
    if (c.routes > 0) {
      // The main route is whole, and only a built alternative meets it.
      int twins = 0;
      for (const AiSector& s : ai.routes[0].sectors) twins += s.twin != nullptr;
      EXPECT_EQ(twins, c.routes - 1 - (c.emptyRoute > 0 ? 1 : 0));
      EXPECT_NE(ai.FindSector(nullptr, {40.0f, 0.0f, 1.0f}, 1000.0f), nullptr);
    }
    ai.Unload();
  }
}

TEST(AiSplineRoutes, AHundredMetreCentreLineGivesFiveSectorsClosingTheLoop) {
  LoadedAi loaded;
  const std::vector<Vector3> left{{0, 0, 0}, {0, 0, 50}}, right{{10, 0, 0}, {10, 0, 50}};
  EXPECT_EQ(Build(loaded, FormatDemoSplines({{"AIBorderLineRight", right}, {"AIBorderLineLeft", left}}), 1), "");
  AiRoute& route = loaded.ai->routes[0];
  EXPECT_FLOAT_EQ(route.centreSpline->length, 100.0f);
  ASSERT_EQ(route.SectorCount(), 5);
  EXPECT_EQ(route.sectors[0].left, (Vector3{0, 0, 0}));
  EXPECT_EQ(route.sectors[0].right, (Vector3{10, 0, 0}));
  for (const AiSector& s : route.sectors) {
    EXPECT_NEAR(s.left.x, 0.0f, 1e-4f);
    EXPECT_NEAR(s.right.x, 10.0f, 1e-4f);
  }
  EXPECT_EQ(route.sectors[4].next, &route.sectors[0]);
  EXPECT_EQ(route.sectors[0].previous, &route.sectors[4]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(route.sectors[size_t(i)].next, &route.sectors[size_t(i) + 1]);
  for (const AiSector& s : route.sectors) EXPECT_EQ(s.speedLimit, kAiNoSpeedLimit);
}

// A stadium of two straights joined by half circles round (+-straight/2, 0),
// driven anticlockwise (the middle on the left): the left border at
// radius - halfWidth, the right at radius + halfWidth.
std::vector<DemoSplineLine> StadiumLines(float straight, float radius, float halfWidth) {
  std::vector<DemoSplineLine> lines{{"AIBorderLineRight", {}}, {"AIBorderLineLeft", {}}};
  for (int side = 0; side < 2; ++side) {
    const float r = radius + (side == 0 ? halfWidth : -halfWidth);
    std::vector<Vector3>& points = lines[size_t(side)].points;
    for (int end = 0; end < 2; ++end) {
      const float sign = end == 0 ? 1.0f : -1.0f;
      for (float x = -straight * 0.5f; x < straight * 0.5f; x += 5.0f) points.push_back({sign * x, 0.0f, -sign * r});
      for (int k = 0; k < 12; ++k) {
        const float a = kPi * (float(k) / 12.0f - 0.5f + float(end));
        points.push_back({sign * straight * 0.5f + r * std::cos(a) * sign * sign, 0.0f, r * std::sin(a)});
      }
    }
    // Start halfway along the first straight, away from the closing span.
    std::rotate(points.begin(), points.begin() + int(straight / 10.0f), points.end());
  }
  return lines;
}

TEST(AiSplineRoutes, SharpBendsAreCutFinerUpToEightSectorsACut) {
  LoadedAi loaded;
  // Hairpins of radius 4, 6 m wide, 100 m apart.
  EXPECT_EQ(Build(loaded, FormatDemoSplines(StadiumLines(100.0f, 4.0f, 3.0f)), 1), "");
  const AiRoute& route = loaded.ai->routes[0];
  const int cuts = int(std::lround(route.centreSpline->length / 20.0f));
  EXPECT_GT(route.SectorCount(), cuts);
  EXPECT_LE(route.SectorCount(), 1 + 8 * (cuts - 1));
  // Along the straights a sector per cut, in the hairpins up to eight.
  int straight = 0, hairpin = 0;
  for (const AiSector& s : route.sectors) {
    const float gap = (s.next->left - s.left).Length();
    if (std::fabs(s.left.x) < 41.0f && std::fabs(s.next->left.x) < 41.0f) {
      EXPECT_NEAR(gap, 20.0f, 2.5f) << s.index;
      ++straight;
    } else if (gap < 10.0f) {
      ++hairpin;
    }
  }
  EXPECT_GE(straight, 6);
  EXPECT_GE(hairpin, 4);
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

TEST(AiSplineRacingLine, OnACircleTheLineSettlesInsideAndStaysACircle) {
  LoadedAi loaded;
  // 5.65 km round: more sectors than the 256 a route once had room for.
  EXPECT_EQ(Build(loaded, Ring(894.0f, 906.0f, 300)), "");
  const AiRoute& route = loaded.ai->routes[0];
  ASSERT_GT(route.SectorCount(), 256);
  EXPECT_NEAR(loaded.ai->lapLength, 2.0f * kPi * 900.0f, 10.0f);
  for (const AiSector& s : route.sectors) {
    // The lane band's inner end, 3 m inside the left border.
    ASSERT_NEAR(Vector3(s.racingLine.x, 0.0f, s.racingLine.z).Length(), 897.0f, 0.05f) << s.index;
    ASSERT_NEAR(s.lineFraction, 0.25f, 0.005f) << s.index;
    EXPECT_EQ(s.resetAllowed, 1);
    EXPECT_EQ(s.turnDirection, 0);
    EXPECT_EQ(s.speedLimit, kAiNoSpeedLimit);
  }
}

TEST(AiSplineRacingLine, ALineOnAStraightStaysInTheMiddleAndBendsAreSigned) {
  // An alternative route along a straight main route, pinned to the main
  // route's line (in the middle) at both ends.
  test::LoadedAi loaded;
  AiTrackFile file = test::StraightFile(20, 10.0f, 12.0f);
  test::AddAlternativeOnMainLines(file, 1, 5, 15);
  ASSERT_TRUE(loaded.Load(file));
  AiRoute& alternative = loaded.ai->routes[1];
  for (AiSector& s : alternative.sectors) s.racingLine = s.innerLeft;  // anywhere but the middle
  alternative.RelaxRacingLine();
  for (const AiSector& s : alternative.sectors) EXPECT_NEAR(s.GetLineFraction(), 0.5f, 1e-3f) << s.index;

  // Bends: a line turning left (towards the left border, -x here) is
  // positive, one turning right negative, a straight one 0.
  alternative.sectors[4].racingLine.x -= 2.0f;
  EXPECT_NEAR(alternative.LineBendAngle(3), std::atan2(2.0f, 10.0f), 1e-4f);
  EXPECT_NEAR(alternative.LineBendAngle(5), std::atan2(2.0f, 10.0f), 1e-4f);
  EXPECT_NEAR(alternative.LineBendAngle(4), -2.0f * std::atan2(2.0f, 10.0f), 1e-4f);
  EXPECT_EQ(alternative.LineBendAngle(7), 0.0f);
}

TEST(AiSplineRacingLine, TheArenaRingIsACornerWithoutResetPoints) {
  const demo::DemoTrack track = test::BuildDemoTrack("arena1.lua");
  LoadedAi loaded;
  test::UseGround(loaded, track);
  EXPECT_EQ(Build(loaded, demo::DemoSplineText(track)), "");
  AiTrackData& ai = *loaded.ai;
  ASSERT_EQ(ai.routeCount, 1);
  for (const AiSector& s : ai.routes[0].sectors) {
    EXPECT_LT(s.cornerRadius, 80.0f);
    EXPECT_EQ(s.turnDirection, -1);
    EXPECT_EQ(s.resetAllowed, 0);
    // Round the inside of the drivers' band.
    EXPECT_NEAR(Vector3(s.racingLine.x, 0.0f, s.racingLine.z).Length(), track.source.ringInner + 3.0f, 0.3f) << s.index;
  }
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

// How far right of the loop's centre line a point lies, in the ground plane.
float Lateral(const demo::DemoTrack& track, const Vector3& p) {
  float best = 1e9f, lateral = 0.0f;
  const size_t count = track.centre.size();
  for (size_t k = 0; k < count; ++k) {
    const Vector3 a{track.centre[k].x, 0.0f, track.centre[k].z};
    const Vector3 b{track.centre[(k + 1) % count].x, 0.0f, track.centre[(k + 1) % count].z};
    Vector3 onLine;
    ClosestPointOnSegment(onLine, {p.x, 0.0f, p.z}, Segment{a, b - a});
    const Vector3 off = Vector3{p.x, 0.0f, p.z} - onLine;
    if (off.Length() < best) {
      best = off.Length();
      lateral = off.Dot(track.right[k]) < 0.0f ? -best : best;
    }
  }
  return lateral;
}

TEST(AiSplineDemo, TheLoopsRoutesFromItsSplinesAgreeWithItsTrackAiFile) {
  const demo::DemoTrack track = test::BuildDemoTrack("demo1.lua");
  LoadedAi fromFile, fromSplines;
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(demo::WriteDemoTrackAi(track, bytes, error)) << error;
  ASSERT_TRUE(fromFile.ai->LoadFromBytes(bytes, "trackai.bin"));
  test::UseGround(fromSplines, track);
  EXPECT_EQ(Build(fromSplines, demo::DemoSplineText(track)), "");
  const AiTrackData &file = *fromFile.ai, &splines = *fromSplines.ai;
  ASSERT_EQ(splines.routeCount, 2);
  EXPECT_FALSE(splines.tree.IsLoaded());

  // The lap within 0.5 %, a sector per 20 m cut (no bend of the loop is
  // sharp enough to cut finer), closed.
  EXPECT_NEAR(splines.lapLength, file.lapLength, file.lapLength * 0.005f);
  const AiRoute& main = splines.routes[0];
  const int cuts = int(std::lround(main.centreSpline->length / 20.0f));
  EXPECT_EQ(main.SectorCount(), cuts);
  const AiSector* s = &main.sectors[0];
  for (int i = 0; i < main.SectorCount(); ++i, s = s->next) {
    ASSERT_EQ(s, &main.sectors[size_t(i)]);
    ASSERT_EQ(s->next->previous, s);
  }
  EXPECT_EQ(s, &main.sectors[0]);

  // Every racing-line point within the lane band of the file's route (3 m
  // each side of the centre on the main route; 0 to 5 m right of it on the
  // alternative), on the ground; the loop turns left only; no speed limits.
  for (int r = 0; r < 2; ++r) {
    for (const AiSector& sector : splines.routes[r].sectors) {
      const float lateral = Lateral(track, sector.racingLine);
      if (r == 0 || sector.index == 0 || sector.next->route->index == 0) {
        EXPECT_LE(std::fabs(lateral), 3.05f) << r << " " << sector.index;
      } else {
        EXPECT_GE(lateral, -0.05f) << sector.index;
        EXPECT_LE(lateral, 5.05f) << sector.index;
      }
      EXPECT_NEAR(splines.GroundHeight(sector.racingLine, false), sector.racingLine.y, 0.05f) << sector.index;
      EXPECT_NE(sector.turnDirection, 1);
      EXPECT_EQ(sector.speedLimit, kAiNoSpeedLimit);
      EXPECT_EQ(sector.resetAllowed, sector.cornerRadius >= 80.0f ? 1 : 0);
    }
  }

  // The alternative leaves and joins the main route within a cut of where
  // the file's does, and its distances run between.
  const AiRoute& alternative = splines.routes[1];
  const AiRoute& fileAlternative = file.routes[1];
  ASSERT_GT(alternative.SectorCount(), 5);
  EXPECT_EQ(alternative.kind, 1);
  EXPECT_TRUE(alternative.sectors[0].routeEntry);
  ASSERT_NE(alternative.sectors[0].twin, nullptr);
  EXPECT_EQ(alternative.sectors[0].twin->route, &main);
  EXPECT_EQ(alternative.sectors[0].twin->twin, &alternative.sectors[0]);
  EXPECT_EQ(alternative.sectors[0].previous, alternative.sectors[0].twin->previous);
  EXPECT_EQ(alternative.sectors.back().next->route, &main);
  EXPECT_NEAR(alternative.sectors[0].distance, fileAlternative.sectors[0].distance, 20.5f);
  EXPECT_NEAR(alternative.sectors.back().next->distance, fileAlternative.sectors.back().next->distance, 20.5f);
  for (int i = 1; i < alternative.SectorCount(); ++i)
    EXPECT_GT(alternative.sectors[size_t(i)].distance, alternative.sectors[size_t(i) - 1].distance);

  // Points across the road every 3.1 m round the lap lie in sectors of both,
  // at the same place along the lap (up to 5 m from the centre: the sectors
  // are bounded by chords of the road's edge, 20 m long here, whose middle
  // lies up to 0.5 m inside the edge in the loop's bends).
  AiSector* hint = nullptr;
  for (const Vector3& p : demo::DemoRoadPoints(track, 0.3f, 3.1f, 21, 0.5f, 5.0f)) {
    AiSector* found = fromSplines.ai->FindSector(hint, p, 10000.0f);
    const AiSector* inFile = fromFile.ai->FindSector(nullptr, p, 10000.0f);
    ASSERT_NE(found, nullptr) << p.x << " " << p.z;
    ASSERT_NE(inFile, nullptr);
    float apart = std::fabs(found->distance - inFile->distance);
    apart = std::min(apart, splines.lapLength - apart);
    EXPECT_LT(apart, 21.0f) << p.x << " " << p.z;
    hint = found;
  }
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

// As the game loads a stage: without a usable "data/trackai.bin" the routes
// come from "data/splines.ai", the start and split points from their files.
TEST(AiSplineDemo, LoadBuildsTheLoopFromItsSplinesWhenTrackAiIsMissingOrDamaged) {
  const demo::DemoTrack track = test::BuildDemoTrack("demo1.lua");
  std::vector<demo::DemoTrackFile> files;
  std::string error;
  ASSERT_TRUE(demo::WriteDemoTrackFiles(track, files, error)) << error;
  test::TempDir dir;
  const std::string stage = "data/tracks/demo/demo1/a/";
  for (const demo::DemoTrackFile& f : files) {
    if (f.first == "data/trackai.bin") continue;
    dir.Write(stage + f.first, std::string(f.second.begin(), f.second.end()));
  }
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  for (const bool damaged : {false, true}) {
    if (damaged) dir.Write(stage + "data/trackai.bin", "VV");
    LoadedAi loaded;
    loaded.track->stagePath = stage;
    test::UseGround(loaded, track);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loaded.ai->Load(*loaded.track));
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message.find("trackai.bin: ") != std::string::npos, damaged) << message;
    EXPECT_EQ(message.find("splines.ai"), std::string::npos) << message;
    AiTrackData& ai = *loaded.ai;
    ASSERT_EQ(ai.routeCount, 2);
    EXPECT_GT(ai.routes[1].SectorCount(), 5);
    EXPECT_NEAR(ai.lapLength, track.length, track.length * 0.01f);
    EXPECT_NEAR(ai.arenaRadius, 106.0f, 1.0f);  // the start line's outer end from the middle
    EXPECT_EQ(loaded.track->startPointCount, int(track.startPoints.size()));
    test::ExpectSplitsAtQuarterLaps(*loaded.track, ai.lapLength);
  }
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

// A road narrower than the two insets: the lane band closes to the middle
// instead of crossing past the borders, so the racing line stays on it.
TEST(AiSplineRacingLine, OnARoadNarrowerThanTheInsetsTheLineStaysOnTheRoad) {
  LoadedAi loaded;
  EXPECT_EQ(Build(loaded, Ring(39.0f, 41.0f, 40), 100), "");
  for (const AiSector& s : loaded.ai->routes[0].sectors) {
    EXPECT_GE(s.lineFraction, 0.0f) << s.index;
    EXPECT_LE(s.lineFraction, 1.0001f) << s.index;
    EXPECT_NEAR((s.innerLeft - s.innerRight).Length(), 0.0f, 1e-3f) << s.index;
  }
}

}  // namespace
}  // namespace vv
