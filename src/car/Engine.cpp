/*
 * Turns the throttle and the tuned torque curve into the engine's torque and integrates its spin.
 * Load comes first, as it works out the idle throttle that SetThrottle builds on. ComputeTorque
 * then uses that throttle, the rpm left by the last Integrate or Reset, and a road speed taken
 * from the first differential's spin.
 */
#include "car/Engine.h"

#include <algorithm>
#include <cmath>

#include "car/Drivetrain.h"

namespace vv {

void Engine::Load(const EngineParameters& data, float limit) {
  data_ = data;
  minimumRpm = data.zeroPowerRpm + 100.0f;
  revLimit = data.redLineRpm + data.rpmLimit;
  idleRpm = data.idleRpm;
  redLineRpm = data.redLineRpm;
  peakPowerRpm = data.peakPowerRpm;
  peakTorqueRpm = data.peakTorqueRpm;
  peakTorque = data.peakTorque;
  engineFriction = data.engineFriction;
  zeroPowerRpm = data.zeroPowerRpm;
  turboAcceleration = data.turboAcceleration;
  nitroAcceleration = data.nitroAcceleration;
  nitroStorage = data.nitroStorage;
  SetInertia(data.inertiaEngine);
  speedLimit = limit;
  const float idleFriction = engineFriction * idleRpm;
  // The throttle at which pull and friction cancel in ComputeTorque: with 90 of full torque and 10
  // of friction it is 0.1, as 0.1 x 90 = 0.9 x 10.
  idleThrottle = idleFriction / (GetTorque(idleRpm, 0.0f) * peakTorque + idleFriction);
  idleThrottleRest = 1.0f - idleThrottle;
}

float Engine::GetTorque(float atRpm, float speed) const {
  // The data's lookup works in km/h; the engine's limit is in m/s. Both
  // give 0 at and beyond the limit and fade over the same last stretch.
  return data_.GetTorque(atRpm, std::fabs(speed), speedLimit);
}

void Engine::SetThrottle(float throttle) {
  effectiveThrottle = rpm >= idleRpm ? throttle : throttle * idleThrottleRest + idleThrottle;
  // A fully open clutch caps the throttle at 0.1, a half closed one at 0.55.
  effectiveThrottle = std::min(effectiveThrottle, 0.1f + 0.9f * owner->gearbox.ShiftFactor());
}

void Engine::ComputeTorque() {
  const Drivetrain& d = *owner;
  const float roadSpeed = std::fabs(d.differentials[0].spin * d.gearbox.drivenRadius);
  const float full = rpm <= revLimit ? GetTorque(rpm, roadSpeed) * peakTorque : 0.0f;
  torque = full * effectiveThrottle - (1.0f - effectiveThrottle) * engineFriction * rpm;
}

void Engine::Integrate(float dt) {
  spin += acceleration * dt;
  rpm = spin * kRadPerSecondToRpm;
  // The floor rewrites the spin as well, so that rpm and spin still agree.
  if (rpm < minimumRpm) {
    rpm = minimumRpm;
    spin = rpm * kRpmToRadPerSecond;
  }
}

void Engine::Reset() {
  rpm = idleRpm;
  spin = idleRpm * kRpmToRadPerSecond;
  acceleration = 0.0f;
  effectiveThrottle = 0.0f;
}

}  // namespace vv
