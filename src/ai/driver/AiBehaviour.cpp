/*
 * Turns the driver's place among the track sectors and cars into a target point, a wanted lane and
 * weights for cornering and braking. Step runs the timers, hands over to the current mode, then
 * eases the weights towards their targets. The race modes look along the sectors for a spot, let
 * the lanes pick a fraction there and steer by a lane that follows slowly. The derby modes put an
 * aim point on a car or in open space, and all but the ram bend it round the other cars. Init must
 * come first, since the rest use owner without a test.
 */
#include "ai/driver/AiBehaviour.h"

#include <algorithm>
#include <cmath>

#include "ai/driver/AiPlayer.h"
#include "ai/trackdata/AiTrackData.h"
#include "car/Car.h"
#include "core/CatmullRomSpline.h"
#include "core/MersenneTwister.h"

namespace vv {

namespace {

// One radius serves two tests: it lets a sharp corner narrow the view in LookAhead, and it keeps
// nitro off when such a corner is near.
constexpr float kTightCorner = 80.0f;
constexpr float kShortestLookAhead = 3.0f;

Vector3 Horizontal(const Vector3& v) { return {v.x, 0.0f, v.z}; }
// The ground-plane cross product the funnel is built on.
float Cross(const Vector3& a, const Vector3& b) { return a.z * b.x - a.x * b.z; }
float Draw() { return MersenneTwister::Program().NextUniform(); }
// Moves by at most one step and lands exactly on the target: 0.5 towards 0.8 by 0.005 gives 0.505,
// while 0.798 gives 0.8.
float Towards(float value, float target, float step) { return value + std::clamp(target - value, -step, step); }

// Row 2 of the transform serves as the forward axis. Rolling backwards counts as 0, so that the
// look-ahead distance built on this speed can't shrink below its minimum or turn negative.
float ForwardSpeed(const AiPlayer& p) {
  if (!p.car) return 0.0f;
  const RigidBody& body = p.car->Body();
  return std::max(body.linearVelocity.Dot(body.transform.Row(2)), 0.0f);
}

Vector3 PositionOf(const Player& p) { return p.car ? p.car->Body().Position() : Vector3{}; }

// The race's cars still in it (the derby's list).
template <class Fn>
void ForEachCar(Fn fn) {
  for (Player* p : AiPlayer::aiRace.Participants())
    if (p && p->car && !p->outOfRace) fn(*p);
}

}  // namespace

void AiBehaviour::Init(AiPlayer& player) {
  *this = AiBehaviour{};
  // Set after the reset above, which would otherwise wipe it.
  owner = &player;
}

// Asking for the current mode changes nothing, so its timer keeps running. To restart a mode, call
// EnterMode directly.
void AiBehaviour::Switch(int32_t newMode) {
  if (mode == newMode) return;
  EnterMode(newMode);
  mode = newMode;
}

// Resets the timer and prepares the new mode, but leaves the mode field to the caller. Modes
// without a case here, such as the ram, need just the timer reset.
void AiBehaviour::EnterMode(int32_t newMode) {
  timeInMode = 0;
  switch (newMode) {
    case kStart: EnterStart(); break;
    case kFollow:
      corneringTarget = brakingTarget = 0.5f;
      owner->lanes.blocking = false;
      break;
    case kOvertake: owner->lanes.blocking = false; break;
    case kBlock: owner->lanes.blocking = true; break;
    case kBump: EnterBump(); break;
    case kDerbyAttack: EnterDerbyAttack(); break;
    case kDerbyExit: SetExitPoint(); break;
    default: break;
  }
}

// The timers move before the mode runs, so a mode entered in one step first sees its timer at that
// step's ms, not at 0.
void AiBehaviour::Step(int32_t ms) {
  bumpCooldown = std::max(bumpCooldown - ms, 0);
  timeInMode += ms;
  nitroCooldown = std::max(nitroCooldown - float(ms), 0.0f);
  switch (mode) {
    case kStart: StepStart(); break;
    case kDerbyAttack: StepDerbyAttack(); break;
    case kDerbyRam: StepDerbyRam(); break;
    case kDerbyExit: StepExit(); break;
    case kFollow:
    case kOvertake:
    case kBlock:
    case kBump: StepRace(); break;
    default: break;
  }
  // The race modes set both targets afresh in each step, so the drift doesn't pile up in them but
  // grows by itself. With aggression 1, forty steps of blocking out of tight corners give a drift
  // of 0.1: cornering aims at 0.75 + 0.1 = 0.85 and braking at 0.8 - 0.1 = 0.7.
  const float aggression = owner->Profile().aggression;
  corneringTarget = std::clamp(corneringTarget + aggression * corneringDrift, 0.0f, 1.0f);
  brakingTarget = std::clamp(brakingTarget - aggression * brakingDrift, 0.0f, 1.0f);
  // The weights move by a fixed amount per call, whatever ms is: from 0.5 to 1.0 takes 100 steps.
  // A change of mode therefore shows gradually in the driving.
  corneringWeight = Towards(corneringWeight, corneringTarget, 0.005f);
  brakingWeight = Towards(brakingWeight, brakingTarget, 0.005f);
}

// ---- Race ----

void AiBehaviour::EnterStart() {
  corneringWeight = brakingWeight = corneringTarget = brakingTarget = 0.5f;
  fixedLane = false;
  // The mask gives 0 to 1023, so the start phase lasts 2000 to 3023 ms and drivers on the same
  // grid leave it at different times.
  modeDuration = 2000 + int32_t(MersenneTwister::Program().Next() & 0x3FF);
  if (const AiSector* s = owner->CurrentSector()) {
    startTurn = s->turnDirection;
    // The lane starts where the car stands. StepStart doesn't move it, so the car drives straight
    // off instead of cutting across the grid.
    lane = laneTarget = owner->lateralFraction;
  }
}

void AiBehaviour::StepStart() {
  const AiProfile& p = owner->Profile();
  const AiSector* current = owner->CurrentSector();
  if (current) {
    float d = p.lookAheadMin + p.lookAheadModifier * ForwardSpeed(*owner);
    if (fixedLane) d += std::fabs(owner->racingLineOffset);
    d = std::min(d, p.lookAheadMax);
    float width = 0.0f, fraction = 0.0f;
    const AiSector* s = LookAhead(d, width, fraction);
    targetPoint = s->InterpolateLane(fraction, lane);
  } else {
    // Without a sector there is no lane to aim at. The test below then switches to following at
    // once, and FollowTarget leaves this point in place until a sector is known.
    targetPoint = owner->Position() + owner->forward * 10.0f;
  }
  // Off the grid: until the time is up, the first corner turns the other
  // way, or the driver closes on a car ahead in its own lane or finds one
  // standing in its path (one left on the grid): following, it chooses a
  // free lane round that car.
  if (timeInMode >= modeDuration || !current ||
      (current->next->turnDirection != 0 && current->next->turnDirection != startTurn) ||
      owner->lanes.OwnLanesTimeToClose(*owner) < AiAvoidanceLanes::kNoClosing || owner->lanes.pathStanding)
    Switch(kFollow);
}

// The faster the car, the further it looks. With a minimum of 10 and a speed part of 20, following
// gives 30, overtaking 10 + 13.2 = 23.2 and bumping (10 + 6) * 0.7 = 11.2, before the corrections
// below.
float AiBehaviour::LookAheadDistance() const {
  const AiProfile& p = owner->Profile();
  const AiAvoidanceLanes& lanes = owner->lanes;
  const float h = ForwardSpeed(*owner);
  float d;
  if (mode == kOvertake) d = p.lookAheadMin + p.lookAheadModifier * h * 0.66f;
  else if (mode == kBump) d = (p.lookAheadMin + p.lookAheadModifier * h * 0.3f) * 0.7f;
  else d = p.lookAheadMin + p.lookAheadModifier * h;
  // Traffic ahead draws the view in: a factor of 0.5 takes 10% off.
  if (lanes.nearestAheadFactor > 0.0f) d *= 1.0f - lanes.nearestAheadFactor * 0.2f;
  if (fixedLane) d += std::fabs(owner->speedAcross);
  d = std::min({d, p.lookAheadMax, lanes.lookAheadLimit});
  // Applied after the caps, so the profile's minimum wins over a smaller limit from the lanes.
  d = std::max(d, p.lookAheadMin);
  // Round a standing car the driver aims beside its rear, not past it, so
  // that it turns out sharply enough to clear it.
  if (lanes.pathStanding) d = std::clamp(lanes.pathGap, kShortestLookAhead, d);
  // With a standing car the result may fall below the profile's minimum: a gap of 12 against a
  // distance of 40 gives 12, and a gap of 1 gives 3. The clamp needs a distance of at least 3 to
  // work on, which rests on lookAheadMin.
  return d;
}

// Walks forward from the current sector, which must exist, and keeps a left and a right edge of
// view as vectors from the car. The walk ends when the distance is used up or the racing line
// leaves the view, so the driver doesn't aim across the inside of a bend. Returns the sector
// reached, with the fraction along it and the smallest width among the sectors walked through.
AiSector* AiBehaviour::LookAhead(float distance, float& smallestWidth, float& fraction) const {
  AiSector* s = owner->CurrentSector();
  AiSector* junction = owner->takeJunction ? owner->junctionSector : nullptr;
  // A taken junction leads onto its twin's route.
  auto after = [&](AiSector* x) {
    AiSector* n = x->next;
    return junction && n == junction && n->twin ? n->twin : n;
  };
  const Vector3 car = Horizontal(owner->Position());
  const Vector3 v = owner->car ? Horizontal(owner->car->Body().linearVelocity) : Vector3{};
  const AiSector* first = junction && s == junction && s->twin ? s->twin->next : after(s);
  Vector3 left = Horizontal(first->left) - car, right = Horizontal(first->right) - car;
  // Distances are counted from the start of the current sector, so the part already driven is
  // added.
  float remaining = distance + owner->sectorDistance;
  smallestWidth = s->width;
  // The guard ends the walk if sectors of no length would keep it going round for ever.
  for (int guard = 0; remaining > s->length && guard < 10000; ++guard) {
    if (junction && s == junction && s->twin) s = s->twin;
    smallestWidth = std::min(smallestWidth, s->width);
    AiSector* e = after(s);
    const Vector3 r = Horizontal(e->racingLine) - car;
    // Cross is positive when its second vector lies to the right of the first, as with z ahead and
    // x to the right. A negative value here puts the line outside the left edge.
    const bool leftCrossed = Cross(left, r) < 0.0f;
    if (leftCrossed || Cross(r, right) < 0.0f) {
      // The line leaves the funnel: the view ends where the crossed edge
      // meets the racing line in this sector.
      remaining = 0.0f;
      const Vector3 ray = (leftCrossed ? left : right).Normalized();
      const Vector3 a = Horizontal(s->racingLine) - car, segment = Horizontal(e->racingLine) - Horizontal(s->racingLine);
      const float along = segment.Dot(ray), w = segment.LengthSquared();
      // The squared projection equals the squared length when line and edge are parallel. They
      // then have no single crossing, and the view ends at the start of this sector, as it also
      // does when the crossing falls outside the segment.
      if (std::fabs(along * along - w) > 1e-9f) {
        const float denominator = ray.x * segment.z - ray.z * segment.x;
        if (denominator != 0.0f) {
          const float hit = (a.x * segment.z - a.z * segment.x) / denominator;  // along the ray
          const float t = (a.x * ray.z - a.z * ray.x) / denominator;             // along the segment
          if (hit >= 0.0f && hit <= 1.0e6f && t >= 0.0f && t <= 1.0f) remaining = t * std::sqrt(w);
        }
      }
      break;
    }
    const Vector3 p = Horizontal(e->left) - car;
    // An edge only ever moves inwards, and just when the car's velocity points outside the new
    // edge or the sector is a tight turn to that side. Otherwise the view stays wide, and a gentle
    // bend doesn't shorten it. Without a car the velocity is zero, which leaves only the tight
    // turns.
    if (Cross(left, p) > 0.0f && (Cross(p, v) < 0.0f || (s->turnDirection == -1 && s->cornerRadius < kTightCorner))) left = p;
    const Vector3 q = Horizontal(e->right) - car;
    if (Cross(q, right) > 0.0f && (Cross(q, v) > 0.0f || (s->turnDirection == 1 && s->cornerRadius < kTightCorner))) right = q;
    remaining -= s->length;
    s = s->next;
  }
  fraction = s->length > 0.0f ? std::clamp(remaining / s->length, 0.0f, 1.0f) : 0.0f;
  return s;
}

// FollowTarget runs under the mode of the step before, and ChooseMode then reads the same lanes'
// scan. The targets set below already belong to the new mode.
void AiBehaviour::StepRace() {
  FollowTarget();
  ChooseMode();
  DecideNitro();
  const float aggression = owner->Profile().aggression;
  if (const AiSector* s = owner->CurrentSector()) {
    if (mode == kOvertake || mode == kBlock) {
      if (s->cornerMinRadius < 40.0f) {
        corneringTarget = brakingTarget = 0.6f;
      } else if (mode == kBlock) {
        corneringTarget = 0.75f;
        brakingTarget = 0.8f;
      } else {
        corneringTarget = brakingTarget = 1.0f;
      }
      // Grows for as long as the driver overtakes or blocks, and is cleared once it follows again:
      // a long fight makes it corner harder and brake less.
      corneringDrift += aggression * 0.0025f;
      brakingDrift += aggression * 0.0025f;
    } else if (mode == kBump) {
      corneringTarget = brakingTarget = 1.0f;
      corneringDrift += aggression * 0.005f;
      brakingDrift += aggression * 0.005f;
    } else if (mode == kFollow) {
      corneringTarget = brakingTarget = 0.5f;
      corneringDrift = brakingDrift = 0.0f;
    }
  }
  // Eased after the target point was taken, so the new value counts from the next step. At 0.005 a
  // step, half the track's width takes 100 steps, which keeps lane changes smooth.
  if (!fixedLane) lane = Towards(lane, laneTarget, 0.005f);
}

void AiBehaviour::FollowTarget() {
  if (!owner->CurrentSector()) return;
  float width = 0.0f, t = 0.0f;
  const AiSector* s = LookAhead(LookAheadDistance(), width, t);
  auto fractions = [](const AiSector* x) { return Vector3{x->lowerFraction, x->lineFraction, x->upperFraction}; };
  // The vector isn't a position: it carries the lower limit, the line and the upper limit, so that
  // one spline blends all three between this sector and the next without a jump at the border.
  const Vector3 f = CatmullRomPoint(fractions(s->previous), fractions(s), fractions(s->next), fractions(s->next->next), t);
  float lower = f.x, line = f.y, upper = f.z;
  const AiAvoidanceLanes& lanes = owner->lanes;
  if (mode == kOvertake || mode == kBlock) {
    // Off the line by a few car widths, to the outside of the next turn.
    const float k = mode == kOvertake ? 3.0f : 2.0f;
    const float carWidth = owner->car ? 2.0f * owner->car->collisionFull.halfExtents.x : 1.8f;
    // Turns metres into a fraction of the width: overtaking with a 1.8 m wide car on a 12 m track
    // gives 3 * 1.8 / 12 = 0.45. The clamp below brings the line back within the limits.
    const float offset = k * carWidth / std::max(s->width, 0.01f);
    line += owner->CurrentSector()->nextTurn >= 0 ? offset : -offset;
  }
  const bool bumping = mode == kBump && lanes.sideCar != 0;
  // With a car to bump alongside, the whole width is allowed, or the limits could keep the driver
  // from reaching it.
  if (bumping) {
    lower = 0.0f;
    upper = 1.0f;
  }
  // The blend can make the limits meet or cross, and the clamp below needs them in order. Limits
  // of 0.5 and 0.4 become 0.36 and 0.4; an upper limit of -0.1 becomes 0.1, with 0.09 below it.
  if (lower >= upper) {
    if (upper <= 0.0f) upper = 0.1f;
    lower = upper * 0.9f;
  }
  if (!bumping) line = std::clamp(line, lower, upper);
  laneTarget = owner->lanes.ChooseLane(*owner, lower, upper, owner->lateralFraction, line, width);
  // Aims at the eased lane, not at laneTarget, so a new choice of lane doesn't jerk the steering.
  targetPoint = s->InterpolateLane(t, lane);
}

// Later tests override earlier ones: first the current mode may end, then an urge to overtake
// replaces that result unless the driver is bumping, and last a bump replaces either. The draws
// come at the end of their conditions, so random numbers are used up only when all else allows the
// move.
void AiBehaviour::ChooseMode() {
  const AiProfile& p = owner->Profile();
  const AiAvoidanceLanes& lanes = owner->lanes;
  const int32_t clock = AiPlayer::aiRace.clock;
  int32_t next = mode;
  if (mode == kFollow) {
    if (bumpCooldown == 0 && clock > 15000 && lanes.blockUrge > 0.5f && Draw() < p.blockAggression) next = kBlock;
  } else if (mode == kOvertake) {
    if (lanes.overtakeUrge < 0.001f) next = kFollow;
  } else if (mode == kBlock) {
    if (lanes.blockUrge < 0.001f || lanes.leftBlocked || lanes.rightBlocked) next = kFollow;
  } else if (mode == kBump) {
    if (timeInMode > 5000 || (timeInMode > 1500 && lanes.sideCar == 0)) next = kFollow;
  }
  // An overtakeAggression of 0.7 needs an urge above 0.3; the higher the aggression, the smaller
  // the urge that will do.
  if (mode != kBump && 1.0f - p.overtakeAggression < lanes.overtakeUrge) next = kOvertake;
  if (clock > 10000 && owner->Speed() > 10.0f && bumpCooldown == 0 && lanes.sideCar != 0 && owner->CurrentSector() &&
      Draw() < p.bumpAggression)
    next = kBump;
  if (next != mode) {
    EnterMode(next);
    mode = next;
  }
}

void AiBehaviour::EnterBump() {
  AiAvoidanceLanes& lanes = owner->lanes;
  bumpCooldown = 5000;
  lanes.blocking = false;
  // Aims a quarter of the width beyond the car alongside, so that the driver presses into it. A
  // car on the left at 0.6 gives 0.35, one on the right 0.85. The lane is set at once here,
  // without the usual easing.
  lane = lanes.sideCar == -1 ? std::max(lanes.sideCarLane - 0.25f, 0.0f) : std::min(lanes.sideCarLane + 0.25f, 1.0f);
  laneTarget = lane;
  corneringTarget = brakingTarget = 1.0f;
}

// The tests that rule nitro out come first, and chance decides the rest. Once fired, it goes on in
// the next steps without having to win the draw again, until one of the tests fails.
void AiBehaviour::DecideNitro() {
  const bool firedBefore = nitroFired;
  nitroFired = false;
  if (nitroCooldown > 0.0f || !owner->car) return;
  Car& car = *owner->car;
  if (car.controls.brake > 0.0f) return;
  for (int i = 0; i < 4; ++i)
    if (!car.Wheel(i).contact) return;
  const AiTrackData* data = AiTrackData::Instance();
  const float lap = data ? data->lapLength : 0.0f;
  // None on the run to the flag.
  if (owner->raceDistance > 0.9f * float(AiPlayer::aiRace.laps) * lap) return;
  const AiProfile& p = owner->Profile();
  float c;
  if (mode == kFollow) c = 0.0f;
  else if (mode == kOvertake) c = p.nitroUsage * 0.5f;
  else return;
  const AiSector* s = owner->CurrentSector();
  if (!s || owner->Speed() < 28.0f || s->racingDirection.Dot(owner->forward) < 0.0f) return;
  // A supply that doesn't come back is saved for open road: the current sector and those after it,
  // at most ten in all, must be free of tight corners.
  if (!owner->nitroRegenerates) {
    const AiSector* ahead = s;
    for (int i = 0; i < std::min(p.nitroScan, 10); ++i, ahead = ahead->next)
      if (ahead->cornerMinRadius < kTightCorner) return;
  }
  const Engine& engine = car.GetDrivetrain().engine;
  if (engine.rpm > engine.revLimit * 0.5f) c += p.nitroUsage * 0.5f;
  const float u = Draw();
  if (!firedBefore) {
    // With a nitroUsage of 0.4, overtaking at high revs gives 0.2 + 0.2, so a draw above 0.2
    // passes the limit of 0.6. Following at low revs needs a draw above 0.6. A failed draw bars
    // the next try for 5 s; otherwise a try in each step would soon succeed.
    c += u;
    if (c <= 1.0f - p.nitroUsage) {
      nitroCooldown = 5000.0f;
      return;
    }
  }
  owner->nitroRequest = true;
  nitroFired = true;
}

// ---- Derby ----

void AiBehaviour::EnterDerbyAttack() {
  // The radius is the least distance, not the greatest: a slow car needs a target further off to
  // gather speed for the hit.
  targetCar = ChooseDerbyTarget(owner->Speed() >= 20.0f ? 10.0f : 20.0f);
  if (!targetCar) targetCar = RandomTarget();
  modeDuration = 8000;
}

void AiBehaviour::StepDerbyAttack() {
  if (!targetCar) {
    // Step has no case for this mode, so the driver stays in it until Switch is called from
    // outside.
    mode = kNoTarget;
    timeInMode = 0;
    return;
  }
  const AiTrackData* data = AiTrackData::Instance();
  const float limit = data ? data->arenaRadius - 2.0f : 1.0e9f;
  if (timeInMode >= modeDuration || targetCar->outOfRace || PositionOf(*targetCar).Length() > limit) {
    targetCar = ChooseDerbyTarget(owner->Speed() >= 20.0f ? 10.0f : 30.0f);
    if (!targetCar) targetCar = RandomTarget();
    // The timer isn't reset when the target changes, so the new 8 s are added to the time already
    // spent.
    modeDuration = timeInMode + 8000;
    if (!targetCar) {
      mode = kNoTarget;
      timeInMode = 0;
      return;
    }
  }
  if (owner->Speed() < 4.0f) {
    // Too slow to attack: get some room first.
    timeInMode = 0;
    SetExitPoint();
    mode = kDerbyExit;
    return;
  }
  AimAtTarget();
  SteerAroundCars();
  if (owner->Speed() >= 25.0f) {
    if (Player* ram = FindRamTarget()) {
      targetCar = ram;
      mode = kDerbyRam;
      timeInMode = 0;
    }
  }
}

// Drives straight at the aim point without steering round others. There is no time limit: the ram
// ends when the car has slowed below 7, as after a hit, or when the target is out.
void AiBehaviour::StepDerbyRam() {
  if (!targetCar) {
    Switch(kDerbyAttack);
    return;
  }
  AimAtTarget();
  targetPoint = aimPoint;
  if (owner->Speed() < 7.0f || targetCar->outOfRace) {
    EnterMode(kDerbyAttack);
    mode = kDerbyAttack;
  }
}

void AiBehaviour::StepExit() {
  SteerAroundCars();
  const float cruise = owner->Profile().derbyExitCruiseSpeed;
  // The squared distance of 25 means within 5 m of the exit point.
  if (owner->Speed() > cruise || timeInMode > 5000 || (aimPoint - Horizontal(owner->Position())).LengthSquared() < 25.0f) {
    EnterMode(kDerbyAttack);
    mode = kDerbyAttack;
  }
}

void AiBehaviour::SetExitPoint() {
  const AiTrackData* data = AiTrackData::Instance();
  const Vector3 centre = data ? data->arenaCentre : Vector3{};
  const float radius = data ? data->arenaRadius : 0.0f;
  Vector3 sum;
  ForEachCar([&](Player& p) { sum += PositionOf(p); });
  // Only the direction of the summed positions is used. With a radius of 40, a derbyFavourCenter
  // of 0.5 puts the point 20 m from the centre on the opposite side; 1 puts it in the centre.
  sum = Horizontal(sum).Normalized();
  // Away from where the cars crowd.
  aimPoint = Horizontal(centre) - sum * (radius * (1.0f - owner->Profile().derbyFavourCenter));
}

void AiBehaviour::AimAtTarget() {
  if (!targetCar || !targetCar->car) return;
  const Vector3 own = owner->Position(), target = PositionOf(*targetCar);
  const float dist = (target - own).Length();
  // Seconds to aim ahead of the target, rising from 0 at 5 m to 1 at 50 m. At 27.5 m it is 0.5, so
  // a target doing 20 m/s is met 10 m further on.
  const float lead = dist < 5.0f ? 0.0f : dist > 50.0f ? 1.0f : (dist - 5.0f) * 0.022222223f;
  aimPoint = Horizontal(target + targetCar->car->Body().linearVelocity * lead);
  const Vector3& heading = owner->forward;
  // True within about 18 degrees of straight ahead. Multiplying by the distance instead of
  // dividing avoids a division by zero when both cars are at one spot.
  aimed = owner->Profile().nitroUsage > 0.0f && (target - own).Dot(heading) > 0.95f * dist;
  owner->nitroRequest = aimed;
  owner->handbrakeRequest = Horizontal(aimPoint - own).Normalized().Dot(heading) < 0.0f && owner->Speed() > 0.0f;
}

// Adds up pushes from the cars near the way to the aim point and sets the target point 5 m along
// the sum. The car being hunted is left out, or the driver would swerve from its own target. Cars
// out of the race still count, as they can stand in the way.
void AiBehaviour::SteerAroundCars() {
  const Vector3 own = Horizontal(owner->Position());
  Vector3 dir = aimPoint - own;
  float reach = dir.Normalize();
  if (reach < 1.0f) return;
  reach = std::min(reach, 20.0f);
  Vector3 pushes, aways;
  for (Player* p : AiPlayer::aiRace.Participants()) {
    if (!p || p == owner || p == targetCar || !p->car) continue;
    const Vector3 n = own - Horizontal(PositionOf(*p));
    const float length = n.Length();
    // The vector points from the other car to this one, so a dot product of 1 or more means that
    // the other is at least a metre behind.
    if (n.Dot(dir) >= 1.0f || length < 1.0f || length > reach) continue;
    const Vector3 unit = n * (1.0f / length);
    float z = std::max(length - 2.5f, 0.1f);
    if (unit.Dot(dir) <= -0.95f) z *= 0.5f;  // right on the way
    if (unit.Dot(Horizontal(p->car->Body().linearVelocity).Normalized()) >= 0.95f) z *= 0.5f;  // coming at us
    Vector3 side;
    // Of the two directions square to the obstacle, takes the one that leans towards the aim
    // point, so the driver goes round without turning back.
    if (unit.Dot(dir) <= -0.86f)
      side = unit.z * dir.x - unit.x * dir.z > 0.0f ? Vector3{unit.z, 0.0f, -unit.x} : Vector3{-unit.z, 0.0f, unit.x};
    // Fades to nothing at the edge of the reach and is capped at 1 close up. With a reach of 20, a
    // car 12.5 m off gives 1/10 - 1/20 = 0.05; right on the way and coming closer, z drops to 2.5
    // and the weight is 0.35.
    const float w = std::min(1.0f / z - 1.0f / reach, 1.0f);
    pushes += side * w;
    aways += unit * w;
  }
  targetPoint = own + (pushes + aways + dir) * 5.0f;
}

Player* AiBehaviour::FindRamTarget() {
  const AiProfile& profile = owner->Profile();
  const Vector3 own = owner->Position();
  Player* best = nullptr;
  float bestSpeed = 1000.0f, bestDistance = 30.0f;
  for (Player* p : AiPlayer::aiRace.Participants()) {
    if (!p || p == owner || !p->car || p->outOfRace) continue;
    // A local player can be taken by chance wherever it is, before distance or angle is looked at.
    if (p->kind == Player::kLocal && Draw() < profile.derbyTargetPlayer) return p;
    const float speed = p->car->Body().linearVelocity.Length();
    const Vector3 to = PositionOf(*p) - own;
    const float d = to.Dot(owner->forward);
    // A later car must be no faster and no further ahead than the best so far, so the order of the
    // list can decide. The last test keeps to a narrow cone: 20 m ahead, a car may be at most 8 m
    // to the side.
    if (speed <= bestSpeed && d > 2.0f && d <= bestDistance && d >= 2.5f * std::fabs(to.Dot(owner->side))) {
      best = p;
      bestSpeed = speed;
      bestDistance = d;
    }
  }
  return best;
}

Player* AiBehaviour::ChooseDerbyTarget(float radius) {
  const AiProfile& profile = owner->Profile();
  const Vector3 own = owner->Position();
  const Vector3 heading = owner->car ? owner->car->Body().linearVelocity.Normalized() : Vector3{};
  const float ownSpeed = owner->Speed();
  Player* best = nullptr;
  float bestScore = 0.0f;
  for (Player* p : AiPlayer::aiRace.Participants()) {
    if (!p || p == owner || !p->car || p->outOfRace) continue;
    const bool human = p->kind == Player::kLocal;
    if (human && Draw() < profile.derbyTargetPlayer) return p;
    const Vector3 to = PositionOf(*p) - own;
    if (to.Length() <= radius) continue;
    // Favours cars straight ahead that are slower than the driver. One dead ahead and 5 m/s slower
    // scores 0.5, or 0.75 if human; at 10 m/s or more the speed part is full. A score of 0 isn't
    // chosen, so the result can be null and the callers fall back on RandomTarget.
    float score = std::max(0.0f, heading.Dot(to.Normalized())) *
                  std::clamp((ownSpeed - p->car->Body().linearVelocity.Length()) * 0.1f, 0.0f, 1.0f);
    if (human) score *= 1.5f;
    // A bonus for the present target, so that small changes in score don't make the driver waver
    // between two cars.
    if (p == targetCar) score += 0.25f;
    if (score > bestScore) {
      bestScore = score;
      best = p;
    }
  }
  return best;
}

Player* AiBehaviour::RandomTarget() {
  Player* cars[16];
  int count = 0;
  ForEachCar([&](Player& p) {
    if (count < 16) cars[count++] = &p;
  });
  if (count < 2) return nullptr;
  int index = int(MersenneTwister::Program().Next() % uint32_t(count));
  // If the driver draws itself, the next car in the list is taken. This needs at least two cars,
  // which the test above ensures; with one, the index would wrap back to the driver.
  if (cars[index] == owner) index = (index + 1) % count;
  return cars[index];
}

}  // namespace vv
