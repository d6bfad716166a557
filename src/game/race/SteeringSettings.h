#pragma once

// The tunables of the local player's steering filter, bound to
// "Data.Physics.Car.Steering_PC" of the database loaded when a race's
// players are made. The values before binding are the ones a database
// without the table leaves in force.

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

// The program's record, bound to the current database's table unless it
// is already (a database loaded since gets its own values, and one without
// the table the defaults); the centring and digital rates are forced
// to 0.99, 1.5 and 3.5, whatever the database holds.
SteeringSettings& BindSteeringSettings();
// The record as last bound (bound now if it never was): for the controls'
// sub-steps, which do not look the table up each time.
const SteeringSettings& SteeringSettingsInForce();

}  // namespace vv
