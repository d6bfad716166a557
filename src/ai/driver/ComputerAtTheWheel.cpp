/*
 * Runs a computer driver on a local player's car and mirrors the resulting steering into the
 * player.
 */
#include "ai/driver/ComputerAtTheWheel.h"

#include "car/Car.h"

namespace vv {

ComputerAtTheWheel::ComputerAtTheWheel(int32_t playerNumber) : AiPlayer(playerNumber, 1, 0) {
  kind = kLocal;
  local = true;
}

void ComputerAtTheWheel::ComputeControls(float stepSeconds) {
  AiPlayer::ComputeControls(stepSeconds);
  if (!car || !(stepSeconds > 0.0f)) return;
  // The rate needs the steering of the previous step, so it comes before the overwrite.
  steeringRate = (car->controls.steering - steering) / stepSeconds;
  steering = car->controls.steering;
}

}  // namespace vv
