// The main loop's time step, driven by an injected frame time: whole game
// steps, the carried remainder, slow motion, fast forward, capture rates,
// the reset-timer flag; the testers' slowed and held play; and the
// minimise watch.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/KeyboardController.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/flow/GameFlow.h"
#include "game/GameSound.h"

namespace vv {
namespace {

// Plays scripted frame times through the game's time step and checks what each pass makes of them.
// Normally a pass adds its frame time to the carried remainder, then either runs whole steps or
// sleeps 1 ms, and a row here holds one such input with its expected outcome. The fixture replaces
// the clock with a queue and the sleep with a log, so results depend on the script and not on the
// machine. Remainder and pace live in the game between passes, so rows must be played in order and
// cases sharing a game must drain it.
struct Pass {
  int32_t frameMs;
  bool runs;
  int32_t gameStepMs;  // when it runs
  int32_t realMs;
  uint32_t remainder;
  bool sleeps;
};

class TimeStepTest : public testing::Test {
 protected:
  void SetUp() override {
    game = GameFlow::Acquire();
    // An empty queue yields 0 ms, so a pass with nothing scripted adds no time. The count of reads
    // lets a test see how often one pass asked for the time.
    game->SetFrameTimeSource([this] {
      ++reads;
      if (times.empty()) return 0;
      const int32_t t = times.front();
      times.pop_front();
      return t;
    });
    game->SetSleep([this](int32_t ms) { sleeps.push_back(ms); });
  }
  void TearDown() override { GameFlow::Release(); }

  void Run(const std::vector<Pass>& passes, const std::string& name) {
    for (size_t i = 0; i < passes.size(); ++i) {
      const Pass& p = passes[i];
      SCOPED_TRACE(name + ", pass " + std::to_string(i + 1));
      times.push_back(p.frameMs);
      sleeps.clear();
      // A mismatch leaves only this helper: the later passes would start from a wrong remainder,
      // but the calling test goes on.
      ASSERT_EQ(game->AdvanceTime(), p.runs);
      // The step times are compared only when a pass runs; the remainder and the sleeps are
      // checked either way.
      if (p.runs) {
        EXPECT_EQ(game->Time().gameStepMs, p.gameStepMs);
        EXPECT_EQ(game->Time().realMs, p.realMs);
      }
      EXPECT_EQ(game->Time().remainder, p.remainder);
      EXPECT_EQ(sleeps, p.sleeps ? std::vector<int32_t>{1} : std::vector<int32_t>{});
    }
  }

