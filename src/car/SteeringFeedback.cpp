/*
 * Turns the car's latest physics state into forces on a force feedback device. Update filters out
 * inactive devices, a zero setting and held races, then runs at most one Tick per frame. Tick
 * handles hits, a thrown driver and airborne front wheels, any of which can end it early, before
 * PlayEffects derives the steady forces from tyres, suspension, speed and ground. Devices that
 * take one effect get a single one per tick, so there a bump or a resume uses up the tick.
 */
#include "car/SteeringFeedback.h"

#include <algorithm>
#include <cmath>

#include "app/InputController.h"
#include "app/SettingsStore.h"
#include "car/Car.h"
#include "car/GameRaceState.h"
#include "car/TrackServices.h"
#include "car/TrackSurfaces.h"

namespace vv {

namespace {

constexpr float kMaxForce = 10000.0f;
constexpr float kQuietImpact = 0.5f;
constexpr float kJoltPerImpact = 2857.1428f;
constexpr float kDecayAfterHit = 0.99f;
constexpr float kDecayFade = 0.97f;
constexpr float kSmallestJolt = 10.0f;
constexpr int32_t kJoltSpacingMs = 45;
constexpr int32_t kOneEffectJoltSpacingMs = 150;

enum Effect : int { kConstant, kSpring, kDamper, kRumble, kAllEffects };
// One effect per tick in this order on devices that take only one.
constexpr Effect kRotation[8] = {kConstant, kSpring, kConstant, kDamper, kConstant, kSpring, kConstant, kRumble};

int Round(float value) { return int(std::lround(value)); }

// How a kind of ground shakes the wheel: 0 floats (negative damper), 1
// smooth, 2 rumble, 3 shake.
int RumbleClass(int32_t dynamics) {
  switch (dynamics) {
    case 0:
      return 1;
    case 1:
    case 2:
      return 2;
    case 5:
    case 6:
      return 3;
    default:
      return 0;
  }
}

// A fraction of the full length; a wheel without a positive maximum reads as 0 and avoids the
// division.
float Travel(const SuspensionState& s) { return s.maxLength > 0.0f ? s.length / s.maxLength : 0.0f; }

}  // namespace

void SteeringFeedback::Update(Car& car, InputController& controller, int32_t dtMs) {
  if (!controller.ForceFeedbackActive()) return;
  if (SettingsStore* settings = SettingsStore::Instance(); settings && settings->Control().forceMagnitude == 0) return;
  const GameRaceState* game = GameRaceState::Instance();
  if (game && game->HoldingAny()) {
    controller.ResumeForces();
    controller.StopDamper();
    controller.StopBump();
    controller.StopConstantForce();
    controller.StopSpring();
    controller.StopPeriodic();
    // Dropped as well, or it would play once the hold ends.
    car.chassisSound.forceFeedbackJolt = 0;
    return;
  }
  const bool oneEffect = controller.IsSideWinderForce();
  tickRemainderMs += dtMs;
  if (tickRemainderMs < kTickMs) return;
  // However long the frame, one tick: the forces follow the latest state.
  tickRemainderMs %= kTickMs;
  Tick(car, controller, oneEffect, dtMs);
}

void SteeringFeedback::Tick(Car& car, InputController& controller, bool oneEffect, int32_t dtMs) {
  const RigidBody& body = car.Body();
  const bool seated = car.driver.inCar;
  // The side jolt of a hit, fading away tick by tick.
  if (seated) {
    // Must be read before the bump step below clears the recorded hit.
    const float x = car.strongestImpulse * body.inverseMass * car.strongestNormal.x;
    if (std::fabs(x) <= kQuietImpact) {
      // The fade quickens, because the factor itself shrinks on each quiet tick: 10000 goes to
      // 9900, 9507, then 8856.
      sideJolt *= joltDecay;
      if (std::fabs(sideJolt) < kSmallestJolt) sideJolt = 0.0f;
      joltDecay *= kDecayFade;
    } else {
      // The push starts from 0 at 0.5 and reaches the full 10000 at 4: an x of -1.5 moves the jolt
      // by -2857.
      const float m = std::fabs(x) <= 10.0f ? (std::fabs(x) - kQuietImpact) * kJoltPerImpact : kMaxForce;
      sideJolt = std::clamp(x < 0.0f ? sideJolt - m : sideJolt + m, -kMaxForce, kMaxForce);
      joltDecay = kDecayAfterHit;
    }
  } else {
    sideJolt = 0.0f;
  }
  // A bump for the hardest hit of the car or of the thrown driver.
  if (joltTimerMs >= (oneEffect ? kOneEffectJoltSpacingMs : kJoltSpacingMs)) {
    float p = car.strongestRagdollImpact;
    if (seated) p = std::max(p, car.strongestImpulse * body.inverseMass);
    // The records are cleared even when the hit is too weak to bump, so each window judges only
    // its own hits.
    joltTimerMs = 0;
    car.strongestImpulse = 0.0f;
    car.strongestNormal = {};
    car.strongestRagdollImpact = 0.0f;
    if (p > 2.0f) {
      // Rises evenly from 2 to 10: an impact of 6 gives 5000.
      controller.Bump(p > 10.0f ? int(kMaxForce) : Round((p - 2.0f) * 1250.0f));
      if (oneEffect) return;
    } else if (oneEffect) {
      controller.StopBump();
      return;
    }
  } else {
    joltTimerMs += dtMs;
  }
  // With the driver thrown out the wheel goes slack.
  if (!seated) {
    if (controller.IsForcePaused()) controller.ResumeForces();
    controller.StopConstantForce();
    controller.StopSpring();
    controller.StopPeriodic();
    controller.StopDamper();
    return;
  }
  // Front wheels in the air: the forces pause once, and come back when
  // either touches down again.
  const bool frontDown = car.Wheel(0).contact || car.Wheel(1).contact;
  // Only the first airborne tick returns here; later ones go on to PlayEffects with the forces
  // still paused.
  if (!frontDown) {
    if (!controller.IsForcePaused()) {
      controller.PauseForces();
      return;
    }
  } else if (controller.IsForcePaused()) {
    controller.ResumeForces();
    if (oneEffect) return;
  }
  PlayEffects(car, controller, oneEffect);
  // A jolt the engine sound asked for: a wheel shakes, other devices bump.
  uint8_t& pending = car.chassisSound.forceFeedbackJolt;
  if (pending) {
    if (controller.Type() == kControllerTypeWheel)
      controller.PlayPeriodic(0, pending, 20);
    else
      controller.Bump(pending);
    pending = 0;
  }
}

void SteeringFeedback::PlayEffects(Car& car, InputController& controller, bool oneEffect) {
  const RigidBody& body = car.Body();
  const float v = body.linearVelocity.Length();
  // Spring strength grows with speed and is full at 25.
  const float k = std::min(1.0f, 0.04f * v);
  float lateral = 0.0f, frontLoad = 0.0f, rearSlide = 0.0f;
  for (int i = 0; i < 4; ++i) {
    const WheelObject& w = car.Wheel(i);
    if (!w.contact) continue;
    if (i < 2) {
      lateral -= w.tire.lateralForce;
      frontLoad += w.normalLoad;
    } else {
      rearSlide += w.tire.lateralSpeed;
    }
  }
  // The difference in front suspension travel shifts the spring's centre: 0.2 gives 1800, and the
  // cap is met at about 0.56.
  const float spring =
      std::clamp((Travel(car.suspensionStates[1]) - Travel(car.suspensionStates[0])) * 9000.0f, -5000.0f, 5000.0f);
  // Fades the tyre force out below a speed of 3, so a standing car does not pull.
  lateral *= std::min(1.0f, v * 0.33333334f);
  // A sliding tail takes the weight out of the steering.
  const float slide = std::fabs(rearSlide * 0.5f);
  // Full up to a slide of 5, half at 11 and gone at 17.
  if (slide > 5.0f) lateral *= std::max(0.0f, 1.0f - (slide - 5.0f) * 0.083333336f);

  Effect only = kAllEffects;
  if (oneEffect) {
    // Ticks that ended early do not come here, so the rotation goes on where it stopped.
    rotation = rotation >= 7 ? 0 : rotation + 1;
    only = kRotation[rotation];
  }
  auto plays = [only](Effect e) { return only == kAllEffects || only == e; };
  if (plays(kConstant)) {
    // The sign becomes a direction and the size stays positive: 8000 from the tyres with a jolt of
    // -10000 plays 2000 at 90.
    const float force = std::clamp(lateral, -9000.0f, 9000.0f) + sideJolt;
    controller.SetDirectionalForce(Round(std::min(std::fabs(force), kMaxForce)), force < 0.0f ? 90 : 270);
  }
  if (plays(kSpring)) {
    const float offset = std::clamp(spring + sideJolt, -kMaxForce, kMaxForce);
    controller.SetSpring(Round(offset), Round(k * 7500.0f), Round(k * 7500.0f));
  }
  // Heaviest at a standstill: 8000 there, 4000 at a speed of 7.5, nothing from 15 on.
  if (plays(kDamper)) controller.SetDamper(Round((1.0f - std::min(1.0f, v * 0.06666667f)) * 8000.0f));
  if (plays(kRumble) && !controller.IsForcePaused()) {
    int rumble = 0;
    // The highest class under any touching wheel wins; with no track or no contact it stays 0.
    if (const TrackServices* track = currentTrackServices)
      for (int i = 0; i < 4; ++i)
        if (car.Wheel(i).contact)
          rumble = std::max(rumble, RumbleClass(SurfaceTypeOf(*track, car.wheelSurfaceIds[i]).dynamics));
    // Grows with front load and speed: mass 1000 with a load of 4905 gives 2000, halved to 1000 at
    // a speed of 10. A mass of 0 gives none.
    const float m = body.mass > 0.0f ? std::min(2000.0f, frontLoad / (body.mass * 4.905f) * 2000.0f) : 0.0f;
    const int magnitude = Round(std::min(1.0f, v * 0.05f) * m);
    switch (rumble) {
      case 0:
        controller.PlayPeriodic(7, 4000, 50);
        break;
      case 1:
        controller.StopPeriodic();
        break;
      case 2:
        controller.PlayPeriodic(5, magnitude, 50);
        break;
      default:
        controller.PlayPeriodic(6, magnitude, 50);
        break;
    }
  }
}

}  // namespace vv
