// The local player's controls: the input device sampled once a frame into
// raw values, filtered per physics sub-step with rate limits, and written
// into the car with the speed-dependent steering scale, the start launch
// delay and the gearbox.

#include <algorithm>
#include <cmath>

#include "app/InputController.h"
#include "car/Car.h"
#include "car/CarDriver.h"
#include "game/GameHud.h"
#include "game/race/Player.h"
#include "game/race/SteeringSettings.h"

namespace vv {

namespace {

// Control positions of the input device: its layout turns each into the
// action whose binding is read (the keyboard's throttle is the Up key).
enum : int {
  kSteerLeft = 0,
  kSteerRight = 1,
  kAccelerate = 2,
  kBrakeAction = 3,
  kHandbrakeAction = 4,
  kShiftDown = 5,
  kShiftUp = 6,
  kLookBack = 7,
  kNitroAction = 8,
  kDisplaySwitch = 14,
};
// An axis resting at zero counts as untouched, which is what lets the buttons take over on a
// device that has both.
constexpr float kAxisEpsilon = 1e-6f;
// Metres per second to kilometres per hour: 10 becomes 36.
constexpr float kMsToKmh = 3.6f;
constexpr float kShiftBlockSeconds = 0.6f;
// The cap meets the delay formula where it takes over: 0.15 times 2000 is also 300, so the delay
// grows without a jump.
constexpr int32_t kLongestLaunchDelayMs = 300;

float RoadSpeedKmh(const Car& car) { return car.Body().linearVelocity.Length() * kMsToKmh; }

// A device offers manual shifting when the actions at both shift positions
// are bound.
bool OffersManualShift(InputController& input) {
  ActionMap& map = input.GetBindings();
  const int down = ControlLayout::ActionAt(map.layout, kShiftDown), up = ControlLayout::ActionAt(map.layout, kShiftUp);
  // The sign tests come first so that a position without an action never reaches the row lookup.
  return down >= 0 && up >= 0 && !map.Row(down).IsEmpty() && !map.Row(up).IsEmpty();
}

// A pedal: an axis that moves sets the value directly; once the button
// pressed it, the button keeps it until the axis moves again.
void SamplePedal(InputController& in, int axis, int action, bool& digital, bool& button, float& value) {
  float v = 0.0f;
  if (in.GetAxis(axis, &v) && std::fabs(v) > kAxisEpsilon) {
    digital = false;
    value = v;
  } else if (digital || in.RawButtonHeld(action)) {
    // This branch also runs after the release: digital stays true while button turns false, so
    // ComputeControls ramps the pedal down instead of the last branch dropping it to zero at once.
    button = in.RawButtonHeld(action);
    digital = true;
  } else {
    value = 0.0f;
  }
}

}  // namespace

// Runs every frame while the controls are locked or no device is present. A pending gearRequest
// and the launchDelayMs are not reset here.
void Player::ClearControls() {
  BindSteeringSettings();
  digitalLeft = digitalRight = throttleButton = brakeButton = handbrakeButton = nitroButton = false;
  digitalSteering = digitalThrottle = digitalBrake = false;
  analogSteering = steeringTarget = steeringChange = previousTarget = 0.0f;
  steering = throttle = brake = handbrake = nitro = 0.0f;
  digitalPeak = 0.0f;
  upshiftBlock = downshiftBlock = 0.0f;
  reverse = false;
}

void Player::SampleInput(int32_t raceTime, int32_t) {
  if (controlsLocked || !input) {
    ClearControls();
    return;
  }
  InputController& in = *input;
  float value = 0.0f;
  // Steering: an axis that moves wins; once a button steered, the buttons
  // keep steering until the axis moves again.
  if (in.GetAxis(0, &value) && std::fabs(value) > kAxisEpsilon) {
    digitalSteering = false;
    analogSteering = value;
  } else if (digitalSteering || in.RawButtonHeld(kSteerLeft) || in.RawButtonHeld(kSteerRight)) {
    // Both sides are stored separately, so holding both cancels out in ComputeControls and centres
    // the steering.
    digitalLeft = in.RawButtonHeld(kSteerLeft);
    digitalRight = in.RawButtonHeld(kSteerRight);
    digitalSteering = true;
  } else {
    analogSteering = 0.0f;
  }
  // ComputeControls walks this distance in shares of the frame time. From a target of 0.2 to a
  // stick at 0.8 the change is 0.6, and each of four equal sub-steps adds 0.15.
  steeringChange = analogSteering - steeringTarget;

  SamplePedal(in, 1, kAccelerate, digitalThrottle, throttleButton, throttle);
  SamplePedal(in, 2, kBrakeAction, digitalBrake, brakeButton, brake);
  handbrakeButton = in.RawButtonHeld(kHandbrakeAction);
  // Nitro and the stunt launch share control position 8, so in launch mode 2 the button is left to
  // the launch meter.
  nitroButton = raceTime > -100 && in.RawButtonHeld(kNitroAction) && launchMode != 2;

  if (OffersManualShift(in)) {
    forceAutomatic = false;
    // A downshift replaces whatever is pending while upshifts add up; both pressed in one frame
    // give -1 + 1 = 0, no shift. The request waits until the manual branch of ApplyControlsToCar
    // takes it.
    if (in.RawButtonPressed(kShiftDown)) gearRequest = -1;
    if (in.RawButtonPressed(kShiftUp)) gearRequest += 1;
  } else {
    forceAutomatic = true;
  }

  const bool back = in.RawButtonHeld(kLookBack);
  lookBackChanged = back != lookBack;
  lookBack = back;

  if (launchMode == 2 && raceTime > 0) LaunchInput(lastFrameMs);
  if (in.RawButtonPressed(kDisplaySwitch) && hud) hud->ToggleDisplay();
}

void Player::ComputeControls(float dt) {
  const SteeringSettings& s = SteeringSettingsInForce();
  const float before = steering;
  // Rates are per second: a button reaches full throttle in 0.25 s and releases it in 0.1 s.
  // Overshoot is cut by the clamps below, and an analog pedal skips the ramp because SamplePedal
  // has already set its value.
  if (digitalThrottle) throttle += throttleButton ? 4.0f * dt : -10.0f * dt;
  if (digitalBrake) brake += brakeButton ? 5.0f * dt : -5.0f * dt;
  handbrake += handbrakeButton ? 2.0f * dt : -5.0f * dt;
  nitro += nitroButton ? 5.0f * dt : -5.0f * dt;

  if (digitalSteering) {
    const int direction = (digitalRight ? 1 : 0) - (digitalLeft ? 1 : 0);
    if (direction == 0) {
      digitalPeak = 0.0f;
      // Exponential decay: centeringSpeed is the share lost per second, so the sub-step length
      // hardly matters.
      steering *= FastPower(1.0f - s.centeringSpeed, dt);
    } else {
      // The peak holds until the direction returns to zero, so a driver who swings from one side
      // straight to the other keeps the speed earned at the larger angle, even through the centre.
      digitalPeak = std::max(digitalPeak, std::fabs(steering));
      steering += float(direction) * ((1.0f - digitalPeak) * s.minDigitalSpeed + digitalPeak * s.maxDigitalSpeed) * dt;
    }
  } else if (input && input->Type() == kControllerTypeWheel) {
    steering = analogSteering;
  } else {
    previousTarget = steeringTarget;
    // The frame's change is spread over its sub-steps; a frame of no time
    // has no sub-steps to spread it over.
    if (lastFrameMs > 0) steeringTarget += (dt * 1000.0f / float(lastFrameMs)) * steeringChange;
    const float t = steeringTarget;
    // Blends a cubic with a straight line, softening the middle but keeping 0 and both ends. With
    // sensitivity 0.4, a target of 0.5 gives 0.6 * 0.125 + 0.4 * 0.5 = 0.275.
    const float desired = (1.0f - s.sensitivity) * t * t * t + s.sensitivity * t;
    const float diff = desired - steering;
    const float f = car ? s.Interpolate(s.steeringSpeedRate, RoadSpeedKmh(*car)) : 1.0f;
    const float low = s.minAtDelta * dt, high = s.maxAtDelta * dt;
    // Small gaps use the slow rate and large ones the fast rate. The comparison also avoids
    // dividing by zero when dt is zero.
    const float u = high > low ? std::clamp((std::fabs(diff) - low) / (high - low), 0.0f, 1.0f) : 1.0f;
    const float minRate = s.minAnalogSpeed * dt * f;
    // The outer limit leaves out f, so a speed factor above 1 cannot push the rate past
    // maxAnalogSpeed.
    const float rate = std::min(minRate + (s.maxAnalogSpeed * dt * f - minRate) * u, s.maxAnalogSpeed * dt);
    steering += std::clamp(diff, -rate, rate);
  }

  throttle = std::clamp(throttle, 0.0f, 1.0f);
  brake = std::clamp(brake, 0.0f, 1.0f);
  nitro = std::clamp(nitro, 0.0f, 1.0f);
  handbrake = std::clamp(handbrake, 0.0f, 1.0f);
  steering = std::clamp(steering, -1.0f, 1.0f);
  // Taken after the clamp, so steering held against its limit has a rate of zero.
  if (dt > 0.0f) steeringRate = (steering - before) / dt;
  ApplyControlsToCar(*this, dt);
}

// The cases go by priority and all but the last return early: finished, held at the start, launch
// delay, manual gearbox, automatic gearbox.
void Player::ApplyControlsToCar(Player& p, float dt) {
  if (race.replayStart || !p.car) return;
  Car& car = *p.car;
  const SteeringSettings& s = SteeringSettingsInForce();
  CarControls& c = car.controls;
  // Only the car gets the scaled value; p.steering keeps its full range, so the filter does not
  // feed on its own speed limit.
  c.steering = p.steering * s.Interpolate(s.steeringLimitRate, RoadSpeedKmh(car));

  if (race.networkRole == 1 && race.finished && race.finished(p.playerNumber)) {
    c.handbrake = 0.0f;
    c.nitro = 0.0f;
    c.brake = 1.0f;
    c.throttle = 0.0f;
    return;
  }
  c.handbrake = p.handbrake;
  c.nitro = p.nitro;
  const float brakeValue = (p.overrideBits & kOverrideBrake) ? 1.0f : p.brake;
  Gearbox& gearbox = car.GetDrivetrain().gearbox;

  if (p.overrideBits & kOverrideHold) {
    if (gearbox.requestedGear != Gearbox::kNeutral) gearbox.Shift(Gearbox::kNeutral);
    c.throttle = p.throttle;
    p.upshiftBlock = p.downshiftBlock = 0.0f;
    c.brake = car.brakeHold ? 1.0f : brakeValue;
    // A start with the engine far from its best launch speed is delayed.
    float d = car.GetDrivetrain().engine.rpm - 1.25f * gearbox.UpShiftSpeed(0);
    // Too few revs count double: 500 below the best speed gives 1000 and a 150 ms delay, 500 above
    // gives 75 ms. It is recomputed on each held sub-step, so the last one before the release
    // decides.
    if (d < 0.0f) d *= -2.0f;
    p.launchDelayMs = d >= 2000.0f ? kLongestLaunchDelayMs : int32_t(std::lround(0.15f * d));
    return;
  }
  if (car.clockMs < p.launchDelayMs) {
    c.throttle = p.brake;
    c.brake = car.brakeHold ? 1.0f : p.throttle;
    return;
  }
  if (!p.automaticGearbox && !p.forceAutomatic) {
    c.throttle = p.throttle;
    car.SetBrakeInput(brakeValue);
    if (p.gearRequest != 0) {
      const int gear = gearbox.requestedGear + p.gearRequest;
      if (gear >= Gearbox::kReverse && gear <= gearbox.numGears) gearbox.Shift(gear);
      // Cleared even when the gear was out of range, so an upshift in top gear is dropped rather
      // than saved.
      p.gearRequest = 0;
    }
    return;
  }
  if (p.launchDelayMs > 0) {
    // Zeroing the delay makes this start shift happen once. The block then keeps the automatic
    // from shifting down again straight away.
    p.launchDelayMs = 0;
    gearbox.Shift(1);
    p.downshiftBlock = kShiftBlockSeconds;
    c.throttle = p.throttle;
    car.SetBrakeInput(brakeValue);
    return;
  }
  p.upshiftBlock -= dt;
  p.downshiftBlock -= dt;
  if (!p.reverse) {
    const RigidBody& body = car.Body();
    const float forward = body.linearVelocity.Dot(body.transform.Row(2));
    const Drivetrain& d = car.GetDrivetrain();
    const float wheelSpeed = d.differentials[0].spin * gearbox.drivenRadius;
    // Both speeds must be low: locked wheels on a sliding car, or wheels still spinning forward on
    // a standing one, do not engage reverse.
    if (p.brake > 0.5f && forward < 1.5f && wheelSpeed < 1.5f) {
      p.reverse = true;
      p.upshiftBlock = p.downshiftBlock = 0.0f;
      gearbox.Shift(Gearbox::kReverse);
      c.throttle = p.brake;
      car.SetBrakeInput(p.throttle);
    } else {
      c.throttle = p.throttle;
      car.SetBrakeInput(brakeValue);
      p.ShiftAutomatically(gearbox);
    }
  } else {
    c.throttle = p.brake;
    car.SetBrakeInput(p.throttle);
    // Reverse starts above 0.5 and ends at 0.1, so a brake wavering between them does not toggle
    // it. The gearbox leaves reverse on a later sub-step, through ShiftAutomatically.
    if (p.brake <= 0.1f) p.reverse = false;
  }
  p.upshiftBlock = std::max(p.upshiftBlock, 0.0f);
  p.downshiftBlock = std::max(p.downshiftBlock, 0.0f);
}

void Player::ShiftAutomatically(Gearbox& gearbox) {
  const int current = gearbox.requestedGear;
  const int proposed = gearbox.ChooseGear();
  if (proposed > current && upshiftBlock <= 0.0f) {
    gearbox.Shift(proposed);
    // Each shift blocks only the opposite direction, which stops hunting between two gears but
    // still allows several upshifts in a row.
    downshiftBlock = kShiftBlockSeconds;
  } else if (proposed < current && downshiftBlock <= 0.0f) {
    gearbox.Shift(proposed);
    upshiftBlock = kShiftBlockSeconds;
  }
}

void Player::UpdateRumble() {
  if (race.replayPlayback || !car) return;
  float target = 0.0f;
  if (!driverOut) {
    // From 0.05 at a standstill to 0.25 at 30 m/s and above; full nitro adds another 0.25.
    target = std::min(1.0f, car->Body().linearVelocity.Length() / 30.0f) * 0.2f + 0.05f;
    if (car->controls.nitro > 0.01f && nitroAmount > 0.01f) target += 0.25f * car->controls.nitro;
  }
  // Moves 5% of the way per call, so the fade depends on the call rate; with the driver out it
  // sinks towards zero.
  vibration = 0.95f * vibration + 0.05f * target;
}

}  // namespace vv
