// The race session's sounds: the cars' sound sets started and stopped with
// the race, and the frame's listeners, traffic factor and car sounds.

#include <algorithm>
#include <cmath>

#include "car/Car.h"
#include "car/TrackSurfaces.h"
#include "game/GameCameras.h"
#include "game/GameCarSounds.h"
#include "game/GameEffectSounds.h"
#include "game/GameSound.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "render/CameraNode.h"

namespace vv {

void RaceSession::StartCarSounds() {
  if (gameSound) gameSound->ResetCollisionSounds();
  GameCarSounds* sounds = GameCarSounds::Instance();
  Player* players[kMaxParticipants];
  for (int i = 0, n = CollectParticipants(players); i < n; ++i) {
    Player& p = *players[i];
    if (!p.car || !p.carSound) continue;
    p.carSound->Start();
    // The driver's bodies are heard with his voice when they hit something.
    const int voice = sounds ? sounds->FindSoundType(p.femaleDriver ? "Female" : "Male") : 0;
    for (int s = 0; s < p.car->driver.SegmentCount(); ++s) p.car->driver.Segment(s).impactTag = voice;
  }
}

void RaceSession::StopCarSounds() {
  // Every car, the ones out of a single focus too.
  for (Player* p : participants_)
    if (p->carSound) p->carSound->Stop();
  if (gameSound) gameSound->StopArenaSounds();
}

void RaceSession::FillCarSoundInputs(const Player& p, CarSoundInputs& in) {
  Car& car = *p.car;
  const RigidBody& body = car.Body();
  Drivetrain& drivetrain = car.GetDrivetrain();
  in.position = body.Position();
  in.forward = body.transform.Row(2);
  in.velocity = body.linearVelocity;
  in.engineRPM = drivetrain.engine.rpm;
  in.throttle = car.controls.throttle;
  in.gear = drivetrain.gearbox.currentGear;
  in.engineDamage = 1.0f - car.engineHealth;
  in.airborne = true;
  for (int w = 0; w < 4; ++w) in.airborne &= car.Wheel(w).contact == 0;
  in.nitroInput = car.controls.nitro;
  in.nitroLeft = p.nitroAmount;
  in.nitroCapacity = drivetrain.engine.nitroStorage;
  in.driverEjected = p.driverOut;
  if (car.driver.SegmentCount() > 0) in.driverPosition = car.driver.Segment(0).Position();
  in.scrape = car.surfaceSound.slidingContact != 0 ? 1.0f : 0.0f;
  in.replayPlayback = Player::race.replayPlayback;
  in.angularSpeed = body.angularVelocity.Length();
  // Water stands at height 0 on the tracks that have it.
  const TrackServices* track = currentTrackServices;
  in.waterHeight = track && track->HasWaterPlane() ? in.position.y : 1.0f;
  // How hard the suspension works: the wheels' mean travel speed (m/s).
  in.suspension = 0.0f;
  for (const SuspensionState& s : car.suspensionStates) in.suspension += std::fabs(s.compressionSpeed) * 0.25f;
  for (int w = 0; w < 4; ++w) {
    const WheelObject& wheel = car.Wheel(w);
    WheelSoundInputs& s = in.wheels[w];
    s.contact = wheel.contact != 0;
    const SurfaceType* ground = track && s.contact ? &SurfaceTypeOf(*track, car.wheelSurfaceIds[w]) : nullptr;
    s.surface = ground ? ground->rollingSound : 0;
    // The ground's sound number is its impulse type too: crossing from one
    // ground to another clicks by their hardness.
    s.impulseType = s.surface;
    s.material = s.contact ? car.wheelSurfaceIds[w] : -1;
    s.load = wheel.normalLoad;
    // In m/s: the slip along and across the tread, and the rolling speed.
    s.slip = wheel.tire.slipSpeed;
    s.side = wheel.tire.lateralSpeed;
    s.speed = std::fabs(wheel.spin * wheel.radius);
  }
}

void RaceSession::UpdateSounds(int count, CameraNode* const* cameras, int32_t frameMs) {
  // The game's replay flag first: a replay plays no nitro gain.
  if (gameSound) gameSound->SetReplayPlayback(Player::race.replayPlayback);
  if (GameEffectSounds* effects = GameEffectSounds::Instance()) effects->UpdateEffects(frameMs);
  const bool replay = Player::race.replayPlayback;
  CameraNode* first = count > 0 && cameras ? cameras[0] : nullptr;

  // The first view's car while its player's cameras show it and the
  // driver sits in it; else the first camera.
  Player* focus = nullptr;
  if (!replay) {
    focus = viewLayout.viewports[0].owner ? viewLayout.viewports[0].owner : GetViewParticipant(0);
    const GameCameras* views = GameCameras::Instance();
    if (focus && (!focus->car || focus->driverOut || (views && views->AutomaticDirectorShown(0)))) focus = nullptr;
  }
  Vector3 listener;
  if (focus) {
    const RigidBody& body = focus->car->Body();
    listener = body.Position();
    if (gameSound && count == 1) gameSound->SetListener(body.linearVelocity, listener, body.transform);
  } else if (first) {
    listener = first->world.Translation();
    if (gameSound && count == 1) gameSound->SetListener(first->velocity, listener, first->world);
  }
  // A split screen hears at every view's camera.
  if (gameSound && count > 1 && cameras) {
    Vector3 positions[4];
    const int n = std::min(count, 4);
    for (int i = 0; i < n; ++i) positions[i] = cameras[i] ? cameras[i]->world.Translation() : Vector3{};
    gameSound->SetListeners(positions, n);
  }

  // The crowd: the other cars near the listener, the local players' own
  // not counted; none during a replay.
  Player* players[kMaxParticipants];
  const int n = CollectParticipants(players);
  Vector3 crowd[kMaxParticipants];
  int crowdCount = 0;
  if (!replay)
    for (int i = 0; i < n; ++i)
      if (players[i]->car && players[i]->kind != Player::kLocal) crowd[crowdCount++] = players[i]->car->Body().Position();
  const float factor = RaceCarSound::TrafficFactor(listener, crowd, crowdCount);

  // The chassis is heard in full from inside the car (or looking back
  // out of it) and halved while the car is seen whole from outside: the
  // mode the views show the car in, inside winning over outside.
  const GameCameras* views = GameCameras::Instance();
  for (int i = 0; i < n; ++i) {
    Player& p = *players[i];
    if (!p.car || !p.carSound) continue;
    FillCarSoundInputs(p, p.carSound->inputs);
    p.carSound->inputs.trafficFactor = factor;
    int chassisMode = 1;
    for (int v = 0; views && v < count && chassisMode == 1; ++v) chassisMode = views->CarViewMode(v, *p.car);
    p.carSound->inputs.chassisMode = chassisMode;
    p.carSound->Update(float(frameMs));
  }

  // The master volume, the music and the library.
  if (gameSound && !Player::race.soundOff) gameSound->Update();
}

}  // namespace vv
