/*
 * Holds the gears, times the shifts and picks the automatic's gear. Shift records a request and
 * starts a timer; Integrate advances it and swaps the gear once the clutch is released, while
 * ShiftFactor turns the same timer into the clutch's engagement for the drivetrain and the engine.
 * ComputeShiftSpeeds fills the table that ChooseGear reads, and needs the engine, the first
 * differential's ratio and drivenRadius set beforehand.
 */
#include "car/Gearbox.h"

#include <algorithm>
#include <cmath>

#include "car/Drivetrain.h"
#include "core/FatalError.h"
#include "physics/RigidBody.h"

namespace vv {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kMsToKmh = 3.6f;
constexpr float kKmhToMs = 0.2777778f;
// The search for the shift speeds.
constexpr float kShiftSearchFrom = 10.0f, kShiftSearchStep = 0.25f, kShiftSearchTo = 400.0f;

}  // namespace

void Gearbox::Load(const CarParameters& data) {
  const GearboxParameters& g = data.gearbox;
  if (g.numGears < 1 || g.numGears > kMaxGears)
    FatalError("Car data %s: NumGears is %d; a gearbox has 1 to %d gears", data.path.c_str(), g.numGears,
               kMaxGears);
  numGears = g.numGears;
  // The data lists reverse first; neutral turns with first gear's values.
  ratios_[0] = g.gear[0].a;
  inertias_[0] = g.gear[0].b;
  ratios_[1] = g.gear[1].a;
  inertias_[1] = g.gear[1].b;
  // Gear n sits in slot n + 1, and the slots above numGears are filled too.
  for (int gear = 1; gear <= kMaxGears; ++gear) {
    ratios_[gear + 1] = g.gear[gear].a;
    inertias_[gear + 1] = g.gear[gear].b;
  }
  clutchEngageTime = g.clutchEngageTime;
  clutchReleaseTime = g.clutchReleaseTime;
  // Applied directly because SetGear returns early for an unchanged gear, which would keep the old
  // values after a reload.
  SetRatio(GearRatio(currentGear));
  SetInertia(GearInertia(currentGear));
}

void Gearbox::ComputeShiftSpeeds() {
  const Engine& engine = owner->engine;
  const float endRatio = owner->differentials[0].ratio;
  // A radius of 0.3 m gives about 8.84 wheel rpm per km/h.
  const float wheelRpmPerKmh = kKmhToMs * 60.0f / (drivenRadius * 2.0f * kPi);
  auto wheelTorque = [&](float rpm) {
    return rpm <= engine.revLimit ? engine.GetTorque(rpm, 0.0f) * engine.peakTorque : 0.0f;
  };
  // A gear the search never leaves shifts at its end.
  std::fill(std::begin(upShiftSpeeds_), std::end(upShiftSpeeds_), kShiftSearchTo);
  int gear = 1;
  for (int step = 0; gear < numGears; ++step) {
    const float s = kShiftSearchFrom + kShiftSearchStep * float(step);
    if (s > kShiftSearchTo) break;
    const float r1 = endRatio * GearRatio(gear), r2 = endRatio * GearRatio(gear + 1);
    const float w = s * wheelRpmPerKmh;
    const float rpm1 = r1 * w, rpm2 = r2 * w;
    // Shift up where the next gear pulls harder at the wheels: 200 x 10 loses to 260 x 8. The red
    // line forces the shift otherwise. Each step settles one gear at most.
    if (wheelTorque(rpm1) * r1 < wheelTorque(rpm2) * r2 || rpm1 >= engine.redLineRpm) upShiftSpeeds_[gear++] = s;
  }
  // Slot 0 holds an rpm, not a speed; ChooseGear's loops read from slot 1 up.
  upShiftSpeeds_[0] = engine.peakTorqueRpm;
}

