// The computer driver's low-level controls: the steering controller towards
// the target point, the counter-steer of slides, the speed for the sectors
// ahead, the border and wall checks, and the choice of alternative routes.

#include <algorithm>
#include <cmath>

#include "ai/driver/AiPlayer.h"
#include "ai/trackdata/AiTrackData.h"
#include "car/Car.h"
#include "core/MathFunctions.h"
#include "core/MersenneTwister.h"
#include "core/SafeFloat.h"

namespace vv {

namespace {

constexpr float kGravity = 9.81f;
// Behind a car in its path a driver keeps this gap (m) and plans its
// braking with this deceleration (m/s/s), well within what its brakes give.
constexpr float kStopShortOfCar = 1.0f;
constexpr float kPathBraking = 0.5f * kGravity;
// Round a standing car: the fastest it creeps (m/s), the deceleration it
// plans with, how much too fast it may be before it brakes rather than
// lifts, and the gap (m) it waits at while it has no room to pass.
constexpr float kCreepSpeed = 2.5f;
constexpr float kCreepBraking = 1.5f;
constexpr float kCreepSlack = 0.5f;
constexpr float kWaitBehindStandingCar = 8.0f;
constexpr float kKmhToMs = 0.2777778f;

Vector3 Horizontal(const Vector3& v) { return {v.x, 0.0f, v.z}; }

// The grip factors of the ground under the wheels that touch it (averaged;
// 1, 1 and 0 with none down): lateral and longitudinal friction and the
// speed-dependent boost.
struct SurfaceGrip {
  float lateral = 1.0f, longitudinal = 1.0f, boost = 0.0f;
};

SurfaceGrip GripUnder(Car& car) {
  SurfaceGrip g{0.0f, 0.0f, 0.0f};
  int down = 0;
  for (int i = 0; i < 4; ++i) {
    const WheelObject& w = car.Wheel(i);
    if (!w.contact || !w.surface) continue;
    g.lateral += w.surface->lateralFriction[0];
    g.longitudinal += w.surface->longitudinalFriction[0];
    g.boost += w.surface->frictionBoost;
    ++down;
  }
  if (down == 0) return SurfaceGrip{};
  const float n = 1.0f / float(down);
  return {g.lateral * n, g.longitudinal * n, g.boost * n};
}

// How hard the opponents hit the car in the last frame: the sum of each
// opponent's impact on it (its share of the contact speed by the
// opponent's crash factor), which the crash bonuses keep per opponent.
float DamageContactSum(const AiPlayer& driver) {
  float sum = 0.0f;
  for (const Player::OpponentContact& contact : driver.opponents) sum += contact.impactByOpponent;
  return sum;
}

}  // namespace

void AiPlayer::SteerToTarget(int32_t dtMs) {
  const AiProfile& p = Profile();
  const float dt = float(dtMs);
  damageTimer -= dt * p.damageRecovery;
  if (damageTimer < 0.0f) {
    damageTimer = 0.0f;
    damageLevel = 0;
  }
  Controls& c = controlBlock;
  if (c.reverse) return;  // the recovery steers itself

  const Vector3& heading = forward;
  Vector3 d = Horizontal(targetPoint - Position()).Normalized();
  const bool passLeft = lanes.leftBlocked && heading.Cross(lanes.leftPass).y > 0.0f;
  const bool passRight = lanes.rightBlocked && heading.Cross(lanes.rightPass).y < 0.0f;
  if (passLeft) {
    d = lanes.leftPass;
    stepWord |= 1;
  }
  if (passRight) {
    d = lanes.rightPass;
    stepWord |= 2;
  }
  if (passLeft && passRight) d = (lanes.leftPass + lanes.rightPass).Normalized();
  const Vector3 e = heading.Cross(d);
  float s = 3.0f * e.Length() * (e.y < 0.0f ? -1.0f : 1.0f);

  const int32_t mode = behaviour.mode;
  float k = 0.1f;
  if (aiRace.rulesTime > 10000 && mode != AiBehaviour::kBlock && mode != AiBehaviour::kBump)
    k = p.avoidance <= 0.5f ? p.avoidance * 0.2f : (p.avoidance - 0.5f) * 10.0f + 0.1f;
  if (lanes.leftBlocked) s += k * lanes.leftPush;
  if (lanes.rightBlocked) s -= k * lanes.rightPush;
  // Close to the leader with a car just ahead: move off its line.
  if (Player* first = aiRace.first; first && std::fabs(first->raceDistance - raceDistance) < 30.0f &&
                                    lanes.nearestAheadFactor > 0.0f)
    s += lanes.leftBlocked ? 2.0f * k + 0.5f : -(2.0f * k + 0.5f);
  if (lanes.closingFactor > 0.0f) s += (s >= 0.0f ? 0.5f : -0.5f) * lanes.closingFactor;

  const int previous = (errorIndex + 15) % 16;
  const float derivative = (s - errorHistory[previous]) / dt;
  const int stored = errorIndex;
  errorHistory[stored] = s;
  errorIndex = (errorIndex + 1) % 16;
  float sum = 0.0f;
  for (float h : errorHistory) sum += h;
  const float integral = dt * sum;

  if (aiRace.rulesTime > 10000 && damageLevel == 0 && mode != AiBehaviour::kBump && Speed() > 20.0f) {
    const float hit = DamageContactSum(*this) * profiles[0].damageReaction;
    const int level = hit > 30.0f ? 4 : hit > 20.0f ? 3 : hit > 10.0f ? 2 : hit > 4.0f ? 1 : 0;
    if (level > 0) {
      damageLevel = level;
      damageTimer = 1000.0f;
    }
  }
  float gainP = p.coefP, gainI = integral, gainD = derivative, error = s;
  if (damageLevel > 0) {
    // A hit car wobbles: first a jolt, then a swerve, then a hard hold.
    const float t = damageTimer;
    auto jolt = [&] {
      gainP = gainI = gainD = 0.0f;
      error = s + 10.0f * std::sin(s);
      errorHistory[stored] = error;
    };
    auto swerve = [&](float e2) {
      gainI = gainD = 0.0f;
      gainP = s;
      error = e2;
      errorHistory[stored] = error;
    };
    if (t > 700.0f) {
      jolt();
    } else if (damageLevel == 4 && t > 0.0f) {
      swerve(s + 10.0f * std::sin(s));
    } else if (damageLevel >= 2 && t > 300.0f) {
      swerve(s > 0.0f ? s + 10.0f : s - 10.0f);
    } else if (damageLevel == 3) {
      gainI = gainD = 0.0f;
      gainP = 1.0f;
    }
  }
  if (derby || mode == AiBehaviour::kBump) {
    c.steer = error;
  } else {
    c.steer = p.coefD * gainD + p.coefI * gainI + gainP * error + c.steerCorrection;
    c.steerCorrection = 0.0f;
  }
}

void AiPlayer::CorrectSlide() {
  Controls& c = controlBlock;
  if (c.reverse || derby || behaviour.mode == AiBehaviour::kBump || !car) return;
  c.steerCorrection = 0.0f;
  const RigidBody& body = car->Body();
  const Vector3& heading = forward;
  const Vector3 front = body.transform.TransformVector({0.0f, 0.0f, car->wheelRestPositions[0].z});
  const Vector3 rear = body.transform.TransformVector({0.0f, 0.0f, car->wheelRestPositions[2].z});
  const Vector3 vFront = body.linearVelocity + body.angularVelocity.Cross(front);
  const Vector3 vRear = body.linearVelocity + body.angularVelocity.Cross(rear);
  const float vf = vFront.Dot(side), uf = vFront.Dot(heading);
  const float vr = vRear.Dot(side), ur = vRear.Dot(heading);
  const AiProfile& p = Profile();
  if (std::fabs(p.neutralSlide * uf) > std::fabs(vf) && std::fabs(p.neutralSlide * ur) > std::fabs(vr)) return;

  float underRange = p.underSteerRange, overRange = p.overSteerRange, spinRange = p.spinOutRange;
  if (profileBlock == 2) {
    // Far behind: the further back, the more of the catch-up block's ranges.
    const float w = float(7 - (racePosition - 1)) / 7.0f;
    const AiProfile& own = profiles[0];
    underRange = (1.0f - w) * p.underSteerRange + w * own.underSteerRange;
    overRange = (1.0f - w) * p.overSteerRange + w * own.overSteerRange;
    spinRange = (1.0f - w) * p.spinOutRange + w * own.spinOutRange;
  }
  float correction;
  if ((vf >= 0.0f) == (vr >= 0.0f)) {
    if (std::fabs(vr) > std::fabs(vf)) {
      correction = (std::fabs(vr) - std::fabs(vf)) / overRange;
      if (vf < 0.0f) correction = -correction;
    } else {
      correction = std::fabs(vf - vr) / underRange;
      if (vf >= 0.0f) correction = -correction;
    }
  } else {
    correction = std::fabs(vf - vr) / spinRange;
    if (vf >= 0.0f) correction = -correction;
  }
  c.steerCorrection = correction;
}

void AiPlayer::ControlSpeed() {
  Controls& c = controlBlock;
  if (c.reverse) return;
  // A car in the driver's own path (one left standing on the grid, or
  // wrecked): it closes no faster than it could stop short of it, while the
  // lanes take it round. Round a standing car it creeps, slowing early, with
  // time left to turn out past it; while others pass beside it, it waits
  // well back, with room left to turn out once they are by.
  if (lanes.pathClosing > 0.0f && !ghostActive) {
    const float stopShort = lanes.pathStanding && !lanes.passRoom ? kWaitBehindStandingCar : kStopShortOfCar;
    const float room = std::max(lanes.pathGap - stopShort, 0.0f);
    const float allowed = lanes.pathStanding ? std::min(kCreepSpeed, std::sqrt(2.0f * kCreepBraking * room))
                                             : std::sqrt(2.0f * kPathBraking * room);
    if (lanes.pathClosing > allowed) {
      // Creeping, a little too fast is only a lifted throttle: braking to a
      // stop drops the gearbox out of gear.
      c.throttle = 0.0f;
      c.brake = lanes.pathStanding && lanes.pathClosing < allowed + kCreepSlack ? 0.0f : 1.0f;
      return;
    }
  }
  AiSector* current = CurrentSector();
  AiTrackData* data = AiTrackData::Instance();
  const float speed = Speed();
  if (!current || !data || !car) {
    c.throttle = 0.7f;
    c.brake = 0.0f;
    return;
  }
  if (speed <= 3.0f) {
    c.throttle = 1.0f;
    c.brake = 0.0f;
    return;
  }
  const AiProfile& p = Profile();
  const bool neutral = profileBlock == 1;
  const float b = neutral ? 0.5f : behaviour.brakingWeight;
  const float cw = neutral ? 0.5f : behaviour.corneringWeight;
  float brakeTime = p.neutralBrakeTime;
  if (b > 0.5f) brakeTime = p.neutralBrakeTime - (p.neutralBrakeTime - p.minBrakeTime) * (b - 0.5f) * 2.0f;
  else if (b < 0.5f) brakeTime = p.neutralBrakeTime + (p.maxBrakeTime - p.neutralBrakeTime) * (0.5f - b) * 2.0f;
  brakeTime = std::max(brakeTime, 0.0f);

  const SurfaceGrip grip = GripUnder(*car);
  const float g1 = std::max(1.0f, grip.lateral), g2 = std::max(1.0f, grip.longitudinal), g3 = std::max(0.0f, grip.boost);
  const float a = 2.0f * (cw - 0.5f) * p.frictionAdjust;
  const RigidBody& body = car->Body();
  const float along = std::fabs(body.linearVelocity.Dot(forward));
  const float lateralLimit =
      (std::min(g3 * along * 0.045871556f, 1.5f) + aiRace.slideFrictionScale * (a + p.slideFrictionScale) * g1) * kGravity;
  const float brakeLimit = ((a + p.brakeFrictionScale) * g2 * aiRace.brakeFrictionScale) * kGravity;

  const float lap = data->lapLength;
  float need = 0.0f;
  AiSector* s = current;
  for (int i = 0; i < 10 && s && along > 0.0f; ++i, s = s->next) {
    float ahead = s->next->distance - lapDistance;
    if (lap > 0.0f) ahead = WrapAlongLap(ahead, lap);
    const float t = ahead / along;
    if (t >= brakeTime) break;
    float vMax = std::sqrt(std::max(s->cornerRadius * lateralLimit, 0.0f));
    if (s->speedLimit > 1.0f) vMax = std::min(vMax, s->speedLimit * kKmhToMs);
    if (vMax < along && brakeLimit > 0.0f) need = std::max(need, (along - vMax) / (t * brakeLimit));
  }
  if (need > 0.2f) {
    c.brake = std::sqrt(need);
    c.throttle = c.brake > 0.75f ? 1.0f - (c.brake - 0.75f) * 2.0f : 1.0f;
  } else {
    c.throttle = 1.0f;
    c.brake = 0.0f;
  }
  if (stepWord != 0) c.throttle *= 0.75f;

  // The rubber band holds a driver back that closes fast on the human it
  // races near; with no human in the race there is nothing to hold it to.
  const AiProfile& own = profiles[0];
  Player* reference = aiRace.reference;
  if (aiRace.rulesTime > 5000 && reference && reference != this && reference->car) {
    const float gap = reference->raceDistance - raceDistance;
    const float theirs = reference->car->Body().linearVelocity.Length();
    if (gap < own.magnetDistanceLimitBehind && gap > -own.magnetDistanceLimitAhead &&
        theirs > own.magnetSpeedLimit && speed / theirs > own.magnetSpeedRatio) {
      c.throttle = 0.0f;
      c.brake = 1.0f;
    }
  }
}

void AiPlayer::CheckBorders() {
  Controls& c = controlBlock;
  AiTrackData* data = AiTrackData::Instance();
  if (c.reverse || !car || !data) return;
  const RigidBody& body = car->Body();
  const Vector3 x = Horizontal(body.Position() + body.linearVelocity * 0.25f + car->acceleration * 0.03125f);
  const AiSector* s = data->FindSector(CurrentSector(), x, 100.0f);
  if (!s) {
    c.brake = 1.0f;
    c.throttle = 0.0f;
    c.steer = 0.0f;
    return;
  }
  const float g = (x - Horizontal(s->left)).Dot(s->leftNormal);
  const float h = (x - Horizontal(s->right)).Dot(s->rightNormal);
  const Vector3& heading = forward;
  if (g < 1.0f && travelDirection.Dot(s->leftNormal) < 0.0f) {
    const float m = 1.0f - g;
    c.steer += (s->next->left - s->left).Dot(heading) >= 0.0f ? m : -m;
  } else if (h < 1.0f && travelDirection.Dot(s->rightNormal) < 0.0f) {
    const float m = 1.0f - h;
    c.steer += (s->next->right - s->right).Dot(heading) < 0.0f ? m : -m;
  }
}

void AiPlayer::CheckWall() {
  Controls& c = controlBlock;
  if (!car) return;
  const Vector3 d = Horizontal(targetPoint - Position()).Normalized();
  const float l = d.Dot(forward);
  if (c.reverse) {
    if (l > 0.766f) {
      c.reverse = false;
    } else {
      c.throttle = 0.3f;
      c.brake = 0.0f;
    }
    return;
  }
  if (l >= 0.5f || Speed() >= 1.3888889f) return;
  if (const AiSector* s = CurrentSector()) {
    // Only with room behind the car to back into.
    const bool leftBehind = forward.Dot(s->leftNormal) > 0.0f;
    const Vector3& n = leftBehind ? s->leftNormal : s->rightNormal;
    const float border = leftBehind ? leftBorderDistance : rightBorderDistance;
    const Matrix4& m = car->Body().transform;
    const Vector3& half = car->collisionFull.halfExtents;
    const float gap = border - std::fabs(n.Dot(m.Row(0))) * half.x - std::fabs(n.Dot(m.Row(2))) * half.z;
    if (gap < 1.5f) return;
  }
  c.reverse = true;
  c.throttle = 0.3f;
  c.brake = 0.0f;
  c.steer = d.Dot(side) > 0.0f ? -1.0f : 1.0f;
}

void AiPlayer::ChooseJunction() {
  AiSector* current = CurrentSector();
  if (!current || current == junctionCheckSector) return;
  junctionCheckSector = current;
  if (current == junctionSector) {
    if (takeJunction) {
      SetSectors(current->twin, current, current->twin);
      takeJunction = false;
    } else {
      junctionSector = nullptr;
    }
  }
  if (takeJunction || !current->route || current->route->index != 0) return;
  const AiProfile& p = Profile();
  // The profile's look-ahead is data: a value no int holds looks no
  // further than 66 sectors (NaN none past the 2).
  const int n = 2 - ClampToInt(std::floor(-0.05f * p.lookAheadMax + 0.5f), -64, 2);
  AiSector* ahead = current;
  for (int i = 0; i < n; ++i) ahead = ahead->next;
  if (!ahead->twin || !ahead->twin->routeEntry || !ahead->twin->route) return;
  junctionSector = ahead;
  takeJunction = false;
  const AiRoute& route = *ahead->twin->route;
  if (route.kind == 2 && !route.IsMostlyVisited()) return;
  const float u = MersenneTwister::Program().NextUniform();
  const float threshold = route.takeThreshold;
  const bool wanted = threshold <= 0.5f ? u * threshold < p.useAltRoute : u * p.useAltRoute > (threshold - 0.5f) * 2.0f;
  if (!wanted) return;
  const float kmh = Speed() * 3.6f;
  if (route.minimumSpeed > 0.0f && kmh < route.minimumSpeed) return;
  if (route.maximumSpeed > 0.0f && kmh > route.maximumSpeed) return;
  if (route.carsOnRoute >= route.maximumCars) return;
  takeJunction = true;
}

}  // namespace vv
