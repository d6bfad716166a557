/*
 * Simulates a launch from near standstill in fixed time steps and counts the steps to the target
 * speed. Init copies the car's data and must come first; TimeToSpeed then resets the state through
 * Start and repeats Step, which carries speed, wheel speed, rpm and gear forward.
 */
#include "car/AccelerationModel.h"

#include <algorithm>
#include <cmath>

namespace vv {

void AccelerationModel::Init(const CarParameters& p) {
  engine_ = p.engine;
  std::copy(std::begin(p.gearbox.gear), std::end(p.gearbox.gear), gears_);
  // A gear count from the data outside 1..6 would step past the gears.
  numGears_ = std::clamp(p.gearbox.numGears, 1, GearboxParameters::kMaxGears);
  const bool front = p.body.frontTraction;
  wheels_ = front && p.body.rearTraction ? 4 : 2;
  endRatio_ = p.gearbox.endRatio;
  diffInertia_ = (front ? p.frontDifferential : p.rearDifferential).inertia;
  const AxleTires& tire = p.tires.axle[front ? kFrontAxle : kRearAxle];
  tireInertia_ = tire.momentOfInertia;
  radius_ = tire.radius;
  mass_ = p.mass;
  slipRatio_ = 1.1f * p.tires.optimalSlipRatio;
  speedLimit_ = p.speedLimit;
}

void AccelerationModel::Start() {
  // Not zero, because Step divides by the speed to get the slip.
  speed = 0.1f;
  wheelSpeed = 0.0f;
  rpm = engine_.idleRpm;
  gear = 1;
}

int AccelerationModel::TimeToSpeed(int limit) {
  Start();
  int steps = 0;
  while (speed < kTargetSpeed && steps < limit) {
    Step();
    ++steps;
  }
  // Equals limit when the target speed was not reached in time.
  return steps;
}

void AccelerationModel::Step() {
  const float slip = (wheelSpeed * radius_ - speed) / std::fabs(speed);
  const float x = 2.68f * slip / slipRatio_;
  const float y = 0.714f * x;
  // A tyre curve of the Magic Formula shape; 2.4525 is 9.81 / 4, a quarter of the car's weight per
  // wheel.
  const float tireForce = std::sin(1.4f * std::atan(1.2f * y - 0.2f * std::atan(y))) * mass_ * 2.4525f * kGrip;
  const float torque = engine_.GetTorque(rpm, speed * 3.6f, speedLimit_);
  const float force = engine_.turboAcceleration * mass_ * torque * 9.81f + wheels_ * tireForce;

  const float ratio = Ratio(gear);
  const float inertia = ratio * ratio * (gears_[gear].b + engine_.inertiaEngine) +
                        diffInertia_ * endRatio_ * endRatio_ + 4.0f * tireInertia_;
  float wheelTorque = torque * engine_.peakTorque * ratio;
  if (wheels_ == 4) wheelTorque *= 0.5f;
  wheelTorque -= tireForce * radius_;
  // Far past the best slip, driving torque is cut so that the wheels spin up no further.
  if (x > 3.0f && wheelTorque > 0.0f) wheelTorque = 0.0f;

  wheelSpeed += wheelTorque / inertia * kDt;
  speed += force / mass_ * kDt;
  rpm = wheelSpeed * ratio * 60.0f / 6.2831853f;
  if (rpm < engine_.idleRpm) {
    rpm = engine_.idleRpm;
    return;
  }
  if (gear < numGears_) {
    // Wheel speed is kept across a shift: 6000 rpm at ratio 3 becomes 4000 at ratio 2.
    const float nextRpm = rpm * Ratio(gear + 1) / ratio;
    if (engine_.GetTorque(nextRpm, speed * 3.6f, speedLimit_) > torque || rpm > engine_.redLineRpm) ++gear;
  }
}

}  // namespace vv
