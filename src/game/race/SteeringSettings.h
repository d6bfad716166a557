#pragma once

// The tunables of the local player's steering filter, bound once per
// process to "Data.Physics.Car.Steering_PC". The values before binding are
// the ones a database without the table leaves in force.

namespace vv {

struct SteeringSettings {
  float sensitivity = 0.5f;      // weight of the analogue curve's linear term
  float minAnalogSpeed = 1.0f;   // per s, small corrections
  float maxAnalogSpeed = 5.528f; // per s, large corrections; also the cap
  float minAtDelta = 0.1f;       // per s
  float maxAtDelta = 1.0f;       // per s
  float centeringSpeed = 8.0f;   // digital self-centring
  float digitalThreshold = 0.0f; // bound, not read
  float minDigitalSpeed = 0.0f;  // digital rate near the centre
  float maxDigitalSpeed = 0.0f;  // digital rate at full lock
  float steeringLimitRate[4] = {0.9f, 0.75f, 0.4f, 0.4f};  // steering scale at the limit speeds
  float steeringLimitSpeed[4] = {20.0f, 90.0f, 200.0f, 300.0f};  // km/h
  float steeringSpeedRate[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // analogue rate scale

  // The interpolation of `rates` over the limit speeds at v km/h: from 1.0
  // at standstill to rates[0] at the first limit, linear between the
  // limits, rates[3] beyond the last.
  float Interpolate(const float rates[4], float v) const;
};

// The program's record; the first call binds it (and forces the centring
// and digital rates to 0.99, 1.5 and 3.5, whatever the database holds).
SteeringSettings& BindSteeringSettings();

}  // namespace vv
