#pragma once

// How one transmitted component of a channel is coded: its difference
// classes, how many of them are usable (K), the width of the code that
// selects one (S), the code chosen for the next write or left by the last
// read, and that code's difference.

#include <cstdint>

namespace vv {

struct ClassTable {
  // Code bit 7: an absolute value follows without a selector. Low bits: 0
  // an absolute value, 1 unchanged, k >= 2 a difference in class k - 2.
  static constexpr uint8_t kAbsolute = 128;
  static constexpr uint8_t kRaw = 0;
  static constexpr uint8_t kUnchanged = 1;
  static constexpr uint8_t kFirstClass = 2;

  uint8_t classes[6] = {};
  uint8_t count = 0;          // K
  uint8_t selectorWidth = 0;  // S
  uint8_t code = kAbsolute;
  uint16_t fullWidth = 0;     // W
  int32_t lastDifference = 0;
  uint8_t chosenWidth = 0;
};

}  // namespace vv
