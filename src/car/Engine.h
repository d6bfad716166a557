#pragma once

// The car's engine: the first part of its drivetrain. Its torque comes from
// the car data's normalised torque curve, scaled by the throttle, less its
// friction while the throttle is closed; it never turns slower than just
// above the speed at which it stops giving power.

#include "car/CarParameters.h"
#include "car/DrivetrainPart.h"

namespace vv {

class Engine : public DrivetrainPart {
 public:
  static constexpr float kRadPerSecondToRpm = 9.549296f;
  static constexpr float kRpmToRadPerSecond = EngineParameters::kRpmToRadPerSecond;

  // From the tuned engine data; speedLimit in m/s.
  void Load(const EngineParameters& data, float speedLimit);
  // Normalised torque (1 at the curve's peak) at rpm and road speed
  // (m/s): 0 off the curve and at the speed limit, faded over its last 2 m/s.
  float GetTorque(float rpm, float speed) const;
  // Below idle the throttle opens by itself towards the idle throttle; a
  // shift under way closes it as the clutch opens.
  void SetThrottle(float throttle);
  // The output torque for this sub-step: the curve at the current rpm and
  // road speed times the throttle, less the friction of a closed throttle.
  void ComputeTorque();

  void Reset() override;
  void PreStep() override { ComputeTorque(); }
  void Integrate(float dt) override;

  float idleRpm = 1200.0f;
  float minimumRpm = 100.0f;  // ZeroPowerRpm + 100
  float revLimit = 6500.0f;   // RedLineRpm + RpmLimit
  float redLineRpm = 0.0f;
  float peakPowerRpm = 0.0f;
  float peakTorqueRpm = 0.0f;
  float peakTorque = 0.0f;
  float engineFriction = 0.015f;
  float zeroPowerRpm = 0.0f;
  float turboAcceleration = 0.0f;
  float nitroAcceleration = 0.0f;
  float nitroStorage = 6.0f;
  float speedLimit = 30.0f;  // m/s
  // The throttle that holds the engine at idle on its own, and 1 minus it.
  float idleThrottle = 0.0f;
  float idleThrottleRest = 1.0f;
  float effectiveThrottle = 0.0f;
  float rpm = 0.0f;

 private:
  EngineParameters data_;  // the curve and the values it is read with
};

}  // namespace vv
