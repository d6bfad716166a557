#pragma once

#include <cstdint>

namespace vv {

// Where timers read the time. The default is the monotonic clock in
// nanoseconds; tests put a clock of their own here. A frequency of 0 selects
// millisecond mode, in which `read` returns a 32-bit millisecond count that
// may wrap around.
struct TimerClock {
  uint64_t frequency;
  uint64_t (*read)();
};

// nullptr restores the system clock. Timers pick the clock up when they are
// constructed or reset; the frequency is read again whenever the first timer
// comes alive.
void SetTimerClock(const TimerClock* clock);

// Elapsed wall-clock time in whole milliseconds. The remainder of every
// millisecond division is carried to the next update, so a timer never loses
// time however short the frames are.
class Timer {
 public:
  Timer();
  virtual ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Returns the milliseconds since the previous update (or reset).
  virtual int32_t Update();
  virtual void Reset();
  virtual void SetTotal(int32_t ms);
  virtual int32_t GetTotal() const;
  virtual float GetDeltaSeconds() const;
  virtual int32_t GetDeltaMs() const;

  // Timers alive now. Raising the system timer resolution is a no-op on this
  // platform; the count is kept so the first and last timer are known.
  static int LiveTimers();

 private:
  uint64_t last_ = 0;
  uint64_t remainder_ = 0;
  int32_t total_ = 0;
  int32_t delta_ = 0;
  float deltaSeconds_ = 0.0f;
};

// Smooths the main loop's frame time over the last 8 frames. The remainder
// of the mean is carried, so the smoothed times add up to the real ones.
class FrameTimer {
 public:
  static constexpr int kSamples = 8;

  explicit FrameTimer(Timer& timer);
  void Reset();
  // Updates the timer; returns the raw frame time for the first 8 frames
  // after a reset, then the carried mean of the last 8.
  int32_t Update();

 private:
  Timer* timer_;
  int32_t samples_[kSamples] = {};
  int32_t count_ = 0;
  int32_t next_ = 0;
  int32_t sum_ = 0;
  int32_t remainder_ = 0;
};

}  // namespace vv
