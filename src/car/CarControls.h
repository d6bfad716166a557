#pragma once

namespace vv {

// The five inputs a car's driver (player, computer or network peer) writes
// before each control step.
struct CarControls {
  float throttle = 0.0f;   // 0..1
  float brake = 0.0f;      // 0..1
  float handbrake = 0.0f;  // 0..1
  float nitro = 0.0f;      // 0 means off
  float steering = 0.0f;   // -1..1
};

}  // namespace vv
