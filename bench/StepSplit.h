#pragma once

// Where a race frame's time goes: the world's step, the cars' step and
// their drawn state are timed by an observer the race session calls around
// them, the computer drivers by the benchmark's own driver class. Timing is off unless a
// benchmark turns it on.

#include <chrono>

#include "car/RaceStepObserver.h"

namespace vv::bench {

struct StepSplit {
  bool on = false;
  double physics = 0.0;  // seconds inside the world's step
  double cars = 0.0;     // seconds inside the cars' step, the world's included
  double ai = 0.0;       // seconds inside the drivers' work
  double drawn = 0.0;    // seconds updating the cars' drawn state

  static StepSplit& Instance() {
    static StepSplit split;
    return split;
  }
};

// Adds the time of `f` to `into` while the split is on.
template <class F>
void TimeInto(double& into, F&& f) {
  if (!StepSplit::Instance().on) {
    f();
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  f();
  into += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Adds the session's cars and world steps to the split while it is on.
class StepSplitObserver : public RaceStepObserver {
 public:
  void Begin(Step step) override { start_[step] = std::chrono::steady_clock::now(); }
  void End(Step step) override {
    StepSplit& split = StepSplit::Instance();
    if (!split.on) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_[step]).count();
    (step == kCars ? split.cars : step == kWorld ? split.physics : split.drawn) += seconds;
  }

 private:
  std::chrono::steady_clock::time_point start_[kStepCount];
};

}  // namespace vv::bench
