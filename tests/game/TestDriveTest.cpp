// The test drive through the mode switch: the demo game's test-drive level
// puts the player alone on the demo loop under the test rules, which keep
// the highest speed the car reached in any of its steps, never end the
// drive and give a drive left by the player no finish.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <typeinfo>

#include "FlowRaceFixture.h"
#include "app/SettingsStore.h"
#include "car/Car.h"
#include "car/GameRaceState.h"
#include "car/Participant.h"
#include "core/MessageIds.h"
#include "core/RefCounted.h"
#include "game/flow/RaceData.h"
#include "game/race/GameFlowRaceState.h"
#include "game/GameMessages.h"
#include "game/rules/TestRules.h"

namespace vv::test {
namespace {

constexpr int32_t kStartButton = 11;

// The game's own hook of the car step, which also notes the fastest the
// player's car went after any of its steps.
class SpeedWatch : public GameFlowRaceState {
 public:
  void StepRules(Participant& participant, TrackServices& track, int32_t clockMs, int32_t stepMs) override {
    if (participant.playerNumber == 1 && participant.car)
      fastest = std::max(fastest, participant.car->Body().linearVelocity.Length());
    GameFlowRaceState::StepRules(participant, track, clockMs, stepMs);
  }
  float fastest = 0.0f;
};

class TestDriveTest : public FlowRaceTest {
 protected:
  void SetUp() override {
    FlowRaceTest::SetUp();
    // In place of the fixture's plain hook (the fixture releases it).
    GameRaceState::Release();
    GameRaceState::Install<SpeedWatch>();
    watch = static_cast<SpeedWatch*>(GameRaceState::Acquire());
  }

  // The player presses start while the drive waits for it.
  void PressStart() { Send(msg::kPauseAction, kStartButton); }

  TestPlayerRecord& Record() { return static_cast<TestPlayerRecord&>(*currentRules->FindRecord(1)); }

  SpeedWatch* watch = nullptr;
};

TEST_F(TestDriveTest, TheTopSpeedIsTheFastestStepOfTheDriveInTheChosenUnits) {
  const int32_t level = LevelNamed("Demo Test Drive");
  ASSERT_GT(level, 0);
  Acquired<SettingsStore> settings;
  for (const bool imperial : {false, true}) {
    SCOPED_TRACE(imperial ? "mph" : "km/h");
    settings->imperialUnits = imperial;
    watch->fastest = 0.0f;
    messages.clear();
    game->ResetRaceData();
    PreRace& pre = game->Race().preRace;
    pre.Mode = GM_TEST;
    pre.Level = level;
    pre.Car = 0;
    CarCounts counts;
    counts.numPlayers = kMaxRacePlayers;  // a test drive takes no computer drivers
    game->SetCarCounts(counts);
    game->SwitchMode(GameFlow::kModeRace);
    ASSERT_EQ(game->RacePlayers().size(), 1u);
    ASSERT_NE(currentRules, nullptr);
    EXPECT_EQ(typeid(*currentRules), typeid(TestRules));
    EXPECT_EQ(Player::race.rulesKind, GR_TEST);
    AimPursuits();

    // Loaded, the session restarted: the drive waits for the player.
    for (int frame = 0; frame < 50; ++frame) Frame();
    EXPECT_EQ(game->RacePhase(), GameFlow::kPhaseReady);
    EXPECT_EQ(Record().topSpeed, 0);
    PressStart();
    // 20 s of driving from the end of the countdown, and never an end.
    while (game->Session()->raceTime < 20000) Frame();
    EXPECT_EQ(game->RacePhase(), GameFlow::kPhaseRacing);
    EXPECT_FALSE(Seen(msg::kRaceOver));
    const float scale = imperial ? 3.6f * 0.6213f : 3.6f;
    EXPECT_GT(watch->fastest * 3.6f, 80.0f);
    EXPECT_EQ(Record().topSpeed, int32_t(std::floor(watch->fastest * scale)));

    // A restart clears it.
    Send(2001, 0);
    EXPECT_EQ(Record().topSpeed, 0);

    // Leaving it gives no finish: the drive was not finished, its only car
    // is first.
    messages.clear();
    Send(msg::kLeaveForResults, 0);
    Frame();
    EXPECT_TRUE(Seen(msg::kRaceOver));
    EXPECT_TRUE(Seen(EVENT_MENU_BEGIN));
    const PostRace& post = game->Race().postRace;
    EXPECT_EQ(post.Result, RESULT_ABORTED);
    EXPECT_EQ(post.PlayerPosition[0], 1);
    EXPECT_EQ(post.FinishTime[0], 0);
    game->TeardownMode();
  }
}

}  // namespace
}  // namespace vv::test