  GameFlow* game = nullptr;
  std::deque<int32_t> times;
  std::vector<int32_t> sleeps;
  int reads = 0;
};

// A shift scales the real cost of a 10 ms game step. Slow 2 makes it 40 ms: 35 + 35 = 70 pays for
// one step and leaves 30. Fast 1 makes it 5 ms: 12 pays for two steps, 20 ms of game time, and
// leaves 2.
TEST_F(TimeStepTest, WholeStepsAreRunAndTheRemainderCarried) {
  struct Case {
    const char* name;
    int32_t slow, fast;
    std::vector<Pass> passes;
  } cases[] = {
      {"4 ms frames: a sleep, a sleep, then a 10 ms step",
       0,
       0,
       {{4, false, 0, 0, 4, true}, {4, false, 0, 0, 8, true}, {4, true, 10, 10, 2, false}}},
      {"35 ms: a 30 ms step, 5 carried", 0, 0, {{35, true, 30, 30, 5, false}, {5, true, 10, 10, 0, false}}},
      {"a 16 s stall runs a quarter of a second", 0, 0, {{16000, true, 250, 250, 0, false}}},
      {"slow motion: 35 carried, then a 10 ms step of 40 real ms",
       2,
       0,
       {{35, false, 0, 0, 35, true}, {35, true, 10, 40, 30, false}, {5, false, 0, 0, 35, true}}},
      {"slow motion sleeps until its 40 ms step is due", 2, 0, {{39, false, 0, 0, 39, true}}},
      {"fast forward: 5 ms steps at twice the game time",
       0,
       1,
       {{12, true, 20, 10, 2, false}, {2, false, 0, 0, 4, true}, {1, true, 10, 5, 0, false}}},
  };
  for (const Case& c : cases) {
    game->SetTimeShifts(c.slow, c.fast);
    Run(c.passes, c.name);
    // Drain what is carried before the next case.
    game->SetTimeShifts(0, 0);
    // With the shifts back at 0 a step costs 10 ms again, so topping up to the next multiple of
    // ten empties the remainder: 35 gets 5 more and runs 40. Otherwise the next case would start
    // with time it did not script.
    while (game->Time().remainder) {
      times.push_back(int32_t(10 - game->Time().remainder % 10));
      game->AdvanceTime();
    }
  }
}

TEST_F(TimeStepTest, CaptureRunsOneFixedStepPerPassWhateverTheRealTime) {
  struct Case {
    int32_t rate, expectedStep;
  } cases[] = {{100, 10}, {25, 40}, {30, 40}};
  // The step is the frame period in whole 10 ms steps, rounded up: 1000 / 30 is 33.3, which gives
  // 40. Even a real time of 0 runs a step, and none of it is carried.
  for (const Case& c : cases) {
    game->StartCapture(c.rate, false);
    for (int32_t real : {1, 250, 0, 17}) {
      times.push_back(real);
      ASSERT_TRUE(game->AdvanceTime()) << c.rate;
      EXPECT_EQ(game->Time().gameStepMs, c.expectedStep) << c.rate;
      EXPECT_EQ(game->Time().remainder, 0u);
    }
    game->StopCapture();
  }
}

TEST_F(TimeStepTest, TheResetTimerFlagDiscardsOneFrameTime) {
  times = {500, 20};
  game->RequestTimerReset();
  ASSERT_TRUE(game->AdvanceTime());
  // Both times were read in one pass: the first was thrown away and the second became the step.
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(game->Time().gameStepMs, 20);  // the 500 ms were dropped
  times = {20};
  ASSERT_TRUE(game->AdvanceTime());
  EXPECT_EQ(reads, 3);  // only once
}

TEST_F(TimeStepTest, TheGameClockStandsStillWhilePausedAndTimersRunOnRealTime) {
  int fired = 0;
  // The timer is due after 100 ms. The frames give 40 + 40 + 20 of real time, so it fires on the
  // last one, while the game clock misses the paused 40 and stops at 60.
  game->Queue()->AddTimer([](const Message&, void* user) { ++*static_cast<int*>(user); }, 100, &fired, true, false);
  game->RunFrame(40, 40);
  game->SetPaused(true);
  game->RunFrame(40, 40);
  EXPECT_EQ(game->TotalGameMs(), 40u);
  EXPECT_EQ(fired, 0);
  game->SetPaused(false);
  game->RunFrame(20, 20);
  EXPECT_EQ(game->TotalGameMs(), 60u);
  EXPECT_EQ(fired, 1);
}

TEST_F(TimeStepTest, AScaledClockLosesNoTimeOverManyFrames) {
  struct Case {
    const char* text;
    int32_t frameMs, frames, gameMs;
  } cases[] = {{"0.25", 16, 100, 400}, {"0.3", 17, 1000, 5100}, {"1", 16, 10, 160}, {"0.01", 33, 1000, 330}};
  for (const Case& c : cases) {
    PlayPace pace;
    ASSERT_TRUE(PlayPace::ParseScale(c.text, &pace.scale)) << c.text;
    game->SetPlayPace(pace);
    int32_t total = 0;
    for (int i = 0; i < c.frames; ++i) {
      times.push_back(c.frameMs);
      if (game->AdvanceTime()) total += game->Time().gameStepMs;
    }
    // Whole 10 ms steps: at most one step short of the exact share.
    EXPECT_LE(total, c.gameMs) << c.text;
    // This bound catches rounding on each frame: 17 ms at 0.3 is 5.1 ms, and dropping the fraction
    // would give 5000 over 1000 frames instead of 5100.
    EXPECT_GT(total, c.gameMs - 10) << c.text;
  }
}

TEST_F(TimeStepTest, AHeldRaceRunsOnlyTheFramesTheStepKeyAsksFor) {
  PlayPace pace;
  ASSERT_TRUE(PlayPace::ParseStepFrames("3", &pace.stepFrames));
  pace.holding = true;
  game->SetPlayPace(pace);
  // Counts how many of the given passes ran a frame. While a race is held, each of those must be a
  // single 10 ms step, even when the pass took 50 ms.
  const auto framesIn = [&](int passes, int32_t frameMs) {
    int run = 0;
    for (int i = 0; i < passes; ++i) {
      times.push_back(frameMs);
      if (game->AdvanceTime()) {
        ++run;
        if (game->GetMode() == GameFlow::kModeRace && game->Pace().holding) {
          EXPECT_EQ(game->Time().gameStepMs, 10);
        }
      }
    }
    return run;
  };
  const auto press = [](int key) {
    KeyboardController::KeyboardHookProc(0, {uint8_t(key), 0, false});
    KeyboardController::KeyboardHookProc(0, {uint8_t(key), platform::kKeyFlagKeyUp, false});
  };
  constexpr int kStep = platform::kVkF1 + 9, kRunOrHold = platform::kVkF1 + 10;
  // The front end is never held.
  EXPECT_EQ(framesIn(5, 20), 5);
  game->EnterModeUnbuilt(GameFlow::kModeRace);
  EXPECT_EQ(framesIn(10, 50), 0);
  press(kStep);
  press(kStep);
  // Two presses ask for six frames of one step each, however long a pass.
  EXPECT_EQ(framesIn(10, 50), 6);
  // Time that passes during a hold is not saved up, so letting go causes no burst of steps.
  EXPECT_EQ(game->Time().remainder, 0u);
  press(kRunOrHold);
  EXPECT_EQ(framesIn(4, 20), 4);
  press(kRunOrHold);
  EXPECT_EQ(framesIn(4, 20), 0);
  // Leaves race mode and clears the key tables, which are reached without an instance, so the
  // presses do not linger for a later test.
  game->EnterModeUnbuilt(GameFlow::kModeNone);
  KeyboardController::ClearKeyTables();
}

TEST(PlayPaceTest, ValuesOutsideTheirRangeAreRefused) {
  int32_t value = 0;
  for (const char* bad : {"", "0", "0.001", "2", "-0.5", "nan", "inf", "0.25x", "fast"})
    EXPECT_FALSE(PlayPace::ParseScale(bad, &value)) << bad;
  // The whole text must be a number from 1 to 1000: a trailing space, a fraction and a value too
  // big for 64 bits are all refused.
  for (const char* bad : {"", "0", "-3", "1001", "2.5", "10 ", "99999999999999999999"})
    EXPECT_FALSE(PlayPace::ParseStepFrames(bad, &value)) << bad;
  ASSERT_TRUE(PlayPace::ParseScale("0.125", &value));
  // The scale is kept as an integer in thousandths.
  EXPECT_EQ(value, 125);
  ASSERT_TRUE(PlayPace::ParseStepFrames("1000", &value));
  EXPECT_EQ(value, 1000);
}

// Stands in for the game's sound and logs mutes and message ids in order of arrival, so a repeated
// call shows up as an extra entry.
class RecordingSound : public GameSound {
 public:
  void HandleMessage(const Message& message) override { messages.push_back(message.id); }
  void Update() override {}
  void LoadSampleBanks() override {}
  void FreeSampleBanks() override {}
  void MuteEffects(bool muted) override { mutes.push_back(muted); }
  bool CurrentSong(std::u16string*, std::u16string*) override { return false; }
  std::vector<int> messages;
  std::vector<bool> mutes;
};

TEST_F(TimeStepTest, MinimisingMutesAndPausesOnceAndRestoringSkipsOnePass) {
  RecordingSound sound;
  gameSound = &sound;
  EXPECT_FALSE(game->WatchMinimise(true));
  // True tells the caller to skip the pass. The second call finds the window still minimised and
  // must skip again without another mute or pause.
  EXPECT_TRUE(game->WatchMinimise(false));
  EXPECT_TRUE(game->WatchMinimise(false));
  EXPECT_EQ(sound.mutes, std::vector<bool>{true});
  EXPECT_EQ(sound.messages, std::vector<int>{EVENT_MUSIC_PAUSE});
  EXPECT_TRUE(game->WatchMinimise(true));  // restored: no frame in this pass
  EXPECT_FALSE(game->WatchMinimise(true));
  EXPECT_EQ(sound.mutes, (std::vector<bool>{true, false}));
  EXPECT_EQ(sound.messages, (std::vector<int>{EVENT_MUSIC_PAUSE, EVENT_MUSIC_UNPAUSE}));
  // The recorder is a local object, so the global pointer must be cleared before it goes out of
  // scope and the fixture releases the game.
  gameSound = nullptr;
}

}  // namespace
}  // namespace vv
