#pragma once

// A car's state in the 51 bytes a network race sends of it, little-endian:
//   0  car clock (int32, ms; the sender's time stamp overwrites it)
//   4  position (3 floats)
//  16  orientation quaternion x, y, z (3 floats; w follows from them,
//      sent with the sign of a non-negative w)
//  28  linear velocity (3 floats)
//  40  angular velocity x, y (2 floats)
//  48  throttle, brake, steering (one byte each, 0..255)

#include <cstdint>

namespace vv {

class Car;

// Stand-in: the replay recorder's packed car state.
struct CarStateRecord {
  static constexpr int kBytes = 51;
  static void Pack(Car& car, uint8_t out[kBytes]);
};

}  // namespace vv
