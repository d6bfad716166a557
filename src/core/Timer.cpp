/*
 * Measures elapsed milliseconds from a replaceable clock and smooths frame times. Timers share one
 * clock and one frequency, so SetTimerClock affects live timers at once; one that is already
 * running needs a Reset afterwards, because last_ still holds the old clock's reading. FrameTimer
 * drives the Timer it is given and does not own it.
 */
#include "core/Timer.h"

#include <time.h>

namespace vv {

namespace {

uint64_t ReadMonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

const TimerClock kSystemClock{1000000000u, &ReadMonotonicNs};

const TimerClock* g_clock = &kSystemClock;
uint64_t g_frequency = 0;  // read when the first timer comes alive
int g_liveTimers = 0;

}  // namespace

void SetTimerClock(const TimerClock* clock) {
  g_clock = clock ? clock : &kSystemClock;
  g_frequency = g_clock->frequency;
}

Timer::Timer() {
  if (g_liveTimers == 0) g_frequency = g_clock->frequency;
  ++g_liveTimers;
  Reset();
}

Timer::~Timer() { --g_liveTimers; }

int Timer::LiveTimers() { return g_liveTimers; }

int32_t Timer::Update() {
  uint64_t now = g_clock->read();
  if (g_frequency != 0) {
    // Ticks are scaled to thousandths before dividing, and what is left over waits for the next
    // call: at 1,000,000,000 ticks a second, 16,666,667 ticks give 16 ms and carry 666,667,000.
    uint64_t elapsed = (now - last_) * 1000u + remainder_;
    delta_ = int32_t(elapsed / g_frequency);
    remainder_ = elapsed % g_frequency;
    deltaSeconds_ = float(delta_) * 0.001f;
  } else {
    // Millisecond mode: a 32-bit count that wraps; the difference is read
    // unsigned so a wrap never gives a negative frame.
    uint32_t diff = uint32_t(now) - uint32_t(last_);
    delta_ = int32_t(diff);
    deltaSeconds_ = float(double(diff) * 0.001);
  }
  total_ += delta_;
  last_ = now;
  return delta_;
}

void Timer::Reset() {
  last_ = g_clock->read();
  remainder_ = 0;
  total_ = 0;
  delta_ = 0;
  deltaSeconds_ = 0.0f;
}

void Timer::SetTotal(int32_t ms) { total_ = ms; }
int32_t Timer::GetTotal() const { return total_; }
float Timer::GetDeltaSeconds() const { return deltaSeconds_; }
int32_t Timer::GetDeltaMs() const { return delta_; }

FrameTimer::FrameTimer(Timer& timer) : timer_(&timer) {}

void FrameTimer::Reset() {
  for (int32_t& s : samples_) s = 0;
  count_ = next_ = sum_ = remainder_ = 0;
  timer_->Reset();
}

int32_t FrameTimer::Update() {
  timer_->Update();
  int32_t delta = timer_->GetDeltaMs();
  // The ring slot at next_ holds the oldest sample, or 0 while filling, so swapping it keeps sum_
  // current without adding up the ring.
  sum_ += delta - samples_[next_];
  samples_[next_] = delta;
  next_ = (next_ + 1) % kSamples;
  if (count_ < kSamples) {
    ++count_;
    return delta;
  }
  // With a sum of 133, this returns 16 and carries 5; the same sum next time makes 138, returning
  // 17 and carrying 2.
  int32_t d = sum_ + remainder_;
  remainder_ = d % kSamples;
  return d / kSamples;
}

}  // namespace vv
