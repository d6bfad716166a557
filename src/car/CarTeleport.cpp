// Putting a car down at a given place: dropped onto the ground under its
// wheels, settled on its springs by a hundred steps of its own, and set
// rolling at the given speed.

#include <algorithm>
#include <cmath>

#include "car/Car.h"
#include "car/CarCameras.h"
#include "car/CarPart.h"
#include "car/GameRaceState.h"
#include "car/Participant.h"
#include "car/PeerSender.h"
#include "car/TrackServices.h"
#include "physics/CollisionMesh.h"
#include "physics/PhysicsWorld.h"

namespace vv {
namespace {

constexpr float kProbeRadius = 0.05f;
constexpr float kDropReach = 15.0f;
constexpr float kBoxMargin = 0.06f;
constexpr int kProbeTriangles = 64;
constexpr int kSettlingSteps = 100;

// How far along `motion` a sphere of the probe's radius first touches the
// track (1 for nothing).
float Sweep(const TrackServices* track, const Segment& motion) {
  const CollisionMesh* mesh = track ? track->GetCollisionMesh() : nullptr;
  if (!mesh) return 1.0f;
  const Vector3 end = motion.start + motion.direction;
  const Vector3 lo{std::min(motion.start.x, end.x), std::min(motion.start.y, end.y), std::min(motion.start.z, end.z)};
  const Vector3 hi{std::max(motion.start.x, end.x), std::max(motion.start.y, end.y), std::max(motion.start.z, end.z)};
  const Vector3 margin{kBoxMargin + kProbeRadius, kBoxMargin + kProbeRadius, kBoxMargin + kProbeRadius};
  const BoxShape box{(lo + hi) * 0.5f, (hi - lo) * 0.5f + margin};
  CollisionTriangle triangles[kProbeTriangles];
  const int count = mesh->CollectTriangles(box, track->GetPhysicsSurfaces(), triangles, kProbeTriangles, kBodyCollision);
  SphereContact hit;
  float fraction = 1.0f;
  if (count > 0) CollisionMesh::SweepSphere(hit, motion, kProbeRadius, fraction, false, triangles, count);
  return fraction;
}

// The world's fixed step as every placement leaves it.
void SetWorldStep(PhysicsWorld& world, float length, float rate) {
  world.stepMs = 10;
  world.stepLength = length;
  world.stepRate = rate;
}

}  // namespace

void Car::Teleport(const Vector3& position, const Matrix4& m, float speed) {
  Participant& participant = *participant_;
  GameRaceState* game = GameRaceState::Instance();
  const TrackServices* track = currentTrackServices;

  // The peers hear that this player's car is being put back.
  if (game && game->GameKind() == GameRaceState::kGameOnlineMultiplayer &&
      participant.kind == kParticipantLocalHuman && game->RulesKind() != GameRaceState::kRulesStunt) {
    if (PeerSender* peers = PeerSender::Instance()) {
      const uint8_t message[3] = {PeerSender::kResetMessage, 1, uint8_t(participant.playerNumber - 1)};
      peers->SendToAll(message, sizeof message);
    }
  }
  // A recording marks the jump; the driver is back in his seat.
  if (replay.state == kReplayRecording) replay.resetMark = true;
  ++replay.teleports;
  driver.SetInWorld(false);

  // Nothing carries over from the car's motion.
  acceleration = {};
  brakeHold = 0;
  controls = {};
  drivetrain_.Reset();
  ClearSeatMotion();
  for (WheelObject& w : wheels_) w.ResetSpin();

  // A metre above the place along the car's up axis.
  Matrix4 pose = m;
  pose.SetTranslation(position + m.Row(1));
  body_.transform = pose;
  Matrix4::ToQuaternion(pose, body_.orientation);
  body_.flags |= kBodyMoved;

  // Dropped until the first wheel stands at its rest extension.
  const Vector3 up = pose.Row(1);
  float nearest = 1.0f;
  int nearestAxle = kFrontAxle;
  for (const WheelObject& w : wheels_) {
    const Vector3 start = pose.TransformPoint({w.hub.x, w.hub.y + kProbeRadius, w.hub.z});
    const float t = Sweep(track, {start, up * -kDropReach});
    if (t < nearest) {
      nearest = t;
      nearestAxle = w.Axle();
    }
  }
  if (nearest < 1.0f) {
    const float drop = nearest * kDropReach - restExtension[nearestAxle];
    body_.SetPosition(body_.Position() - up * (drop - tires_.axle[kFrontAxle].radius));
  }

  // Each wheel finds the ground below it.
  for (int i = 0; i < 4; ++i) {
    WheelObject& w = wheels_[i];
    SuspensionState& s = suspensionStates[i];
    const float reach = s.restLength + (s.maxLength - s.minLength) + 1.0f;
    const Vector3 start = body_.transform.TransformPoint({w.hub.x, w.hub.y + kProbeRadius, w.hub.z});
    const float t = Sweep(track, {start, up * -reach});
    // From the hub down to the ground, less the tire.
    const float length = t < 1.0f ? t * reach - w.radius : s.restLength;
    s.length = std::clamp(length, s.minLength, s.maxLength);
    s.compressionSpeed = 0.0f;
    s.overrun = 0.0f;
    w.local.m[3][1] = w.hub.y - s.length;
    // The skid-mark trail of the wheel ends here once skid marks are built.
  }
  AddWheelContacts();

  // At rest, with the fixed step the settling runs with.
  body_.ClearMotion();
  stepSeconds = 0.01f;
  inverseStep = 100.0f;
  drivetrain_.worldStep = 0.01f;
  PhysicsWorld* world = world_;
  if (world) {
    SetWorldStep(*world, 0.010000001f, 99.99999f);
    world->UpdateBody(body_);
  }
  for (const auto& part : parts_) part->ResetPose();

  // Settled on the springs by steps of the car alone.
  if (world) {
    for (int step = 0; step < kSettlingSteps; ++step) {
      PreStep(*world, true);
      ComputeForces();
      drivetrain_.Update();
      body_.Integrate(0.01f);
      world->UpdateBody(body_);
      AfterWorldStep(*world, true);
    }
  }

  // At rest again, where the settling left it.
  body_.ClearMotion();
  if (world) world->UpdateBody(body_);
  for (const auto& part : parts_) part->ResetPose();
  for (WheelObject& w : wheels_) {
    // The ground under the wheel stays known.
    const int contact = w.contact;
    const float load = w.normalLoad;
    const TireSurfaceRecord* surface = w.surface;
    const Vector3 normal = w.contactNormal;
    w.ResetSpin();
    w.contact = contact;
    w.normalLoad = load;
    w.surface = surface;
    w.contactNormal = normal;
  }
  drivetrain_.engine.Reset();
  if (world) SetWorldStep(*world, 0.01f, 100.0f);
  if (CarCameras* cameras = CarCameras::Instance()) cameras->ActivateFor(*this);

  // Rolling forward, the gearbox in the gear for the speed.
  if (speed > 0.0f) {
    body_.linearVelocity = body_.transform.Row(2) * speed;
    Gearbox& gearbox = drivetrain_.gearbox;
    if (gearbox.numGears > 0 && !gearbox.automatic) {
      gearbox.automatic = true;
      if (gearbox.currentGear == Gearbox::kNeutral && gearbox.shiftState == Gearbox::kIdle) {
        gearbox.requestedGear = 1;
        gearbox.SetGear(1);
      }
    }
    drivetrain_.MatchSpeed(speed);
    // The hood and trunk swing from the same motion, with no jolt.
    for (CarHingedPart* part : {hood, trunk})
      if (part) part->previousVelocity = body_.linearVelocity;
  }
}

}  // namespace vv
