/*
 * Integer arithmetic in thousandths: a sine table built on first use scales forces by angle, and
 * an accumulator carries each bump's limited total into the next.
 */
#include "app/ForceFeedbackMath.h"

#include <algorithm>
#include <cmath>

namespace vv {

const std::array<int16_t, 360>& SineTable() {
  static const std::array<int16_t, 360> table = [] {
    std::array<int16_t, 360> t{};
    for (int i = 0; i < 360; ++i) t[i] = int16_t(std::lround(std::sin(i * M_PI / 180.0) * 1000.0));
    return t;
  }();
  return table;
}

int DirectionalForce(int magnitude, int angleDegrees) {
  int index = angleDegrees % 360;
  if (index < 0) index += 360;
  return int(int64_t(magnitude) * SineTable()[index] / 1000);
}

int BumpAccumulator::Add(int magnitude, int64_t nowMs) {
  int64_t since = nowMs - lastMs_;
  int total = magnitude;
  // The stored magnitude is already a total, so bumps chain: 3000 at 0, 100 and 200 ms plays 3000,
  // 6000, 9000.
  if (any_ && since >= 0 && since <= kWindowMs) total += lastMagnitude_;
  total = std::min(total, kLimit);
  any_ = true;
  lastMs_ = nowMs;
  lastMagnitude_ = total;
  return total;
}

}  // namespace vv
