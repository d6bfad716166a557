// The driver leaves the car through the windscreen: thrown out by a hard
// crash, launched by the player in the stunt events, or thrown on this
// machine because a peer's car threw him. A replay repeats a throw from the
// car's ejection record, drawing from a generator of its own seeded with
// the record's seed.

#include <algorithm>
#include <cmath>

#include "app/SettingsStore.h"
#include "car/Car.h"
#include "car/GameRaceState.h"
#include "car/Participant.h"
#include "car/PeerSender.h"
#include "core/MersenneTwister.h"
#include "render/SceneContainer.h"

namespace vv {
namespace {

constexpr float kEjectTilt = 0.9424779f;  // radians about the car's x axis

// A jitter of 4 x (0.5 - u / 2^32) for one draw u.
float Jitter(MersenneTwister& mt) { return 4.0f * (0.5f - MersenneTwister::ToUniform(mt.Next())); }
// A factor of 1 + 3 u / 2^32.
float Push(MersenneTwister& mt) { return 1.0f + 3.0f * MersenneTwister::ToUniform(mt.Next()); }

bool RagdollSettingOn() {
  const SettingsStore* settings = SettingsStore::Instance();
  return settings && settings->ragdoll != 0;
}

}  // namespace

// The common placement: out of the world, in the car's group, posed at the
// launch matrix, back in.
static void PlaceDriver(Car& car, const Matrix4& launch, MersenneTwister& draws) {
  Ragdoll& driver = car.driver;
  driver.SetInWorld(false);
  // The seated driver's mesh was filed with the car; the thrown one files
  // itself.
  if (driver.inCar) {
    if (car.Scene() && driver.Node()) car.Scene()->Remove(*driver.Node());
    driver.inCar = false;
  }
  if (driver.GroupId() != car.GroupId()) driver.SetGroupId(car.GroupId());
  driver.PlaceInEjectPose(launch, draws);
  driver.SetInWorld(true);
}

void Car::EjectDriver(float strength) {
  const GameRaceState* game = GameRaceState::Instance();
  if (!((game && game->CrashEjectMode() == 1) || RagdollSettingOn())) return;
  const bool playback = replay.state == kReplayPlaying;
  // A second order to throw a driver who is already out (messages of two
  // frames) changes nothing.
  if (!playback && ejection.driverOut) return;
  EjectionRecord& r = ejection;
  // A replay draws the throw's values from its own generator seeded as
  // the live throw seeded the program's: the program's draws stay those
  // of the live run.
  MersenneTwister replayDraws;
  MersenneTwister& mt = playback ? replayDraws : MersenneTwister::Program();
  if (playback) {
    mt.Seed(r.seed);
  } else {
    r.driverOut = true;
    r.seed = mt.Next();
    mt.Seed(r.seed);
    r.strength = strength;
    r.forward = body_.transform.Row(2);
    r.velocity = body_.linearVelocity;
    Matrix4 tilt;
    Matrix4::RotationX(tilt, kEjectTilt);
    Matrix4::MultiplyAffine(r.launch, tilt, body_.transform);
    r.start = body_.Position() + r.forward * 0.2f + Vector3{0.0f, 0.2f, 0.0f};
    r.launch.SetTranslation(r.start);
  }
  r.carPosition = body_.Position();
  const float s = r.strength;
  const Vector3 f = r.forward, v = r.velocity;
  PlaceDriver(*this, r.launch, mt);
  // The base velocity: the car's, up 5 m/s, a little sideways jitter and the
  // strength along the car.
  const float u1 = MersenneTwister::ToSigned(mt.Next()), u2 = MersenneTwister::ToSigned(mt.Next());
  const Vector3 base{v.x + 0.1f * -u1 + s * f.x, v.y + 5.0f + s * f.y, v.z + 0.1f * -u2 + s * f.z};
  for (int i = 0; i < driver.SegmentCount(); ++i) {
    Vector3 j = base;
    j.x += Jitter(mt);
    j.y += Jitter(mt);
    j.z += Jitter(mt);
    const float push = Push(mt) * kSegmentVelocityFactors[i];
    driver.Segment(i).linearVelocity = j + f * push;
  }
  if (!playback && game && game->GameKind() == GameRaceState::kGameOnlineMultiplayer &&
      game->RulesKind() != GameRaceState::kRulesStunt && participant_->local)
    if (PeerSender* peers = PeerSender::Instance()) {
      EjectionMessage m;
      m.playerIndex = uint8_t(participant_->playerNumber - 1);
      m.clockMs = clockMs;
      Matrix4::ToQuaternion(r.launch, m.rotation);
      m.start = r.start;
      m.velocity = base;
      uint8_t bytes[kEjectionMessageSize];
      EncodeEjectionMessage(m, bytes);
      peers->SendToAll(bytes, sizeof bytes);
    }
  if (services_.audio && driver.SegmentCount() > 0)
    services_.audio->TriggerEvent(participant_->femaleDriver ? kSoundFemaleScream : kSoundMaleScream,
                                  driver.Segment(0), -1.0f);
  BreakWindow(0, true);
}

void Car::LaunchDriver(float a, float b, float c, float d, float e) {
  const bool playback = replay.state == kReplayPlaying;
  MersenneTwister replayDraws;
  MersenneTwister& mt = playback ? replayDraws : MersenneTwister::Program();
  EjectionRecord& r = ejection;
  if (playback) {
    mt.Seed(r.seed);
  } else {
    r.driverOut = true;
    r.angle = e;
    r.seed = mt.Next();
    mt.Seed(r.seed);
    r.forward = body_.transform.Row(2);
    const Vector3 v = body_.linearVelocity;
    Matrix4 tilt;
    Matrix4::RotationX(tilt, kEjectTilt - e);
    Matrix4::MultiplyAffine(r.launch, tilt, body_.transform);
    r.start = r.launch.Translation() + r.forward * 0.5f + Vector3{0.0f, 0.5f, 0.0f};
    r.launch.SetTranslation(r.start);
    // Along the car raised by the angle; the gain goes from c at 0 to d at
    // a right angle.
    Matrix4 raise, turned;
    Matrix4::RotationX(raise, -e);
    Matrix4 rotation = body_.transform;
    rotation.SetTranslation({});
    Matrix4::MultiplyAffine(turned, raise, rotation);
    const float gain = a * (c + e * (d - c) * 0.63661975f);
    r.velocity = turned.Row(2) * (b + v.Length() * gain);
  }
  r.carPosition = body_.Position();
  PlaceDriver(*this, r.launch, mt);
  for (int i = 0; i < driver.SegmentCount(); ++i)
    driver.Segment(i).linearVelocity = r.velocity + r.forward * (Push(mt) * kSegmentVelocityFactors[i]);
  if (services_.audio && driver.SegmentCount() > 0)
    services_.audio->TriggerEvent(participant_->femaleDriver ? kSoundFemaleScream : kSoundMaleScream,
                                  driver.Segment(0), -1.0f);
  BreakWindow(0, true);
}

void Car::EjectDriverRemote(const EjectionMessage& message) { EjectDriverRemote(message, MersenneTwister::Program()); }

void Car::EjectDriverRemote(const EjectionMessage& message, MersenneTwister& mt) {
  // The peer's clock runs a little behind or ahead: carry the driver along
  // for at most a second, so that a bad clock cannot place him far away.
  const float dt = std::clamp(float(int64_t(clockMs) - int64_t(message.clockMs)) * 0.001f, 0.0f, 1.0f);
  Matrix4 launch;
  Matrix4::FromQuaternion(launch, message.rotation);
  launch.SetTranslation(message.start + message.velocity * dt);
  PlaceDriver(*this, launch, mt);
  const Vector3 f = body_.transform.Row(2);
  for (int i = 0; i < driver.SegmentCount(); ++i) {
    Vector3 j = message.velocity;
    j.x += Jitter(mt);
    j.y += Jitter(mt);
    j.z += Jitter(mt);
    driver.Segment(i).linearVelocity = j + f * (Push(mt) * kSegmentVelocityFactors[i]);
  }
  BreakWindow(0, true);
}

void Car::CollectRagdollImpacts() {
  // Once clear of the car he may hit it.
  if (driver.InWorld() && driver.GroupId() != 0 && !driver.OverlapsBody(body_)) driver.SetGroupId(0);
  CarContactList* list = ragdollContacts_.get();
  if (!list) return;
  const GameRaceState* game = GameRaceState::Instance();
  const bool groundEnds = game && game->CrashEjectMode() == 2;
  for (const CarContact& c : *list) {
    strongestRagdollImpact = std::max(strongestRagdollImpact, c.impulse * 0.02f);
    if (groundEnds && !c.other) {
      groundTouch = true;
      break;
    }
  }
  list->Clear();
}

}  // namespace vv
