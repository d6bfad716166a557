// What a car throws up after each world step: the tire effects of the
// ground under each wheel and of water it dips into, the debris and body
// effects of its hardest contacts, the scraping sound of a sliding body,
// and the smoke and flames at its exhausts and its damaged engine. The
// state these decide (the backfire window, the scraping sound) changes
// whether or not an emitter is installed.

#include <cmath>

#include "car/Car.h"
#include "car/CarPart.h"
#include "car/ParticleEmitter.h"
#include "car/Participant.h"
#include "car/TrackServices.h"
#include "car/TrackSurfaces.h"
#include "physics/CollisionMesh.h"
#include "render/SceneNode.h"

namespace vv {

namespace {

constexpr float kPipeSpread = 0.04f;
constexpr float kExhaustSpeedSquared = 400.0f;  // below 20 m/s the pipes smoke
constexpr int32_t kBackfireWindowMs = 100;
constexpr int32_t kJetEngine = 3;
constexpr uint32_t kRayProbeMask = kRayCollision;
constexpr float kSlidingSpeedSquared = 2.0f;

}  // namespace

void Car::FillTireEffect(int i, int32_t flags, TireEffectRecord& r) const {
  const WheelObject& w = wheels_[i];
  r.flags = flags;
  r.position = w.local.Translation();
  r.normal = w.contactNormal;
  r.radius = w.radius;
  r.lateralSpeed = w.tire.lateralSpeed;
  r.slipSpeed = w.tire.slipSpeed;
  r.combinedSlip = w.tire.combinedSlip;
  r.side = (i == 0 || i == 3) ? -1.0f : 1.0f;
  r.link = &visualLink;
}

void Car::UpdateSurfaceEffects() {
  ParticleEmitter* emitter = currentParticleEmitter;
  const TrackServices* track = currentTrackServices;
  if (!emitter || !track) return;
  const bool water = track->HasWaterPlane();
  TireEffectRecord records[4];
  for (int i = 0; i < 4; ++i) {
    const WheelObject& w = wheels_[i];
    // A wheel that came off has no tire at its hub any more.
    if (w.Detached()) continue;
    int32_t flags = 0;
    if (w.contact) {
      const SurfaceType& ground = SurfaceTypeOf(*track, wheelSurfaceIds[i]);
      flags = RoadEffectFlags(ground.roadEffect1[0]);
      flags |= RoadEffectFlags(ground.roadEffect2[0]);
    }
    if (water && body_.transform.TransformPoint(w.local.Translation()).y - w.radius <= 0.0f) flags |= kTireWater;
    if (flags) FillTireEffect(i, flags, records[i]);
  }
  emitter->EmitTire(body_, records, 4);
}

void Car::ProbeGround() {
  ParticleEmitter* emitter = currentParticleEmitter;
  const TrackServices* track = currentTrackServices;
  const CollisionMesh* mesh = track ? track->GetCollisionMesh() : nullptr;
  // No rays for spray nobody would see (a race nobody draws sees none).
  if (!emitter || !mesh || !emitter->ShowsTireEffects(body_)) return;
  // Down from the top of the body's box to each tire's lowest point: only
  // surfaces made for rays (water) answer.
  const float top = shape_.box.centre.y + shape_.box.halfExtents.y;
  const Vector3 down = body_.transform.Row(1) * -1.0f;
  TireEffectRecord records[4];
  for (int i = 0; i < 4; ++i) {
    const WheelObject& w = wheels_[i];
    if (w.Detached()) continue;
    const Vector3 centre = w.local.Translation();
    RayQuery query;
    query.Init();
    query.maxLength = top - (centre.y - w.radius);
    query.surfaces = track->GetPhysicsSurfaces();
    query.nearest = true;
    query.frontOnly = true;
    if (!(query.maxLength > 0.0f)) continue;
    const Vector3 origin = body_.transform.TransformPoint({centre.x, top, centre.z});
    RayHit hit;
    if (mesh->CastRay(query, origin, down, &hit, kRayProbeMask)) FillTireEffect(i, kTireWater, records[i]);
  }
  emitter->EmitTire(body_, records, 4);
}

void Car::EmitContactEffects() {
  const TrackServices* track = currentTrackServices;
  const bool localHuman = participant_->local && (flags_ & kLocalHuman);
  const CarContact* strongest = nullptr;
  const CarContact* scraping = nullptr;
  float strongestImpulse = 0.0f, scrapingImpulse = 0.0f;
  int32_t scrapingCode = 0;
  bool sliding = false;
  for (const CarContact& c : incoming_) {
    if (c.impulse > strongestImpulse) strongest = &c, strongestImpulse = c.impulse;
    if (!track) continue;
    const SurfaceType& surface = SurfaceTypeOf(*track, c.surface);
    if (surface.bodyEffect1[0] != 0 && c.impulse > scrapingImpulse) {
      scraping = &c, scrapingImpulse = c.impulse;
      scrapingCode = surface.bodyEffect1[0];
    }
    // Another car is no wall to scrape along.
    if (localHuman && surface.sparks && c.relativeVelocity.LengthSquared() > kSlidingSpeedSquared &&
        (!c.other || !(c.other->proxy.category & kCategory)))
      sliding = true;
  }
  if (ParticleEmitter* emitter = currentParticleEmitter) {
    if (strongest) emitter->EmitDebris(body_, *strongest);
    if (scraping && RoadEffectFlags(scrapingCode)) emitter->EmitBody(body_, *scraping, RoadEffectFlags(scrapingCode), &visualLink);
  }
  if (localHuman) surfaceSound.slidingContact = sliding ? surfaceSound.slidingSample : 0;
}

void Car::UpdateFireAndSmoke() {
  const bool nitroFlame = controls.nitro > 0.01f && participant_->nitroAmount > 0.01f;
  // The engine sound flags the backfires it plays; the flames last 100 ms.
  bool request = false;
  if (engineSound.backfire) {
    engineSound.backfire = 0;
    request = !backfiresOff;
  }
  bool backfire = chassisSound.msSinceBackfire < kBackfireWindowMs;
  if (request) {
    backfire = true;
    chassisSound.msSinceBackfire = 0;
  }
  const bool jet = engineSound.engineKind == kJetEngine;
  ParticleEmitter* emitter = currentParticleEmitter;
  if (!emitter) return;

  const Matrix4& pose = body_.transform;
  const Vector3 position = body_.Position();
  if (body_.linearVelocity.LengthSquared() < kExhaustSpeedSquared || backfire || nitroFlame || jet) {
    for (const ExhaustEntry& pipe : exhausts) {
      Matrix4 frame;
      if (pipe.part && pipe.part->state != kPartFree && pipe.part->node) {
        Matrix4 onCar;
        Matrix4::MultiplyAffine(onCar, pipe.frame, pipe.part->node->local);
        Matrix4::MultiplyAffine(frame, onCar, pose);
      } else {
        Matrix4::MultiplyAffine(frame, pipe.secondFrame, pose);
      }
      const Vector3 velocity = body_.linearVelocity + body_.angularVelocity.Cross(frame.Translation() - position);
      if (jet) {
        const float size = (engineSound.jetSize + 0.15f) * (nitroFlame ? 1.25f : 1.0f);
        emitter->EmitJet(frame, kPipeSpread, size, velocity);
        continue;
      }
      emitter->EmitExhaust(frame, kPipeSpread, velocity, engineSound.exhaustStrength);
      if (backfire) emitter->EmitBackFire(frame, kPipeSpread, velocity, 0);
      if (nitroFlame) emitter->EmitBackFire(frame, kPipeSpread, velocity, 1);
    }
  }
  float amount = GetSmokeAmount();
  if (amount > 0.0f) {
    if (engineHealth < 0.75f) amount *= 0.5f;
    emitter->EmitBurn(pose.TransformPoint(engineFirePoint), pose.TransformPoint(engineSmokePoint), body_.linearVelocity,
                      0.3f, amount);
  }
}

}  // namespace vv
