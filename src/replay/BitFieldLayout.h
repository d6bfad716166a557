#pragma once

// Fixed big-endian bit-field layouts of the car state record and the legacy
// recording records: field 0 sits in the most significant bits of the first
// byte, the next ones follow. Writing a field keeps every other bit.

#include <cstdint>

namespace vv {

struct BitFieldLayout {
  int bytes = 0;
  int count = 0;
  uint8_t widths[3] = {};

  // Field k of the bytes (k < count).
  uint32_t Get(const uint8_t* record, int k) const;
  // The value's low bits into field k.
  void Set(uint8_t* record, int k, uint32_t value) const;

  static const BitFieldLayout kPosition;                // 24, 16, 24 in 8 bytes
  static const BitFieldLayout kWord;                    // 16
  static const BitFieldLayout kByte;                    // 8
  static const BitFieldLayout kLegacyAngularVelocity;   // 14, 12, 14 in 5 bytes
  static const BitFieldLayout kLegacyRootPosition;      // 19, 18, 19 in 7 bytes
  static const BitFieldLayout kLegacyRelativeVector;    // 11, 10, 11 in 4 bytes
  static const BitFieldLayout kLegacyRootVelocity;      // 16, 16, 16 in 6 bytes
};

}  // namespace vv
