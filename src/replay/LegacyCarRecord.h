#pragma once

// The fixed 51-byte car record of older recording files, read only: bytes
// scaled to ranges, multi-byte fields big-endian except time and rpm.
//    0 time (LE)        4 throttle, brake, handbrake   7 steering x 127
//    8 rpm (LE)        10 orientation direction (3)   13 w (16 bits)
//   15 position 24/16/24 bits   23 velocity 14/12/14   28 spin 14/12/14
//   33 suspension x4   37 wheel spin 1, 2   39 drive speed (16 bits)
//   41 wheel rate x4   45 nitro   46 flags (as the car state record's)

#include <cstddef>
#include <cstdint>

namespace vv {

struct CarKeyframe;

struct LegacyCarRecord {
  static constexpr size_t kBytes = 51;
  static constexpr uint8_t kActiveBit = 0x08;

  uint8_t bytes[kBytes] = {};

  // Time and flags always; the rest only when the active bit is set (the
  // other fields of `out` are then left alone). Wheels 3 and 4 carry no
  // spin: theirs are left alone too.
  void Decode(CarKeyframe& out) const;
  bool Active() const { return bytes[46] & kActiveBit; }
};

}  // namespace vv
