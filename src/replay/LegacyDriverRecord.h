#pragma once

// The fixed 207-byte rag-doll record of older recording files, read only:
//     0 time (LE)
//     4 11 orientations: three-byte direction, w in 16 bits over -1..1
//    59 root position: 19/18/19 bits over -500..500, -50..250, -500..500
//    66 10 relative positions: 11/10/11 bits over -2..2
//   106 root velocity: 3 x 16 bits over -100..100
//   112 10 relative velocities: 11/10/11 bits over -10..10
//   152 11 angular velocities: 14/12/14 bits over -20..20

#include <cstddef>
#include <cstdint>

namespace vv {

struct DriverKeyframe;

struct LegacyDriverRecord {
  static constexpr size_t kBytes = 207;

  uint8_t bytes[kBytes] = {};

  void Decode(DriverKeyframe& out) const;
};

}  // namespace vv
