// Sectors and routes: the point test, the chain search from a hint, the
// box tree's search with its route preference and window, the corner
// estimates, and the participants' records.

#include <gtest/gtest.h>

#include <cmath>

#include "AiTestSupport.h"

namespace vv {
namespace {

using test::LoadedAi;

TEST(AiSector, ContainsCountsBordersInsideAndNamesTheSide) {
  LoadedAi loaded;
  ASSERT_TRUE(loaded.Load(test::StraightFile(4, 10.0f)));
  const AiSector& s = *loaded.Sector(0, 1);  // x 0..10, z 10..20
  struct Case {
    float x, z;
    int side;
  };
  const Case cases[] = {
      {5, 15, kAiInside},         {0, 15, kAiInside},          {10, 15, kAiInside},
      {5, 10, kAiInside},         {5, 20, kAiInside},          {0, 10, kAiInside},
      {5, 20.01f, kAiBeyondEnd},  {5, 9.99f, kAiBeforeStart},  {-0.01f, 15, kAiBesideBorders},
      {10.01f, 15, kAiBesideBorders}, {-1, 21, kAiBeyondEnd},  {-1, 9, kAiBeforeStart},
  };
  for (const Case& c : cases) EXPECT_EQ(s.Contains({c.x, 3.0f, c.z}), c.side) << c.x << ", " << c.z;
}

TEST(AiRoute, GetSectorWrapsAndIsMostlyVisitedNeedsMoreThanHalf) {
  LoadedAi loaded;
  ASSERT_TRUE(loaded.Load(test::StraightFile(5, 10.0f)));
  AiRoute& route = loaded.ai->routes[0];
  EXPECT_EQ(route.GetSector(-1), &route.sectors[4]);
  EXPECT_EQ(route.GetSector(5), &route.sectors[0]);
  EXPECT_EQ(route.GetSector(7), &route.sectors[2]);
  EXPECT_EQ(loaded.ai->routes[3].GetSector(0), nullptr);
  route.sectors[0].visited = route.sectors[3].visited = true;
  EXPECT_FALSE(route.IsMostlyVisited());
  route.sectors[4].visited = true;
  EXPECT_TRUE(route.IsMostlyVisited());
  loaded.ai->ClearSectorFlags();
  for (const AiSector& s : route.sectors) EXPECT_FALSE(s.visited);
}

TEST(AiTrackData, ChainSearchWalksFromTheHintWithinItsBudget) {
  LoadedAi loaded;
  ASSERT_TRUE(loaded.Load(test::StraightFile(12, 10.0f)));
  AiTrackData& ai = *loaded.ai;
  ASSERT_FALSE(ai.tree.IsLoaded());
  struct Case {
    int hint;  // -1: none (route 0's first sector)
    float z;   // the point at x = 5
    float budget;
    int found;  // -1: none
  };
  const Case cases[] = {
      {5, 55, 0, 5},     // the hint itself needs no budget
      {5, 35, 20, 3},    // behind: backwards, testing while budget is left
      {5, 25, 20, -1},   // behind, beyond the budget
      {5, 75, 20, 7},    // ahead: forwards
      {5, 85, 20, -1},
      {-1, 45, 50, 4},   // no hint: from the first sector
      {5, 55.0f, 25, 5},
      {5, 65, 0.5f, 6},  // the neighbour is tested while budget is left
      {3, 150, 1000, -1},  // off the route
  };
  for (const Case& c : cases) {
    AiSector* hint = c.hint < 0 ? nullptr : loaded.Sector(0, c.hint);
    const AiSector* s = ai.FindSector(hint, {5.0f, 0.0f, c.z}, c.budget);
    EXPECT_EQ(s ? s->index : -1, c.found) << c.hint << " " << c.z << " " << c.budget;
  }
  // Beside the borders the walk goes forwards first and finds nothing.
  EXPECT_EQ(ai.FindSector(loaded.Sector(0, 5), {-3.0f, 0.0f, 55.0f}, 1000.0f), nullptr);
  EXPECT_EQ(ai.FindSectorOnMainRoute({5.0f, 0.0f, 72.0f}), loaded.Sector(0, 7));
}

TEST(AiTrackData, AZeroLengthChainEndsItsWalk) {
  // Every start line on one spot: lengths of 0 never use up the budget.
  AiTrackFile file = test::StraightFile(6, 0.0f);
  LoadedAi loaded;
  ASSERT_TRUE(loaded.Load(file));
  EXPECT_EQ(loaded.ai->FindSector(nullptr, {5.0f, 0.0f, 50.0f}, 100.0f), nullptr);
}

// A 1000-unit lap of 100 sectors with an alternative route over sectors 20
// to 30 on the same lines, and a tree of one leaf node that lists the
// alternative's leaves first.
AiTrackFile OverlappingRoutes() {
  AiTrackFile file = test::LapFile(100, 1000.0f);
  test::AddAlternativeOnMainLines(file, 1, 20, 30);
  file.endTag = kAiTagTree;
  file.hasTree = true;
  for (int r : {1, 0})
    for (int i = 0; i < int(file.routes[size_t(r)].sectors.size()); ++i)
      file.leaves.push_back({0, AiLeafReference(r, i), {-1000, -1, -1000}, {1000, 1, 1000}});
  file.nodes = {{0, int32_t(file.leaves.size())}};
  return file;
}

// A point in the middle of a sector of route 0.
Vector3 Inside(LoadedAi& loaded, int index) {
  const AiSector& s = *loaded.Sector(0, index);
  return (s.left + s.right + s.next->left + s.next->right) * 0.25f;
}

TEST(AiSectorTree, WhereRoutesOverlapTheHintsRouteWins) {
  LoadedAi loaded;
  ASSERT_TRUE(loaded.Load(OverlappingRoutes()));
  AiTrackData& ai = *loaded.ai;
  ASSERT_TRUE(ai.tree.IsLoaded());
  const Vector3 p = Inside(loaded, 24);
  EXPECT_EQ(ai.FindSector(loaded.Sector(0, 19), p, 0.0f), loaded.Sector(0, 24));
  EXPECT_EQ(ai.FindSector(loaded.Sector(1, 1), p, 0.0f), loaded.Sector(1, 4));
  // Without a hint the first leaf that holds it, whatever its route.
  EXPECT_EQ(ai.FindSector(nullptr, p, 0.0f), loaded.Sector(1, 4));
  EXPECT_TRUE(ai.tree.found);
  // Beyond the window of the hint nothing is taken.
  EXPECT_EQ(ai.FindSector(loaded.Sector(0, 60), Inside(loaded, 95), 0.0f), nullptr);
  EXPECT_FALSE(ai.tree.found);
}

TEST(AiSectorTree, TheWindowCountsAlongTheLapBothWays) {
  LoadedAi loaded;
  ASSERT_TRUE(loaded.Load(OverlappingRoutes()));
  AiTrackData& ai = *loaded.ai;
  ASSERT_NEAR(ai.lapLength, 1000.0f, 0.5f);
  AiSector* hint = loaded.Sector(0, 0);
  ai.SetSearchWindow(100.0f);
  EXPECT_EQ(ai.FindSector(hint, Inside(loaded, 6), 0.0f), loaded.Sector(0, 6));    // 60 ahead
  EXPECT_EQ(ai.FindSector(hint, Inside(loaded, 96), 0.0f), loaded.Sector(0, 96));  // 960 ahead = 40 behind
  EXPECT_EQ(ai.FindSector(hint, Inside(loaded, 15), 0.0f), nullptr);               // 150 ahead
  ai.SetSearchWindow(200.0f);
  EXPECT_EQ(ai.FindSector(hint, Inside(loaded, 15), 0.0f), loaded.Sector(0, 15));
  ai.SetSearchWindow(100.0f);
}

TEST(AiSectorTree, BuiltTreeFindsPointsOnBoxEdgesAndEveryMiddle) {
  AiTrackFile file = test::StraightFile(40, 10.0f);
  file.endTag = kAiTagTree;
  BuildAiSectorTree(file, 2);
  LoadedAi loaded;
  ASSERT_TRUE(loaded.Load(file));
  ASSERT_GT(loaded.ai->tree.Nodes().size(), 8u);
  // x = 0 and x = 10 are the boxes' edges as well as the borders.
  for (int i = 0; i < 38; ++i) {
    for (float x : {0.0f, 5.0f, 10.0f})
      EXPECT_EQ(loaded.ai->FindSector(nullptr, {x, 0.0f, 10.0f * float(i) + 5.0f}, 0.0f), loaded.Sector(0, i)) << i;
  }
  EXPECT_EQ(loaded.ai->FindSector(nullptr, {10.5f, 0.0f, 55.0f}, 0.0f), nullptr);
}

TEST(AiRoute, CornerEstimatesOnCirclesOfKnownRadius) {
  struct Case {
    float radius;
    bool centreOnLeft;
    int turn;
  };
  const Case cases[] = {{30, true, -1}, {50, true, -1}, {50, false, 1}, {200, true, 0}};
  for (const Case& c : cases) {
    LoadedAi loaded;
    // Start lines every 2 m or so.
    ASSERT_TRUE(loaded.Load(test::RingFile(int(c.radius * 3.0f), c.radius, 6.0f, c.centreOnLeft)));
    for (const AiSector& s : loaded.ai->routes[0].sectors) {
      ASSERT_NEAR(s.cornerRadius, c.radius, c.radius * 0.02f) << c.radius;
      ASSERT_EQ(s.turnDirection, c.turn) << c.radius;
      ASSERT_EQ(s.nextTurn, c.turn);
      ASSERT_NEAR(s.cornerMinRadius, s.cornerRadius, c.radius * 0.01f);
    }
    // Every sector of a ring gives the same arena.
    EXPECT_NEAR(loaded.ai->arenaCentre.Length(), 0.0f, 0.01f);
  }
  LoadedAi straight;
  ASSERT_TRUE(straight.Load(test::StraightFile(20, 10.0f)));
  const AiSector& s = straight.ai->routes[0].sectors[5];
  EXPECT_EQ(s.cornerRadius, 1000000.0f);
  EXPECT_EQ(s.turnDirection, 0);
}

// Routes linked by hand with their corner estimates set: route 0 a ring,
// route 1 a chain that leads into route 0's sector `joins`.
void Link(AiRoute* routes, const std::vector<std::pair<int, float>>& ring, const std::vector<std::pair<int, float>>& chain,
          int joins) {
  for (int r = 0; r < 2; ++r) {
    const auto& turns = r == 0 ? ring : chain;
    routes[r].index = r;
    routes[r].AllocateSectors(int(turns.size()));
    for (size_t i = 0; i < turns.size(); ++i) {
      AiSector& s = routes[r].sectors[i];
      s.route = &routes[r];
      s.index = int(i);
      s.turnDirection = turns[i].first;
      s.cornerRadius = turns[i].second;
    }
  }
  for (size_t i = 0; i < ring.size(); ++i) routes[0].sectors[i].next = &routes[0].sectors[(i + 1) % ring.size()];
  for (size_t i = 0; i < chain.size(); ++i)
    routes[1].sectors[i].next = i + 1 < chain.size() ? &routes[1].sectors[i + 1] : &routes[0].sectors[size_t(joins)];
}

TEST(AiRoute, CornerRunsGiveTheirSmallestRadiusAndTheNextTurn) {
  AiRoute routes[2];
  Link(routes, {{0, 1e6f}, {-1, 50}, {-1, 30}, {-1, 60}, {0, 1e6f}, {1, 70}}, {{-1, 45}, {-1, 20}}, 2);
  AiRoute::MeasureCorners(routes, 100);
  const float least[] = {1e6f, 30, 30, 60, 1e6f, 70};
  const int next[] = {-1, -1, -1, -1, 1, 1};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(routes[0].sectors[size_t(i)].cornerMinRadius, least[i]) << i;
    EXPECT_EQ(routes[0].sectors[size_t(i)].nextTurn, next[i]) << i;
  }
  EXPECT_EQ(routes[1].sectors[0].cornerMinRadius, 20.0f);
  EXPECT_EQ(routes[1].sectors[1].cornerMinRadius, 20.0f);

