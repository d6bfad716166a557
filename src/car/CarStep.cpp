// A car's side of one physics sub-step: the controls it was given, the
// work before the world step, after it, and once a frame after all
// sub-steps.

#include <algorithm>

#include "car/Car.h"
#include "car/CarRecorders.h"
#include "car/GameRaceState.h"
#include "car/Participant.h"
#include "physics/PhysicsWorld.h"
#include "render/SceneNode.h"

namespace vv {
namespace {

// Kinds of participant whose rules record hears of every sub-step.
bool RulesFollowStep(int32_t kind, bool remoteToo) {
  return kind == kParticipantComputer || kind == kParticipantLocalHuman || (remoteToo && kind == kParticipantRemote);
}

}  // namespace

void Car::ApplyControls(int32_t stepMs, int32_t raceTimeMs) {
  controls.throttle = std::clamp(controls.throttle, 0.0f, 1.0f);
  controls.brake = std::clamp(controls.brake, 0.0f, 1.0f);
  controls.handbrake = std::clamp(controls.handbrake, 0.0f, 1.0f);
  controls.steering = std::clamp(controls.steering, -1.0f, 1.0f);
  controlStepMs = stepMs;
  controlStepSeconds = float(stepMs) * 0.001f;
  clockMs = raceTimeMs;
  controlVelocity = body_.linearVelocity;
  // From now until the next control step the list gathers the body's
  // contacts of every sub-step.
  incoming_.Clear();
}

void Car::SetBrakeInput(float value) { controls.brake = brakeHold ? 1.0f : value; }

void Car::PreStep(PhysicsWorld& world, bool skip) {
  subStepVelocity = body_.linearVelocity;
  if (!skip) {
    if (replay.state != kReplayLive && clockMs >= 0) {
      if (CarRecorders* recorders = CarRecorders::Instance()) {
        const bool recording = replay.state == kReplayRecording;
        recorders->StepCar(*this, recording);
        recorders->StepDriver(*this, recording);
      }
    }
    GameRaceState* game = GameRaceState::Instance();
    if (game && game->RulesKind() == GameRaceState::kRulesStunt) game->StepObjectRecorder(clockMs);
    // A recorded wheel loss comes off when the playback reaches it.
    if (replay.state == kReplayPlaying && participant_->kind != kParticipantRemote && replay.lostWheel >= 0 &&
        replay.lostWheel < 4 && !replay.lostWheelApplied && clockMs >= replay.lostWheelTimeMs) {
      replay.lostWheelApplied = true;
      wheels_[replay.lostWheel].Detach();
    }
    UpdateSeatVelocity();
  }
  stepSeconds = float(world.stepMs) * 0.001f;
  inverseStep = 1000.0f / float(world.stepMs);
  drivetrain_.worldStep = world.stepLength;
  ApplyBodyForces(skip);
  ApplySuspensionForces();
  UpdateBrakes();
  Engine& engine = drivetrain_.engine;
  engine.SetThrottle(controls.throttle);
  engine.PreStep();
  for (WheelObject& w : wheels_) w.PreStep();
}

void Car::SyncVisuals() {
  rootNode_->local = body_.transform;
  rootNode_->world = body_.transform;
  if (rootNode_->gridEntry) MovedNodeList::Add(*rootNode_);
  UpdateSuspension();
  for (WheelObject& w : wheels_) w.Integrate(stepSeconds);
  drivetrain_.PostStep(stepSeconds);
}

void Car::UpdateAcceleration() {
  subStepAcceleration = (body_.linearVelocity - subStepVelocity) * inverseStep;
  UpdateSeatAcceleration(subStepAcceleration);
  CollectRagdollImpacts();
}

void Car::AdvanceClock(PhysicsWorld& world) {
  clockMs += world.stepMs;
  if (track_ && RulesFollowStep(participant_->kind, true))
    if (GameRaceState* game = GameRaceState::Instance())
      game->StepRules(*participant_, *track_, clockMs, world.stepMs);
  UpdateSteeringGeometry();
}

bool Car::BodyHasContacts() const {
  for (const JointNode* node = body_.jointChain; node; node = node->next)
    if (node->joint && node->joint->type == Joint::kContact) return true;
  return false;
}

void Car::UpdateParts() {
  if (participant_->local && replay.state != kReplayPlaying) UpdateResetWatchdog(stepSeconds);
  if (world_) UpdateParts(world_->stepLength);
  if (BodyHasContacts()) lastContactTimeMs = clockMs;
}

void Car::AfterWorldStep(PhysicsWorld& world, bool settling) {
  SyncVisuals();
  subStepAcceleration = (body_.linearVelocity - subStepVelocity) * inverseStep;
  if (settling) {
    UpdateSteeringGeometry();
    return;
  }
  UpdateSeatAcceleration(subStepAcceleration);
  if (track_ && RulesFollowStep(participant_->kind, false))
    if (GameRaceState* game = GameRaceState::Instance())
      game->StepRules(*participant_, *track_, clockMs, world.stepMs);
  clockMs += world.stepMs;
  UpdateSteeringGeometry();
  UpdateSurfaceEffects();
  EmitTireEffects();
  EmitContactEffects();
  UpdateFireAndSmoke();
  UpdateParts();
}

void Car::PostStep() {
  CollectContacts();
  // A control step of no time has no acceleration over it: the last one
  // stands.
  if (controlStepMs > 0) acceleration = (body_.linearVelocity - controlVelocity) * (1.0f / (float(controlStepMs) * 0.001f));
  KeepTireFrames();
  MoveSeat(controlStepSeconds);
  CheckPartsBreakOff();
  ApplyCollisionDamage();
  // The driver sits in the car unless he was thrown (his rag-doll is in the
  // world): filed with the car once, and posed in his seat by the drawn
  // frames. A reset takes a thrown driver out of the world, so from the next
  // frame he is seen in his seat again.
  if (inWorld_ && !driver.InWorld()) SeatDriverInScene();
  damageTurn = boxTurn = false;
}

void Car::KeepTireFrames() {
  // The root's world as the scene update sets it.
  SceneNode& root = *rootNode_;
  if (!(root.flags & kNodeWorldFixed)) {
    if (root.parent)
      Matrix4::MultiplyAffine(root.world, root.local, root.parent->world);
    else
      root.world = root.local;
  }
  for (WheelObject& w : wheels_) {
    const SceneNode& frame = w;
    const MeshNode* tire = w.TireNode();
    const bool hangs = tire && frame.parent == &root && tire->parent == &frame;
    w.KeepFrame(hangs ? &root.world : nullptr);
  }
}

void Car::CountBodyContact(RigidBody* other, void* car) {
  if (!other || other->contactKind < 0 || other->contactKind >= kContactKinds) return;
  ++static_cast<Car*>(car)->contactCounters[other->contactKind];
}

}  // namespace vv
