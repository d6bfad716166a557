#include "core/Timer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace vv {
namespace {

// A clock the test moves by hand.
uint64_t g_now = 0;
uint64_t ReadFake() { return g_now; }

class TimerTest : public ::testing::Test {
 protected:
  void UseClock(uint64_t frequency, uint64_t start) {
    clock_ = {frequency, &ReadFake};
    g_now = start;
    SetTimerClock(&clock_);
  }
  void TearDown() override { SetTimerClock(nullptr); }
  TimerClock clock_{};
};

TEST_F(TimerTest, ShortUpdatesNeverLoseTime) {
  UseClock(1000000000, 5);  // nanoseconds
  Timer timer;
  std::vector<int32_t> deltas;
  for (int i = 1; i <= 25; ++i) {
    g_now += 400000;  // 0.4 ms
    deltas.push_back(timer.Update());
    EXPECT_EQ(timer.GetTotal(), int32_t(i * 400000 / 1000000)) << "update " << i;
  }
  EXPECT_EQ(deltas[0], 0);
  EXPECT_EQ(deltas[1], 0);
  EXPECT_EQ(deltas[2], 1);  // 1.2 ms
  EXPECT_EQ(timer.GetTotal(), 10);
  g_now += 16500000;
  EXPECT_EQ(timer.Update(), 16);
  EXPECT_FLOAT_EQ(timer.GetDeltaSeconds(), 0.016f);
  EXPECT_EQ(timer.GetDeltaMs(), 16);
  timer.Reset();
  EXPECT_EQ(timer.GetTotal(), 0);
  timer.SetTotal(1234);
  EXPECT_EQ(timer.GetTotal(), 1234);
}

TEST_F(TimerTest, MillisecondModeSurvivesTheWrapAround) {
  UseClock(0, 0xFFFFFFF0u);  // a 32-bit millisecond count
  Timer timer;
  g_now = 0x10;
  EXPECT_EQ(timer.Update(), 32);
  EXPECT_FLOAT_EQ(timer.GetDeltaSeconds(), 0.032f);
  EXPECT_EQ(timer.GetTotal(), 32);
}

TEST_F(TimerTest, CountsLiveTimers) {
  int before = Timer::LiveTimers();
  {
    Timer a, b;
    EXPECT_EQ(Timer::LiveTimers(), before + 2);
  }
  EXPECT_EQ(Timer::LiveTimers(), before);
}

TEST_F(TimerTest, FrameTimerAveragesEightFramesAndCarriesTheRemainder) {
  UseClock(1000, 0);  // whole milliseconds
  Timer timer;
  FrameTimer frames(timer);
  frames.Reset();
  for (int i = 0; i < 8; ++i) {
    g_now += 10;
    EXPECT_EQ(frames.Update(), 10) << "raw for the first 8 frames";
  }
  g_now += 13;
  EXPECT_EQ(frames.Update(), 10);  // 83 / 8, carrying 3
  g_now += 15;
  EXPECT_EQ(frames.Update(), 11);  // (88 + 3) / 8, carrying 3

  // Over a long irregular run the smoothed times add up to the real ones,
  // but for the carried remainder and the last 8 frames still in the window.
  frames.Reset();
  int64_t real = 0, smoothed = 0;
  for (int i = 0; i < 1000; ++i) {
    int32_t ms = 5 + (i * 37) % 23;
    g_now += uint64_t(ms);
    real += ms;
    smoothed += frames.Update();
  }
  EXPECT_LE(std::abs(real - smoothed), 8 * 27);
  EXPECT_EQ(timer.GetTotal(), real);
}

}  // namespace
}  // namespace vv
