// velvane-tutorials <staging folder>: records the demo stunts' tutorial
// replays. Each stunt is played headless through the game's own flow on the
// files of the staging folder (no archive mounted), by a player who holds
// the throttle and launches at a fixed time; the race's recorders and event
// log record the first attempt, and the replay writer saves it as
// "data/Tutorials/<name>.rep" in the staging folder, ready to be packed.
// The race runs on the simulation alone, so the same program writes the
// same bytes.
//
// It is built on the race tests' set-up (the game's flow, its levels, its
// recorders), which is why it runs as a test program.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "StuntFlowFixture.h"
#include "game/GameMessages.h"
#include "game/GameReplay.h"
#include "replay/RaceEventLog.h"

namespace vv::test {
namespace {

std::filesystem::path stage;

class RecordTutorials : public StuntFlowRaceTest {
 protected:
  void SetUp() override {
    std::filesystem::current_path(stage);
    archive = nullptr;
    GameRaceEventLog::Install<RaceEventLog>();
    GameRaceEventLog::Acquire();
    StuntFlowRaceTest::SetUp();
  }
  void TearDown() override {
    StuntFlowRaceTest::TearDown();
    GameRaceEventLog::Release();
    GameRaceEventLog::Install(nullptr);
  }

  // Plays the level's first attempt until it is judged, then writes the
  // race's recordings as the tutorial `name`.
  void Record(const char* level, const std::string& name) {
    const std::filesystem::path out = "data/Tutorials/" + name + ".rep";
    // An earlier build's tutorial must not play before the recorded run.
    std::filesystem::remove(out);
    ASSERT_NO_FATAL_FAILURE(StartStuntLevel(level, 1));
    for (int frame = 0; frame < 4000 && !Seen(msg::kOpenInGameMenu); ++frame) StuntFrame();
    ASSERT_TRUE(Seen(msg::kOpenInGameMenu)) << level << ": the attempt was never judged";
    GameReplay* replay = GameReplay::Instance();
    ASSERT_NE(replay, nullptr);
    // The writer puts replays under "Replays/"; the tutorial goes beside
    // the other tutorials and nothing else is left for the archive.
    const std::filesystem::path written = "Replays/" + name + ".rep";
    ASSERT_TRUE(replay->SaveReplay(name)) << level;
    std::filesystem::create_directories(out.parent_path());
    std::filesystem::rename(written, out);
    std::filesystem::remove("Replays");
    std::printf("velvane-tutorials: %s (%ju bytes)\n", (stage / out).c_str(), uintmax_t(std::filesystem::file_size(out)));
  }
};

TEST_F(RecordTutorials, HighJump) { Record("Stunt High Jump", "HighJump"); }
// Bowling's tutorial replays the pins too (the props' recordings).
TEST_F(RecordTutorials, Bowling) { Record("Stunt Bowling", "Bowling"); }

}  // namespace
}  // namespace vv::test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: velvane-tutorials <staging folder of the demo archive>\n");
    return 2;
  }
  vv::test::stage = std::filesystem::absolute(argv[1]);
  return RUN_ALL_TESTS();
}
