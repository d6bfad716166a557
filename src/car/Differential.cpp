#include "car/Differential.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "car/Drivetrain.h"
#include "car/WheelObject.h"
#include "physics/RigidBody.h"

namespace vv {
namespace {

// A lock curve read at x (entries one unit apart): 0 at or below 0, its
// last entry at or beyond the end, linear between.
template <size_t N>
float ReadCurve(const float (&curve)[N], float x) {
  if (!(x > 0.0f)) return 0.0f;
  if (x >= float(N - 1)) return curve[N - 1];
  const int i = int(x);
  const float s = x - float(i);
  return curve[i] + (curve[i + 1] - curve[i]) * s;
}

// A wheel's reaction torque, softened while its slips are still relaxing
// at low speed.
float SoftReaction(const WheelObject& wheel) {
  const float q = wheel.tire.relaxationFraction;
  return q < 2.0f ? wheel.reactionTorque * (0.45f * q + 0.1f) : wheel.reactionTorque;
}

}  // namespace

void Differential::Load(const DifferentialParameters& data, float ratioFromGearbox) {
  mode = kLimitedSlip;
  maxTorque = data.maxTorque;
  SetInertia(data.inertia);
  SetRatio(ratioFromGearbox);
  std::copy(std::begin(data.throttle), std::end(data.throttle), throttleLock);
  std::copy(std::begin(data.brake), std::end(data.brake), brakeLock);
  std::copy(std::begin(data.speed), std::end(data.speed), speedLock);
}

void Differential::SetWheels(WheelObject& first, WheelObject& second) {
  SetChild(0, first);
  SetChild(1, second);
  wheels_[0] = &first;
  wheels_[1] = &second;
}

void Differential::UnlinkWheels() {
  Unlink();
  wheels_[0] = wheels_[1] = nullptr;
}

float Differential::GetLockTorque() const {
  const Drivetrain& d = *owner;
  const float throttle = d.controls ? d.controls->throttle : 0.0f;
  const float brake = d.controls ? d.controls->brake : 0.0f;
  const float speed = d.body ? d.body->linearVelocity.Length() : 0.0f;
  return maxTorque * std::max({ReadCurve(throttleLock, throttle * 10.0f), ReadCurve(brakeLock, brake * 10.0f),
                               ReadCurve(speedLock, speed * 0.36f)});
}

void Differential::Solve(float inputTorque, float inputInertia, float dt) {
  const WheelObject& a = *wheels_[0];
  const WheelObject& b = *wheels_[1];
  const float ra = SoftReaction(a), rb = SoftReaction(b);
  const float outputs = a.inertia + b.inertia;
  const float total = outputs + inputInertia;
  // The torque that would stop the body within the step: the outputs'
  // friction acts against it, never beyond it.
  const float stopping = spin / dt * total + ra + rb + inputTorque;
  float fa = std::fabs(a.frictionTorque), fb = std::fabs(b.frictionTorque);
  if (fa + fb <= std::fabs(stopping)) {
    if (stopping > 0.0f) fa = -fa, fb = -fb;
  } else {
    const float scale = -stopping / (fa + fb);
    fa *= scale;
    fb *= scale;
  }
  const float ta = fa + ra, tb = fb + rb;
  acceleration = (ta + tb + inputTorque) / total;
  float d = (tb - ta) / outputs;
  // The torque that would bring both outputs to one speed within 0.01 s,
  // as far as the lock lets it.
  const float lock = GetLockTorque();
  float q = ((acceleration + d) * 0.01f + b.spin - ((acceleration - d) * 0.01f + a.spin)) * outputs * 100.0f;
  q = std::clamp(q, -lock, lock);
  d -= q * 0.5f / outputs;
  outputAcceleration[0] = acceleration - d;
  outputAcceleration[1] = acceleration + d;
}

void Differential::Reset() {
  spin = 0.0f;
  acceleration = 0.0f;
  sideLock = 0;
}

void Differential::Integrate(float) {
  float sum = 0.0f;
  int count = 0;
  for (DrivetrainPart* child : children)
    if (child) sum += child->spin, ++count;
  if (count) spin = sum / float(count);
}

}  // namespace vv
