#pragma once

// A straight-line point mass with the car's engine, gears and driven
// wheels, for the garage's acceleration rating: how many 10 ms steps the
// car needs from standstill to 148 km/h.

#include "car/CarParameters.h"

namespace vv {

class AccelerationModel {
 public:
  static constexpr float kDt = 0.01f;
  static constexpr float kTargetSpeed = 41.11111f;  // m/s
  static constexpr float kGrip = 1.65f;

  // From a loaded and tuned record; its mass is the mass simulated.
  void Init(const CarParameters& params);
  // Steps until the target speed, at most `limit` steps; the number of
  // steps completed.
  int TimeToSpeed(int limit);
  // Standstill (0.1 m/s) at idle in first gear.
  void Start();
  void Step();

  float speed = 0.0f;       // m/s
  float wheelSpeed = 0.0f;  // rad/s
  float rpm = 0.0f;
  int gear = 1;

 private:
  float Ratio(int g) const { return gears_[g].a * endRatio_; }

  EngineParameters engine_;
  GearValues gears_[GearboxParameters::kMaxGears + 1];
  int numGears_ = 1;
  int wheels_ = 2;
  float endRatio_ = 0, diffInertia_ = 0, tireInertia_ = 0, radius_ = 0;
  float mass_ = 0, slipRatio_ = 0, speedLimit_ = 0;
};

}  // namespace vv