void Gearbox::Shift(int gear) {
  if (gear < kReverse || gear > numGears || gear == requestedGear) return;
  // While the clutch is still releasing this is all a new request changes; Integrate takes
  // whichever gear was asked for last.
  requestedGear = gear;
  if (shiftState == kIdle) {
    shiftTimer = 0.0f;
    shiftState = kReleasing;
    if (currentGear == kNeutral) {
      // Nothing to take out: the gear goes in and the clutch closes.
      SetGear(gear);
      shiftTimer = clutchReleaseTime;
      shiftState = kEngaging;
    }
  } else if (shiftState == kEngaging) {
    // Back out from the clutch position reached, not from the start.
    const float closed = (shiftTimer - clutchReleaseTime) / clutchEngageTime;
    // With a release of 0.2 s and an engage of 0.4 s, a timer at 0.3 is a quarter closed; it
    // becomes 0.15, where ShiftFactor again gives 0.25, so the clutch does not jump.
    shiftTimer = (1.0f - closed) * clutchReleaseTime;
    shiftState = kReleasing;
  }
}

void Gearbox::SetGear(int gear) {
  if (gear == currentGear) return;
  currentGear = gear;
  SetRatio(GearRatio(gear));
  SetInertia(GearInertia(gear));
  // The tree's totals are built from this ratio and inertia, so they are redone after both are
  // set.
  owner->UpdateRatios();
  owner->PlayGearShift(gear);
}

int Gearbox::ChooseGear() const {
  const Drivetrain& d = *owner;
  const float forward = d.body ? d.body->linearVelocity.Dot(d.body->transform.Row(2)) : 0.0f;
  const float v = std::max(0.0f, forward);
  // The automatic treats reverse as first gear and never chooses reverse itself.
  int gear = requestedGear == kReverse ? 1 : requestedGear;
  if (gear == 1 && std::fabs(forward) < 1.5f && d.engine.rpm < d.engine.idleRpm) return kNeutral;
  if (gear == kNeutral) return d.engine.rpm <= d.engine.peakTorqueRpm ? kNeutral : 1;

  // Spinning wheels count for at most 15% more than the car's own speed.
  const float wheelSpeed = d.differentials[0].spin * drivenRadius;
  // At 20 m/s with the wheels turning at 30, the speed used is 23.
  const float speed = v < wheelSpeed ? std::min(wheelSpeed, 1.15f * v) : v;
  const float k = speed * kMsToKmh;
  while (gear > 1) {
    // A lower gear is taken only 10 km/h below its own up-shift speed, so the box does not hunt:
    // if second shifts up at 80, third holds until the speed falls to 70.
    if ((gear != numGears && upShiftSpeeds_[gear] < k) || upShiftSpeeds_[gear - 1] - 10.0f < k) break;
    --gear;
  }
  while (gear < numGears) {
    if (k < upShiftSpeeds_[gear]) return gear;
    ++gear;
  }
  return gear;
}

int Gearbox::GetEngagedGear() const {
  if (shiftState != kIdle && ShiftFactor() < 0.5f) return kNeutral;
  return currentGear;
}

float Gearbox::ShiftFactor() const {
  if (shiftState == kIdle) return 1.0f;
  // Falls from 1 to 0 over the release time, then climbs back to 1 over the engage time.
  if (shiftTimer <= clutchReleaseTime) return 1.0f - shiftTimer / clutchReleaseTime;
  return (shiftTimer - clutchReleaseTime) / clutchEngageTime;
}

void Gearbox::Reset() {
  spin = 0.0f;
  acceleration = 0.0f;
  // Set without SetGear, so that no shift sound plays.
  currentGear = requestedGear = kNeutral;
  shiftState = kIdle;
  shiftTimer = 0.0f;
  SetRatio(GearRatio(kNeutral));
  SetInertia(GearInertia(kNeutral));
  owner->UpdateRatios();
}

void Gearbox::Integrate(float dt) {
  spin += acceleration * dt;
  if (shiftState == kIdle) return;
  shiftTimer += dt;
  // The timer is not restarted at the swap: engaging counts on from the release time, which is the
  // offset ShiftFactor and Shift subtract.
  if (shiftState == kReleasing && shiftTimer >= clutchReleaseTime) {
    SetGear(requestedGear);
    shiftState = kEngaging;
  }
  if (shiftState == kEngaging && shiftTimer >= clutchReleaseTime + clutchEngageTime) shiftState = kIdle;
}

}  // namespace vv
