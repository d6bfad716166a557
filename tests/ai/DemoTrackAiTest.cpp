// The demo tracks' AI data as the data tool writes it: the routes fit the
// road, the split points land on the main route, the tree answers as the
// chain does, and the ground under the routes is found.

#include <gtest/gtest.h>

#include <cmath>

#include "AiTestSupport.h"
#include "core/QfsManager.h"
#include "DemoTrack.h"
#include "DemoTrackAi.h"
#include "physics/CollisionMesh.h"
#include "physics/CollisionMeshWriter.h"
#include "TestPaths.h"

namespace vv {
namespace {

using namespace demo;
using test::LoadedAi;

AiTrackFile AiFile(const DemoTrack& track) {
  AiTrackFile file;
  std::string error;
  EXPECT_TRUE(BuildDemoTrackAi(track, file, error)) << error;
  return file;
}

std::pair<int, int> Where(const AiSector* s) { return s ? std::make_pair(s->route->index, s->index) : std::make_pair(-1, -1); }

// The loop's trackai.bin as written, loaded as the game loads it.
void LoadLoopAi(const DemoTrack& track, LoadedAi& loaded) {
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(WriteDemoTrackAi(track, bytes, error)) << error;
  ASSERT_TRUE(loaded.ai->LoadFromBytes(bytes, "trackai.bin"));
}

TEST(DemoTrackAi, TheLoopsRoutesFitTheRoadAndCarryItsPoints) {
  const DemoTrack track = test::BuildDemoTrack("demo1.lua");
  LoadedAi loaded;
  ASSERT_NO_FATAL_FAILURE(LoadLoopAi(track, loaded));
  AiTrackData& ai = *loaded.ai;
  ASSERT_EQ(ai.routeCount, 2);
  EXPECT_TRUE(ai.tree.IsLoaded());
  EXPECT_NEAR(ai.lapLength, track.length, track.length * 0.01f);
  EXPECT_EQ(ai.routes[1].takeThreshold, 0.6f);
  EXPECT_EQ(loaded.track->startPointCount, int(track.startPoints.size()));
  test::ExpectSplitsAtQuarterLaps(*loaded.track, ai.lapLength);
  // The alternative's distances climb through the stretch it replaces.
  const AiRoute& alternative = ai.routes[1];
  const float from = alternative.sectors[0].twin->distance, to = alternative.sectors.back().next->distance;
  for (int i = 1; i < alternative.SectorCount(); ++i) {
    EXPECT_GT(alternative.sectors[size_t(i)].distance, alternative.sectors[size_t(i) - 1].distance);
    EXPECT_LT(alternative.sectors[size_t(i)].distance, to);
  }
  EXPECT_EQ(alternative.sectors[0].distance, from);
  // The loop turns left only, and its straights not at all.
  for (const AiSector& s : ai.routes[0].sectors) {
    EXPECT_NE(s.turnDirection, 1);
    if (std::fabs(s.racingLine.x) < 100.0f) {
      EXPECT_EQ(s.turnDirection, 0);
    }
  }
}

// A car put back on the track leaves at 20 m/s straight ahead: no reset
// lands in one of the loop's bends (it ran off again at once and was put
// back once more), only on its straights.
TEST(DemoTrackAi, TheLoopAllowsResetsOnItsStraightsOnly) {
  const DemoTrack track = test::BuildDemoTrack("demo1.lua");
  LoadedAi loaded;
  ASSERT_NO_FATAL_FAILURE(LoadLoopAi(track, loaded));
  for (int r = 0; r < loaded.ai->routeCount; ++r) {
    int allowed = 0;
    for (const AiSector& s : loaded.ai->routes[r].sectors) {
      if (s.turnDirection != 0) {
        EXPECT_EQ(s.resetAllowed, 0) << r << " " << s.index;
      }
      // The middle of a straight.
      if (std::fabs(s.racingLine.x) < 50.0f) {
        EXPECT_EQ(s.resetAllowed, 1) << r << " " << s.index;
      }
      allowed += s.resetAllowed;
    }
    if (r == 0) {
      EXPECT_GT(allowed, loaded.ai->routes[0].SectorCount() / 3);
    }
  }
}

TEST(DemoTrackAi, TheTreeAnswersAsTheChainDoesAlongTheLoop) {
  const DemoTrack track = test::BuildDemoTrack("demo1.lua");
  // Across the road every 3.1 m.
  const std::vector<Vector3> points = DemoRoadPoints(track, 0.3f, 3.1f, 23, 0.5f, 5.5f);
  AiTrackFile file = AiFile(track);
  ASSERT_TRUE(file.hasTree);

  std::vector<std::pair<int, int>> chain;
  {
    AiTrackFile withoutTree = file;
    withoutTree.hasTree = false;
    LoadedAi loaded;
    ASSERT_TRUE(loaded.Load(withoutTree));
    AiSector* hint = nullptr;
    for (const Vector3& p : points) {
      AiSector* s = loaded.ai->FindSector(hint, p, 10000.0f);
      chain.push_back(Where(s));
      if (s) hint = s;
    }
  }
  LoadedAi loaded;
  ASSERT_TRUE(loaded.Load(file));
  AiSector* hint = nullptr;
  int overlapped = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    AiSector* s = loaded.ai->FindSector(hint, points[i], 10000.0f);
    ASSERT_EQ(Where(s), chain[i]) << "point " << i;
    EXPECT_EQ(s->route->index, 0);
    if (s) hint = s;
    // Where the alternative lies over the road it answers for its own cars.
    AiSector* other = loaded.ai->FindSector(&loaded.ai->routes[1].sectors[0], points[i], 10000.0f);
    overlapped += other && other->route->index == 1;
  }
  EXPECT_GT(overlapped, 10);
  // Off the road: nothing.
  EXPECT_EQ(loaded.ai->FindSector(nullptr, {0.0f, 0.0f, 0.0f}, 10000.0f), nullptr);
}

TEST(DemoTrackAi, TheArenaRingTurnsLeftAllRound) {
  const DemoTrack track = test::BuildDemoTrack("arena1.lua");
  LoadedAi loaded;
  ASSERT_TRUE(loaded.Load(AiFile(track)));
  AiTrackData& ai = *loaded.ai;
  ASSERT_EQ(ai.routeCount, 1);
  EXPECT_NEAR(ai.arenaCentre.Length(), 0.0f, 0.01f);
  EXPECT_NEAR(ai.arenaRadius, track.source.ringOuter, 0.01f);
  for (const AiSector& s : ai.routes[0].sectors) {
    EXPECT_EQ(s.turnDirection, -1);
    EXPECT_NEAR(s.cornerRadius, 40.0f, 1.0f);
  }
  EXPECT_EQ(loaded.track->startPointCount, 8);
  EXPECT_EQ(loaded.track->splitPointCount, 0);
  EXPECT_NE(ai.FindSector(nullptr, {40.0f, 0.0f, 1.0f}, 1000.0f), nullptr);
}

TEST(DemoTrackAi, GroundHeightFindsTheTopOrTheLowestSurface) {
  // A deck 5 m above a floor, both 20 m square, and the loop beside them.
  CollisionSource source;
  auto quad = [&](float y) {
    const uint32_t base = uint32_t(source.vertices.size());
    for (Vector3 p : {Vector3{-10, y, -10}, Vector3{-10, y, 10}, Vector3{10, y, 10}, Vector3{10, y, -10}}) {
      CollisionSourceVertex v;
      v.position = p;
      source.vertices.push_back(v);
    }
    source.triangles.push_back({{base, base + 1, base + 2}, 0, 0, 0});
    source.triangles.push_back({{base, base + 2, base + 3}, 0, 0, 0});
  };
  quad(0.0f);
  quad(5.0f);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(WriteCollisionMesh(source, CollisionWriteOptions{}, bytes, error)) << error;
  LoadedAi loaded;
  loaded.track->collisionMesh = std::make_unique<CollisionMesh>();
  ASSERT_TRUE(loaded.track->collisionMesh->TryLoadFromBytes(bytes.data(), bytes.size(), error)) << error;
  for (PhysicsSurface& s : loaded.track->surfacePhysics) s.collisionFlags = kCameraCollision;
  AiTrackData& ai = *loaded.ai;
  EXPECT_NEAR(ai.GroundHeight({2.0f, 1.0f, 3.0f}, false), 5.0f, 1e-3f);
  EXPECT_NEAR(ai.GroundHeight({2.0f, 1.0f, 3.0f}, true), 0.0f, 1e-3f);
  EXPECT_NEAR(ai.GroundHeight({2.0f, 8.0f, 3.0f}, true), 0.0f, 1e-3f);
  // Outside the squares the column holds no triangle.
  EXPECT_EQ(ai.GroundHeight({30.0f, 1.0f, 3.0f}, false), 0.0f);
  EXPECT_EQ(ai.GroundHeight({30.0f, 1.0f, 3.0f}, true), 0.0f);
  // Without a track there is no ground.
  ai.track = nullptr;
  EXPECT_EQ(ai.GroundHeight({2.0f, 1.0f, 3.0f}, false), 0.0f);
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

// As the game reads them: from the demo archive, under each stage's "data/",
// with the ground under the routes from the stage's collision mesh.
TEST(DemoTrackAiArchive, BothStagesLoadTheirAiDataFromTheArchive) {
  MountArchive(VELVANE_DEMO_ARCHIVE);
  {
    struct Stage {
      const char* path;
      int routes;
      int splits;
    };
    for (const Stage& stage : {Stage{"data/tracks/demo/demo1/a/", 2, 4}, Stage{"data/tracks/arena/arena1/a/", 1, 0}}) {
      LoadedAi loaded;
      RaceTrack& track = *loaded.track;
      track.stagePath = stage.path;
      track.collisionMesh = std::make_unique<CollisionMesh>();
      track.collisionMesh->Load((track.stagePath + "geometry/track_cdb2.gen").c_str());
      for (PhysicsSurface& s : track.surfacePhysics) s.collisionFlags = kCameraCollision;
      ASSERT_TRUE(loaded.ai->Load(track)) << stage.path;
      EXPECT_EQ(loaded.ai->routeCount, stage.routes);
      EXPECT_TRUE(loaded.ai->tree.IsLoaded());
      EXPECT_EQ(track.startPointCount, 8);
      EXPECT_EQ(track.splitPointCount, stage.splits);
      for (int i = 0; i < track.splitPointCount; ++i) EXPECT_TRUE(track.splitPoints[i].onRoute) << i;
      // Every racing-line point lies on the ground the mesh gives.
      for (const AiSector& s : loaded.ai->routes[0].sectors)
        ASSERT_NEAR(loaded.ai->GroundHeight(s.racingLine, false), s.racingLine.y, 0.05f) << stage.path << " " << s.index;
    }
  }
  MountArchive(nullptr);
}

}  // namespace
}  // namespace vv
