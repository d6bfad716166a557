#include "game/GameTimer.h"

#include <gtest/gtest.h>

#include <atomic>

namespace vv {
namespace {

std::atomic<uint32_t> nowMs{0};
uint64_t ReadNow() { return nowMs.load(); }

// A source whose deltas the test sets.
class SteppedTimer : public Timer {
 public:
  int32_t Update() override { return next; }
  float GetDeltaSeconds() const override { return float(next) * 0.001f; }
  int32_t next = 0;
};

// While it follows another timer the game timer passes on that timer's
// deltas; back on its own clock it neither jumps by the time it followed
// nor loses its total.
TEST(GameTimer, FollowsASourceAndComesBackKeepingItsTotal) {
  const TimerClock clock{0, &ReadNow};
  SetTimerClock(&clock);
  nowMs = 1000;
  GameTimer timer;
  nowMs += 16;
  EXPECT_EQ(timer.Update(), 16);

  SteppedTimer shared;
  shared.next = 40;
  timer.Follow(&shared);
  nowMs += 16;
  EXPECT_EQ(timer.Update(), 40);
  EXPECT_FLOAT_EQ(timer.GetDeltaSeconds(), 0.04f);
  nowMs += 5000;
  shared.next = 0;  // the shared clock never steps back: it stands
  EXPECT_EQ(timer.Update(), 0);
  EXPECT_EQ(timer.GetTotal(), 56);

  timer.Follow(nullptr);
  nowMs += 20;
  EXPECT_EQ(timer.Update(), 20);
  EXPECT_EQ(timer.GetTotal(), 76);
  EXPECT_EQ(timer.GetDeltaMs(), 20);
  SetTimerClock(nullptr);
}

}  // namespace
}  // namespace vv
