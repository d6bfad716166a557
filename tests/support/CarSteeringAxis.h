#pragma once

// The steering axis a scripted driver gives for the steering it wants on
// the car's wheels: the player's controls scale the axis down with speed
// (much of it for the keyboard's sake), and a driver that aimed the axis
// alone would run wide in every bend at speed, so it asks for more of the
// axis as the scale falls, as a human player does.

#include <algorithm>

#include "car/Car.h"
#include "game/race/SteeringSettings.h"

namespace vv::test {

inline float CarSteeringAxis(const Car& car, float wanted) {
  const SteeringSettings& s = SteeringSettingsInForce();
  const float scale = s.Interpolate(s.steeringLimitRate, car.Body().linearVelocity.Length() * 3.6f);
  return std::clamp(scale > 0.01f ? wanted / scale : wanted, -1.0f, 1.0f);
}

}  // namespace vv::test
