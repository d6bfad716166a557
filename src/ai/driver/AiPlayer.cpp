/*
 * Runs the computer driver's states and turns the behaviour's target point into smoothed controls
 * for the car. Drive calls the step of the current state, which writes raw steering, throttle and
 * brake into controlBlock and may change state through LeaveState. FilterControls then clamps and
 * smooths those values, and ComputeControls passes the result to the car along with the gear
 * choice. IsStuck and the timers decide when PlaceOnTrack or the recovery state takes over from
 * normal driving.
 */
#include "ai/driver/AiPlayer.h"

#include <algorithm>
#include <cmath>

#include "ai/trackdata/AiSector.h"
#include "car/Car.h"
#include "core/MersenneTwister.h"
#include "game/GameMessages.h"
#include "physics/PhysicsWorld.h"
#include "world/RaceTrack.h"

namespace vv {

namespace {

// The throttle while the countdown after leaving the route runs.
constexpr float kCountdownThrottle = 0.55f;
constexpr int32_t kOffRouteCountdownMs = 4000;

Vector3 Horizontal(const Vector3& v) { return {v.x, 0.0f, v.z}; }

}  // namespace

AiPlayer::AiPlayer(int32_t playerNumber, int32_t profile, int32_t carClassIndex)
    : Player(playerNumber), profileNumber(profile), carClass(carClassIndex) {
  lanes.ResetSteeringState();
  lanes.ClearLanes();
  colour = profileNumber + 65;
  profileBlock = 0;
  LoadProfiles();
  const AiProfile& p = Profile();
  carIndex = std::max(p.carNum - 1, 0);
  skin = p.skin;
  characterType = p.characterType;
  driverTexture = p.characterSkinId;
  state = kParked;
  kind = kAi;
  behaviour.Init(*this);
}

void AiPlayer::LoadProfiles() {
  // Defaults for what the data may leave out.
  AiProfile& own = profiles[0];
  // Set before the load because LoadAiProfile keeps a block's value for a key or table the data
  // lacks. These defaults go to the own block alone; the other two keep what they had where the
  // data is silent.
  own.catchUpMul = own.handicapMul = 1.0f;
  own.magnetSpeedLimit = 10.0f;
  own.magnetDistanceLimitAhead = own.magnetDistanceLimitBehind = 15.0f;
  own.magnetSpeedRatio = 1.1f;
  own.defaultTurbo = 0.0f;
  for (AiProfile& block : profiles) {
    block.rlMagnetSpeedLimit = 28.0f;
    block.rlMagnetMul = 0.0f;
  }
  // Rows count from 0 while profileNumber counts from 1, so profile 3 loads row 2. A profileNumber
  // of 0 asks for row -1, which LoadAiProfile turns down, leaving the defaults.
  const int numbers[3] = {profileNumber - 1, 7, 8};
  for (int b = 0; b < 3; ++b) LoadAiProfile(profiles[b], numbers[b], carClass);
  // The catch-up may switch blocks during a race, so identity and PID coefficients are copied from
  // the own block; otherwise the steering gains could jump with the switch.
  for (int b = 1; b < 3; ++b) {
    AiProfile& block = profiles[b];
    block.carNum = own.carNum;
    block.skin = own.skin;
    block.characterType = own.characterType;
    block.characterSkinId = own.characterSkinId;
    block.coefP = own.coefP;
    block.coefI = own.coefI;
    block.coefD = own.coefD;
  }
}

float AiPlayer::AheadFactor(int mode) const {
  const AiProfile& p = Profile();
  return mode == CatchUpDriver::kOffTrack  ? p.handicapOffTrack
         : mode == CatchUpDriver::kAirborne ? p.handicapAirborne
                                            : p.handicapRacing;
}

float AiPlayer::BehindFactor(int mode) const {
  const AiProfile& p = Profile();
  return mode == CatchUpDriver::kOffTrack  ? p.catchUpOffTrack
         : mode == CatchUpDriver::kAirborne ? p.catchUpAirborne
                                            : p.catchUpRacing;
}

bool AiPlayer::AnyWheelDown() const {
  if (!car) return false;
  for (int i = 0; i < 4; ++i)
    if (car->Wheel(i).contact) return true;
  return false;
}

float AiPlayer::Speed() const { return car ? car->Body().linearVelocity.Length() : 0.0f; }

Vector3 AiPlayer::Position() const { return car ? car->Body().Position() : Vector3{}; }

// ---- The participant's operations ----

void AiPlayer::Update(int32_t time, int32_t frameMs) {
  lastRaceTime = raceTime = time;
  lastFrameMs = frameMs;
  if (car) car->ApplyControls(frameMs, time);
}

void AiPlayer::UpdateState(PhysicsWorld&, bool) {
  if (!car) return;
  UpdateDistance();
  ChooseJunction();
  UpdateTrackPosition();
  UpdateGhostTimer();
  // A car fallen from its road (off a bridge) goes back onto that road at
  // once, as a player's does, not onto the road it landed by.
  const RaceTrack* track = race.track;
  if (track && track->resetMap && !race.replayPlayback && kind != kRemote &&
      UpdateRoad(*track->resetMap, car->Body().Position()))
    PlaceOnTrack(1);
}

void AiPlayer::UpdateLanes(PhysicsWorld& world, bool) {
  if (!car) return;
  lanes.Update(*this, world);
}

void AiPlayer::StepDriving(PhysicsWorld& world, bool) {
  if (car) Drive(world.stepMs);
}

void AiPlayer::StepControls(PhysicsWorld& world, bool) {
  if (car) ComputeControls(float(world.stepMs) * 0.001f);
}

void AiPlayer::UpdateAfterStep() {
  if (!car) return;
  car->PostStep();
  if (race.replayPlayback) return;
  // A computer driver at a local player's wheel gains nitro as that player.
  const float nitroBefore = nitroAmount;
  CheckBonusesAndInput(lastFrameMs);
  PostDamageChange();
  ReportNitroGain(nitroBefore);
}

void AiPlayer::HandleMessage(const Message& message) {
  if (message.id == msg::kWrecked || message.id == msg::kOut) controlBlock = Controls{};
  Player::HandleMessage(message);
}

// ---- Resets ----

void AiPlayer::ResetAiState(int32_t) {
  controlBlock = Controls{};
  // A driver already starting skips this block and keeps its drawn start delay. ResetDrivingState
  // must come after EndOffRoute, because it clears the countdown that EndOffRoute sets.
  if (state != kStarting) {
    if (state == kOffRoute) EndOffRoute();
    if (state == kRecovery) behaviour.fixedLane = false;
    ResetDrivingState();
    state = kStarting;
    timeInState = 0;
  }
  timeOutOfRaceMs = 0;
  offTrackMs = 0;
  sectorTimer = 0;
  stuckAnchor = Vector3{};
  stuckMs = 0;
  countdown = 0;
  profileBlock = 0;
  damageLevel = 0;
  damageTimer = 0.0f;
  std::fill(std::begin(errorHistory), std::end(errorHistory), 0.0f);
  errorIndex = 0;
  throttleCap = 1.0f;
}

void AiPlayer::ResetDrivingState() {
  throttleCap = 1.0f;
  countdown = 0;
  controlBlock = Controls{};
  // Raw and filtered brake both start at full, so the car is held from the first step instead of
  // waiting for the filter to build up. StepStart leaves the brake alone and StartDriving releases
  // it.
  controlBlock.brake = controlBlock.filteredBrake = 1.0f;
  behaviour.Init(*this);
  // Most drivers react to the start signal at once; some hesitate.
  MersenneTwister& random = MersenneTwister::Program();
  startDelayMs = 0;
  // Half of the 256 possible values give a delay, of 64 to 1087 ms; numbers 2 and 4 get none. The
  // first draw comes before the number test, so it uses up a value for them too.
  if ((random.Next() & 0xFF) < 128 && playerNumber != 2 && playerNumber != 4)
    startDelayMs = 64 + int32_t(random.Next() & 0x3FF);
}

// ---- The driving step ----

void AiPlayer::Drive(int32_t ms) {
  if (retired) return;
  timeInState += ms;
  // Waiting well back behind a standing car for the cars beside it to go
  // by is not being stuck.
  const bool waiting = state == kRacing && lanes.pathStanding && !lanes.passRoom;
  stuckMs = waiting ? 0 : stuckMs + ms;
  countdown = std::max(countdown - ms, 0);
  stepWord = 0;
  switch (state) {
    case kStarting: StepStart(); break;
    case kRacing: StepRace(); break;
    case kAirborne: StepAirborne(); break;
    case kOffRoute: StepOffRoute(); break;
    case kRecovery: StepRecovery(); break;
    case kDerby: StepDerby(); break;
    default: break;
  }
  FilterControls();
  if (outOfRace) timeOutOfRaceMs += ms;
  if (car && wrecked && !outOfRace) {
    outOfRace = true;
    timeOutOfRaceMs = 0;
  }
  if (!derby && timeOutOfRaceMs > 5000) PlaceOnTrack(1);
}

// Exit work of the old state runs before the new one is stored. There is no entry work here: the
// caller does it afterwards, as StepRace does with BeginRecovery.
void AiPlayer::LeaveState(int32_t newState) {
  if (state == kStarting) StartDriving();
  else if (state == kOffRoute) EndOffRoute();
  else if (state == kRecovery) behaviour.fixedLane = false;
  state = newState;
  timeInState = 0;
}

void AiPlayer::StartDriving() {
  stuckMs = 0;
  stuckAnchor = Position();
  controlBlock.throttle = 1.0f;
  controlBlock.brake = 0.0f;
  behaviour.Switch(derby ? AiBehaviour::kDerbyExit : AiBehaviour::kStart);
}

void AiPlayer::EndOffRoute() {
  countdown = kOffRouteCountdownMs;
  behaviour.Switch(AiBehaviour::kFollow);
  behaviour.lane = behaviour.laneTarget = 0.5f;
}

void AiPlayer::BeginRecovery() {
  recoveryPhase = 0;
  const float f = lateralFraction;
  // Near either border the middle lane is chosen, otherwise the far side: 0.1 gives 0.5, 0.3 gives
  // 0.9 and 0.6 gives 0.1.
  recoveryLane = f < 0.2f || f > 0.8f ? 0.5f : f < 0.5f ? 0.9f : 0.1f;
  behaviour.Switch(AiBehaviour::kFollow);
  behaviour.fixedLane = true;
  behaviour.lane = behaviour.laneTarget = recoveryLane;
  AiSector* s = CurrentSector();
  recoverySector = s ? s->next : nullptr;
  // The car backs up first, so its first target lies two sectors behind.
  if (s) targetPoint = s->previous->previous->racingLine;
  controlBlock.reverse = true;
}

bool AiPlayer::IsStuck(int32_t limitMs) {
  const Vector3 p = Position();
  // The call is more than a query: once the car is over 1 unit from the anchor, the anchor moves
  // to it and the time restarts. A car rocking on one spot therefore still counts as stuck.
  if ((p - stuckAnchor).LengthSquared() > 1.0f) {
    stuckMs = 0;
    stuckAnchor = p;
  }
  return stuckMs > limitMs;
}

void AiPlayer::SteerAndControl(bool borders) {
  SteerToTarget(10);
  ControlSpeed();
  CorrectSlide();
  CheckWall();
  if (borders) CheckBorders();
}

void AiPlayer::StepStart() {
  Controls& c = controlBlock;
  const int32_t clock = aiRace.clock;
  if (clock <= -1500) c.throttle *= 0.97f;
  if (car) {
    const Drivetrain& d = car->GetDrivetrain();
    const float reference = d.gearbox.UpShiftSpeed(0);
    if (d.engine.rpm < 1.25f * reference) {
      // A blip now and then; a full one when the engine is far too slow.
      if ((MersenneTwister::Program().Next() & 0xFF) == 0x1F || d.engine.rpm < reference - 1500.0f) c.throttle = 1.0f;
    }
  }
  c.throttle = std::max(c.throttle, 0.1f);
  // Replaces the blips with a ramp over the last 1500 ms: 0 at -1500, 0.5 at -750 and 1 at 0. Past
  // zero the formula would exceed 1, so the next line sets it.
  if (clock >= -1500) c.throttle = 1.0f - float(-clock) * 0.000666667f;
  if (clock >= 0) c.throttle = 1.0f;
  offTrackMs = 0;
  sectorTimer = 0;
  if (aiRace.running && clock > startDelayMs) {
    if (derby) {
      countdown = 0;
      LeaveState(kDerby);
    } else {
      LeaveState(kRacing);
    }
  }
}

void AiPlayer::StepRace() {
  if (CurrentSector()) {
    behaviour.Step(10);
    targetPoint = behaviour.targetPoint;
    SteerAndControl(true);
  }
  if (offTrackMs >= 5000 && PlaceOnTrack(0)) return;
  if (!AnyWheelDown()) {
    LeaveState(kAirborne);
  } else if (!CurrentSector()) {
    LeaveState(kOffRoute);
  } else if (IsStuck(1500) && !PlaceOnTrack(0)) {
    // Reached when the car is stuck and PlaceOnTrack did nothing. LeaveState zeroes timeInState,
    // from which StepRecovery times its backing up.
    LeaveState(kRecovery);
    BeginRecovery();
  }
}

void AiPlayer::StepAirborne() {
  if (CurrentSector()) {
    behaviour.Step(10);
    targetPoint = behaviour.targetPoint;
  }
  Controls& c = controlBlock;
  c.reverse = false;
  c.steer = c.steerCorrection = c.brake = 0.0f;
  c.throttle = 0.8f;
  if ((IsStuck(1500) || timeInState >= 3000) && PlaceOnTrack(0)) {
    LeaveState(kRacing);
    return;
  }
  if (AnyWheelDown()) LeaveState(CurrentSector() ? kRacing : kOffRoute);
}

void AiPlayer::StepOffRoute() {
  if (timeInState > 1500) {
    // Head for the racing line two sectors on from where the route was left.
    if (AiSector* last = LastSector()) {
      offRouteTarget = last->next->next;
      targetPoint = offRouteTarget->racingLine;
    }
  }
  SteerAndControl(false);
  // The countdown's cap starts with EndOffRoute, so while the car is still off the route the same
  // limit is applied here.
  controlBlock.throttle = std::min(controlBlock.throttle, kCountdownThrottle);
  if ((IsStuck(1500) || timeInState >= 5000) && PlaceOnTrack(0)) {
    LeaveState(kRacing);
    return;
  }
  if (!AnyWheelDown()) LeaveState(kAirborne);
  else if (CurrentSector()) LeaveState(kRacing);
}

// Works to a timetable on timeInState: reverse at full throttle up to 1500 ms, full brake with the
// wheel straight up to 2000 ms, then phase 1 drives to the behaviour's target until the car
// reaches recoverySector.
void AiPlayer::StepRecovery() {
  Controls& c = controlBlock;
  if (timeInState > 2000) recoveryPhase = 1;
  if (CurrentSector()) {
    if (recoveryPhase == 1) {
      behaviour.Step(10);
      targetPoint = behaviour.targetPoint;
    }
    if (recoveryPhase == 0 && c.reverse) {
      // Backing up: the nose swings the other way.
      const Vector3 v = Horizontal(targetPoint - Position()).Normalized();
      const Vector3 e = v.Cross(forward);
      // For unit vectors the cross product's length is the sine of the angle between them, and its
      // y gives the side. Times 3, it reaches 1 at a sine of one third, about 19 degrees, and
      // FilterControls clamps anything above.
      c.steer = 3.0f * e.Length() * (e.y < 0.0f ? -1.0f : 1.0f);
      ControlSpeed();
      CorrectSlide();
      CheckWall();
      CheckBorders();
    } else {
      SteerAndControl(true);
    }
    if (recoveryPhase == 0) {
      c.throttle = 1.0f;
      if (timeInState > 1500) {
        c.throttle = c.steer = 0.0f;
        c.brake = 1.0f;
        c.reverse = false;
      }
    }
  }
  if ((IsStuck(3000) || offTrackMs >= 5000) && PlaceOnTrack(0)) {
    LeaveState(kRacing);
    return;
  }
  if (!AnyWheelDown()) LeaveState(kAirborne);
  else if (!CurrentSector()) LeaveState(kOffRoute);
  else if (CurrentSector() == recoverySector) LeaveState(kRacing);
}

void AiPlayer::StepDerby() {
  Controls& c = controlBlock;
  behaviour.Step(10);
  targetPoint = behaviour.targetPoint;
  SteerToTarget(10);
  if (!c.reverse) {
    c.throttle = 1.0f;
    c.brake = 0.0f;
  }
  CorrectSlide();
  CheckWall();
  if (outOfRace) {
    LeaveState(kParked);
    // Drive returns at once from now on, and ComputeControls holds the car in neutral through its
    // outOfRace branch.
    retired = true;
    return;
  }
  Player* first = aiRace.first;
  if (first && first != this && first->car && IsStuck(8000)) {
    const Vector3 toFirst = first->car->Body().Position() - Position();
    // A positive product means the first car faces away from this one. The placement below needs
    // that and a gap of more than 8 units, 64 being its square.
    const bool behind = toFirst.Dot(first->car->Body().transform.Row(2)) > 0.0f;
    if (toFirst.LengthSquared() > 64.0f && behind) PlaceOnTrack(1);
  }
}

void AiPlayer::FilterControls() {
  Controls& c = controlBlock;
  c.steer = std::clamp(c.steer, -1.0f, 1.0f);
  c.throttle = std::clamp(c.throttle, 0.0f, 1.0f);
  c.brake = std::clamp(c.brake, 0.0f, 1.0f);
  if (countdown > 0) c.throttle = std::min(c.throttle, kCountdownThrottle);
  c.steerHistory[c.historyIndex] = c.steer;
  c.historyIndex = (c.historyIndex + 1) % 8;
  float mean = 0.0f;
  for (float s : c.steerHistory) mean += s;
  // From rest, a sudden full lock enters the 8-step mean as 0.125, so the rate is about 0.0113; a
  // difference of 0.55 gives 0.0326 and one of 1 or more the maximum.
  const float m = mean / 8.0f - c.filteredSteer;
  // Small corrections are slow; large ones up to 0.05528 a step.
  const float rate = std::clamp((std::fabs(m) - 0.1f) * 1.1111112f, 0.0f, 1.0f) * 0.04528f + 0.01f;
  c.filteredSteer += std::clamp(m, -rate, rate);
  // New input weighs 0.6 here and 0.75 for the brake, so from zero a full throttle reads 0.6 then
  // 0.84, and a full brake 0.75 then 0.9375.
  c.filteredThrottle = 0.6f * c.throttle + 0.4f * c.filteredThrottle;
  c.filteredBrake = 0.25f * c.filteredBrake + 0.75f * c.brake;
}

void AiPlayer::ComputeControls(float stepSeconds) {
  if (!car) return;
  const Controls& c = controlBlock;
  // The racing line pulls a fast car gently towards itself.
  const AiProfile& p = Profile();
  AiSector* s = CurrentSector() ? CurrentSector() : LastSector();
  if (!derby && s && Speed() > p.rlMagnetSpeedLimit) {
    // Aims a hundredth of a sector ahead; from 0.995 the sum 1.005 wraps to 0.005 of the next
    // sector.
    float u = alongFraction + 0.01f;
    if (u > 1.0f) {
      s = s->next;
      u -= 1.0f;
    }
    const Vector3 v = Horizontal(s->InterpolateRacingLine(u) - Position());
    // Multiplying by mass makes the pull the same acceleration for a light or a heavy car. It
    // grows with the square of the distance up to 1 unit: 0.5 units off gives a quarter of
    // rlMagnetMul.
    car->Body().force += v.Normalized() * (car->Body().mass * std::min(v.LengthSquared(), 1.0f) * p.rlMagnetMul);
  }
  CarControls& out = car->controls;
  Gearbox& gearbox = car->GetDrivetrain().gearbox;
  if (outOfRace) {
    out.steering = out.throttle = 0.0f;
    out.handbrake = 0.2f;
    out.brake = car->brakeHold ? 1.0f : 0.2f;
    if (gearbox.requestedGear != Gearbox::kNeutral) gearbox.Shift(Gearbox::kNeutral);
    return;
  }
  out.steering = c.filteredSteer;
  out.throttle = c.filteredThrottle;
  // Relies on the order of State: racing, airborne, off route and recovery lie between these two,
  // so the catch-up's cap leaves the start and the derby alone.
  if (state >= kRacing && state <= kRecovery) out.throttle = std::min(out.throttle, throttleCap);
  out.handbrake = handbrakeRequest ? 1.0f : 0.0f;
  out.nitro = nitroRequest ? 1.0f : 0.0f;
  handbrakeRequest = nitroRequest = false;
  out.brake = (overrideBits & kOverrideBrake) ? 1.0f : c.filteredBrake;
  if (car->brakeHold) out.brake = 1.0f;

  if (overrideBits & kOverrideHold) {
    if (gearbox.requestedGear != Gearbox::kNeutral) gearbox.Shift(Gearbox::kNeutral);
    upshiftBlock = downshiftBlock = 0.0f;
    return;
  }
  upshiftBlock -= stepSeconds;
  downshiftBlock -= stepSeconds;
  if (c.reverse) {
    // The 100 is a speed of 10 squared. Above that the gear stays as it is until the car has
    // slowed, and automatic shifting is off while reversing.
    if (car->Body().linearVelocity.LengthSquared() < 100.0f) {
      gearbox.Shift(Gearbox::kReverse);
      upshiftBlock = downshiftBlock = 0.0f;
    }
  } else {
    ShiftAutomatically(gearbox);
  }
  upshiftBlock = std::max(upshiftBlock, 0.0f);
  downshiftBlock = std::max(downshiftBlock, 0.0f);
}

}  // namespace vv