  // One turn all round: the whole loop's least, also for a chain into it.
  Link(routes, {{1, 50}, {1, 40}, {1, 60}, {1, 70}}, {{1, 45}, {1, 55}}, 3);
  AiRoute::MeasureCorners(routes, 100);
  for (const AiSector& s : routes[0].sectors) EXPECT_EQ(s.cornerMinRadius, 40.0f);
  for (const AiSector& s : routes[1].sectors) EXPECT_EQ(s.cornerMinRadius, 40.0f);
  // No turn anywhere: none ahead either.
  Link(routes, {{0, 1e6f}, {0, 1e6f}, {0, 1e6f}}, {{0, 1e6f}}, 0);
  AiRoute::MeasureCorners(routes, 100);
  for (const AiSector& s : routes[0].sectors) EXPECT_EQ(s.nextTurn, 0);
}

TEST(AiRoute, FinaliseMeasuresMovesCoincidentLinesAndRebasesAlternatives) {
  AiTrackFile file = test::StraightFile(10, 10.0f, 12.0f);
  // Sector 4 starts where sector 3 does on its left.
  file.routes[0].sectors[4].left = file.routes[0].sectors[3].left;
  LoadedAi loaded;
  ASSERT_TRUE(loaded.Load(file));
  const AiSector& moved = *loaded.Sector(0, 4);
  EXPECT_EQ(moved.left, (Vector3{0.0f, 0.0f, 40.0f}));  // halfway to sector 5's
  EXPECT_EQ(moved.right, (Vector3{12.0f, 0.0f, 45.0f}));
  // The racing line keeps its fraction of the way across the line.
  const float f = std::sqrt(136.0f) / std::sqrt(244.0f);
  EXPECT_NEAR((moved.racingLine - (moved.left + (moved.right - moved.left) * f)).Length(), 0.0f, 1e-4f);
  const AiSector& s = *loaded.Sector(0, 6);
  EXPECT_FLOAT_EQ(s.length, 10.0f);
  EXPECT_FLOAT_EQ(s.distance, 60.0f);
  EXPECT_FLOAT_EQ(s.width, 12.0f);
  EXPECT_EQ(s.startNormal, (Vector3{0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(s.leftNormal, (Vector3{1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(s.rightNormal, (Vector3{-1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(s.racingDirection, (Vector3{0.0f, 0.0f, 1.0f}));
  EXPECT_FLOAT_EQ(s.lineFraction, 0.5f);
  EXPECT_FLOAT_EQ(s.lowerFraction, 1.8f / 12.0f);
  EXPECT_FLOAT_EQ(s.upperFraction, (12.0f - 1.8f) / 12.0f);
  // The racing line and a lane run through the sectors' points, in the
  // ground plane.
  EXPECT_EQ(s.InterpolateRacingLine(0.0f), (Vector3{6.0f, 0.0f, 60.0f}));
  EXPECT_EQ(s.InterpolateRacingLine(1.0f), (Vector3{6.0f, 0.0f, 70.0f}));
  EXPECT_EQ(s.InterpolateLane(0.5f, 0.25f), (Vector3{3.0f, 0.0f, 65.0f}));

  // An alternative over 20 to 30 of a 1000 lap, twice as finely cut: its
  // distances cover 200 to 300 in the main route's frame.
  AiTrackFile lap = test::LapFile(100, 1000.0f);
  std::vector<Vector3> left, right;
  for (int i = 40; i < 60; ++i) {
    const AiSectorRecord &a = lap.routes[0].sectors[size_t(i / 2)], &b = lap.routes[0].sectors[size_t(i / 2 + 1)];
    const float u = float(i % 2) * 0.5f;
    left.push_back(a.left + (b.left - a.left) * u);
    right.push_back(a.right + (b.right - a.right) * u);
  }
  lap.routes.push_back(MakeAiRoute(1, left, right, 3.0f));
  JoinAlternativeRoute(lap, 1, 20, 30);
  LoadedAi alternative;
  ASSERT_TRUE(alternative.Load(lap));
  const AiRoute& route = alternative.ai->routes[1];
  ASSERT_EQ(route.SectorCount(), 20);
  for (int i = 0; i < 20; ++i) EXPECT_NEAR(route.sectors[size_t(i)].distance, 200.0f + 5.0f * float(i), 0.2f) << i;
  EXPECT_TRUE(route.sectors[0].routeEntry);
  EXPECT_EQ(route.sectors[19].next, alternative.Sector(0, 30));
  EXPECT_EQ(route.sectors[0].previous, alternative.Sector(0, 19));
}

TEST(AiTrackData, ParticipantsAreCountedPerRouteAndTheirSectorsReset) {
  LoadedAi loaded;
  ASSERT_TRUE(loaded.Load(OverlappingRoutes()));
  AiTrackData& ai = *loaded.ai;
  std::vector<AiParticipant> participants(4);
  for (int i = 0; i < 4; ++i) {
    participants[size_t(i)].slot = i;
    participants[size_t(i)].currentSector = participants[size_t(i)].previousSector =
        participants[size_t(i)].lastKnownSector = loaded.Sector(i == 2 ? 1 : 0, i);
    participants[size_t(i)].junction = loaded.Sector(0, 20);
    participants[size_t(i)].takingJunction = true;
  }
  participants[1].outOfRace = true;
  participants[3].currentSector = nullptr;
  participants[3].computerDriver = true;
  ai.RefreshCars(participants);
  EXPECT_EQ(ai.cars, (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(ai.routes[0].carsOnRoute, 1);
  EXPECT_EQ(ai.routes[1].carsOnRoute, 1);
  ai.RefreshCars(participants);
  EXPECT_EQ(ai.routes[0].carsOnRoute, 1);

  ASSERT_TRUE(loaded.Load(OverlappingRoutes(), participants));  // every load forgets them
  for (const AiParticipant& p : participants) {
    EXPECT_EQ(p.currentSector, nullptr);
    EXPECT_EQ(p.previousSector, nullptr);
    EXPECT_EQ(p.lastKnownSector, nullptr);
    EXPECT_EQ(p.junction == nullptr, p.computerDriver);
    EXPECT_EQ(p.takingJunction, !p.computerDriver);
  }
}

TEST(AiTrackData, UnloadLeavesNothingToFind) {
  LoadedAi loaded;
  ASSERT_TRUE(loaded.Load(OverlappingRoutes()));
  const Vector3 p = Inside(loaded, 3);
  loaded.ai->Unload();
  EXPECT_EQ(loaded.ai->routeCount, 0);
  EXPECT_FALSE(loaded.ai->tree.IsLoaded());
  EXPECT_EQ(loaded.ai->track, nullptr);
  EXPECT_EQ(loaded.ai->FindSector(nullptr, p, 10000.0f), nullptr);
  RouteSector sector;
  EXPECT_FALSE(loaded.ai->FindSector(p, 10000.0f, sector));
}

}  // namespace
}  // namespace vv
