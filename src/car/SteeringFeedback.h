#pragma once

// The forces a player feels through a steering wheel or joystick with
// actuators, worked out from the car every 20 ms of race time: a constant
// side force from the front tires, a centring spring from the front
// suspension, a damper that fades with speed, a rumble of the ground, and
// jolts from hits, from the thrown driver's impacts and from the engine
// sound's events. Devices that take only one effect per tick get them in
// turn. Magnitudes are on the device scale -10000..10000.

#include <cstdint>

namespace vv {

class Car;
class InputController;

class SteeringFeedback {
 public:
  static constexpr int32_t kTickMs = 20;

  // Everything cleared, as at the race start.
  void Reset() { *this = SteeringFeedback{}; }
  // Once a frame of `dtMs` for the local player's car and controller.
  void Update(Car& car, InputController& controller, int32_t dtMs);

  int32_t tickRemainderMs = 0;  // gathered towards the next tick
  int32_t joltTimerMs = 0;      // since the last jolt
  float sideJolt = 0.0f;        // added to the constant force and the spring
  float joltDecay = 0.0f;       // multiplies the side jolt each quiet tick
  uint32_t rotation = 0;        // 0..7: the effect of this tick on a one-effect device

 private:
  void Tick(Car& car, InputController& controller, bool oneEffect, int32_t dtMs);
  // The effects of a tick (all of them, or the one its turn picks).
  void PlayEffects(Car& car, InputController& controller, bool oneEffect);
};

}  // namespace vv
