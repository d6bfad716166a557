#pragma once

// The arithmetic of force feedback that needs no device: the sine table,
// a force at an angle, and how bumps that come close together add up.

#include <array>
#include <cstdint>

namespace vv {

// round(sin(i degrees) x 1000) for i = 0..359.
const std::array<int16_t, 360>& SineTable();

// magnitude x sin(angle) with the table; any angle, negative ones too, is
// brought into 0..359 first.
int DirectionalForce(int magnitude, int angleDegrees);

// Bumps at most 150 ms apart add the previous bump's magnitude; the sum is
// limited to 10000.
class BumpAccumulator {
 public:
  static constexpr int kWindowMs = 150;
  static constexpr int kLimit = 10000;

  // The magnitude to play for a bump at that time (milliseconds of any
  // steady clock).
  int Add(int magnitude, int64_t nowMs);
  int LastMagnitude() const { return lastMagnitude_; }
  void Reset() { *this = BumpAccumulator(); }

 private:
  bool any_ = false;
  int64_t lastMs_ = 0;
  int lastMagnitude_ = 0;
};

}  // namespace vv
