#pragma once

// Where a race frame's time goes: the world's step and the cars' step are
// timed at their calls (the benchmark program links them wrapped, see
// CMakeLists.txt), the computer drivers by the benchmark's own driver
// class. Timing is off unless a benchmark turns it on.

#include <chrono>

namespace vv::bench {

struct StepSplit {
  bool on = false;
  double physics = 0.0;  // seconds inside the world's step
  double cars = 0.0;     // seconds inside the cars' step, the world's included
  double ai = 0.0;       // seconds inside the drivers' work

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

}  // namespace vv::bench
