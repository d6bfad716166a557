#pragma once

// One recorded state of a dynamic track object. Moving: the frame carries
// the object's state; held: playback moves it kinematically.

#include <cstdint>

#include "core/Quaternion.h"
#include "core/Vector3.h"

namespace vv {

struct ObjectKeyframe {
  int32_t time = 0;
  Quaternion orientation;
  Vector3 position;
  Vector3 velocity;
  Vector3 angularVelocity;
  uint8_t moving = 0;
  uint8_t held = 0;
};

}  // namespace vv
