#pragma once

#include "core/Vector3.h"

namespace vv {

// One wheel's suspension: a spring and damper along the car body's up axis
// from the hub down to the wheel centre, with a stiffer bump stop near the
// top of its travel. Lengths in m, measured from the hub downwards.
struct SuspensionState {
  Vector3 attachment;  // the hub, body frame
  float stiffness = 0.0f;       // N/m
  float bumpDamping = 0.0f;     // N s/m while compressing
  float reboundDamping = 0.0f;  // N s/m while extending
  float restLength = 0.0f;
  float minLength = 0.0f;
  float maxLength = 0.0f;
  float length = 0.0f;
  float compressionSpeed = 0.0f;  // m/s, positive while the wheel rises
  float bumpStopLength = 0.0f;
  float bumpStopStiffness = 0.0f;  // N/m
  float overrun = 0.0f;  // how far the ground stood above the travel
  float bumpStopRestitution = 0.0f;
};

}  // namespace vv
