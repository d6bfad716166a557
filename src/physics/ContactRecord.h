#pragma once

#include <cstdint>

#include "core/Vector3.h"

namespace vv {

// One contact point, filled by the collision tests and the narrow phase.
struct ContactRecord {
  Vector3 position;  // world
  Vector3 normal;    // unit, world; from body 2 (or the static surface) towards body 1
  Vector3 velocity1; // body 1's velocity at the point
  // Pairs: body 2's velocity at the point. Box-mesh contacts: the point in
  // the box's own frame.
  Vector3 velocity2;
  float depth = 0.0f;  // positive when penetrating
  int32_t surface = 0; // surface id of a track triangle
};

}  // namespace vv
