/*
 * Checks that a session wires a loaded track into its physics world and turns uneven frame times
 * into fixed sub-steps. Archive, database and level table are set up before the session, which
 * reads the track through them, and are taken down after it.
 */
#include <gtest/gtest.h>

#include "core/PropertyDbFile.h"
#include "core/QfsManager.h"
#include "game/StandInTrackSession.h"
#include "physics/PhysicsWorld.h"
#include "world/LevelTable.h"
#include "world/RaceTrack.h"

namespace vv {
namespace {

// Answers every level number with the same demo track, so the session's number does not matter.
class DemoLoopLevel : public LevelTable {
 public:
  std::optional<std::string> GetLevelName(int) override { return "Demo Loop"; }
  std::optional<std::string> GetLevelTrackPath(int) override { return "data/tracks/demo/demo1/"; }
  std::optional<std::string> GetLevelGfxSetPath(int) override { return "data/tracks/demo/"; }
  std::optional<std::string> GetLevelStagePath(int) override { return "data/tracks/demo/demo1/a/"; }
};

// The session's world holds the track's mesh and surfaces and runs whole
// 10 ms sub-steps of the frames' game time, carrying the rest.
TEST(StandInTrackSession, PhysicsHoldsTheTrackAndStepsInTenMillisecondSubSteps) {
  MountArchive(VELVANE_DEMO_ARCHIVE);
  LoadBinaryDatabase(kPropertyDbPath);
  LevelTable::Install<DemoLoopLevel>();
  LevelTable::Acquire();
  {
    // The inner scope destroys the session before the level table and database are released.
    StandInTrackSession session(1);
    RaceTrack& track = session.Track();
    EXPECT_EQ(track.physicsWorld, &session.World());
    EXPECT_EQ(session.World().staticMesh, track.collisionMesh.get());
    EXPECT_EQ(session.World().surfaceTable.data(), track.surfacePhysics);
    EXPECT_EQ(track.startPointCount, 8);
    ASSERT_TRUE(track.geometry);
    EXPECT_GT(track.geometry->batchCount, 0u);
    const struct {
      int32_t ms;
      long total;
    } frames[] = {{25, 2}, {5, 3}, {9, 3}, {0, 3}, {-4, 3}, {1, 4}, {100, 14}};
    // 25 ms runs two steps and carries 5, which the next 5 completes. 9 waits, 0 and -4 leave the
    // carry alone, and 1 completes the fourth step.
    for (const auto& f : frames) {
      session.Update(f.ms);
      EXPECT_EQ(session.SubSteps(), f.total) << f.ms;
    }
  }
  LevelTable::Release();
  LevelTable::Install(nullptr);
  FreePropertyDb();
  MountArchive(nullptr);
}

}  // namespace
}  // namespace vv
