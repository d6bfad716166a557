#pragma once

// A running hash of cars' body states (transform rows and velocities, bit
// pattern by bit pattern): equal hashes mean the simulation computed the
// same, so races can be compared frame by frame or by their final state.

#include <cstdint>
#include <cstring>

#include "car/Car.h"

namespace vv::test {

inline constexpr uint64_t kCarStateHashStart = 1469598103934665603ull;

inline void MixCarState(uint64_t& h, const Car& car) {
  const auto mix = [&](const Vector3& v) {
    for (const float f : {v.x, v.y, v.z}) {
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      for (int i = 0; i < 4; ++i) h = (h ^ ((bits >> (8 * i)) & 0xFFu)) * 1099511628211ull;
    }
  };
  const RigidBody& body = car.Body();
  for (int r = 0; r < 4; ++r) mix(body.transform.Row(r));
  mix(body.linearVelocity);
  mix(body.angularVelocity);
}

}  // namespace vv::test
