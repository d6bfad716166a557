#pragma once

// A limited-slip differential: splits its input torque between two
// outputs, lets them turn at different speeds, and passes torque from the
// faster to the slower one up to a lock torque that grows with the
// throttle, the brake and the road speed.

#include "car/CarParameters.h"
#include "car/DrivetrainPart.h"

namespace vv {

class WheelObject;

class Differential : public DrivetrainPart {
 public:
  static constexpr int kLimitedSlip = 3;

  // Lock curves and inertia from the axle's data; the ratio is EndRatio for
  // the differential the gearbox drives, else 1.
  void Load(const DifferentialParameters& data, float ratioFromGearbox);
  // Drives two wheels (the first as output 0).
  void SetWheels(WheelObject& first, WheelObject& second);
  // Cut from its parent, its outputs and its wheels, for wiring afresh.
  void UnlinkWheels();
  // The input torque and inertia seen at this differential give its body's
  // acceleration and each output's; `dt` is the world step.
  void Solve(float inputTorque, float inputInertia, float dt);
  // The most torque the differential passes between its outputs now.
  float GetLockTorque() const;

  void Reset() override;
  void Integrate(float dt) override;

  int mode = kLimitedSlip;
  float maxTorque = 500.0f;
  float throttleLock[11] = {0, 0.15f, 0.3f, 0.45f, 0.6f, 0.75f, 0.9f, 1, 1, 1, 1};
  float brakeLock[11] = {0, 0.15f, 0.3f, 0.45f, 0.6f, 0.75f, 0.9f, 1, 1, 1, 1};
  float speedLock[21] = {};
  float outputAcceleration[2] = {};
  // Bit k: output k held to the body (a locking mode; never set by the
  // limited-slip mode).
  int sideLock = 0;

 private:
  WheelObject* wheels_[2] = {};
};

}  // namespace vv
