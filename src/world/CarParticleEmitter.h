#pragma once

// The car's particle effects: exhaust smoke, backfire, nitro and jet
// flames, the fire and smoke of a burning car, spray from its wheels and
// body, debris, sparks and streaks of its hits, and glass shards of its
// windows (and of the track's glass objects). Each call is stateless:
// it reads the effect settings and the particle system's views, tests
// visibility before any per-particle work, and copies each particle into
// every view that sees it. Draws come from the presentation generator, so
// what the cameras see never shifts the simulation's sequence.

#include "car/ParticleEmitter.h"
#include "physics/BoxShape.h"

namespace vv {

class ParticleSystem;
struct GlassSettings;
struct TireEffectSettings;

// A pane of glass that breaks: a car window (one pass of the car-window
// shards) or a glass object (two passes). Its box is in the frame of
// `matrix`; shards within `pushRadius` of the impact point take the impact
// velocity's difference from the base and are pushed out from the point.
struct GlassPane {
  bool carWindow = false;
  Vector3 impactVelocity;
  BoxShape box;
  Matrix4 matrix;
  Vector3 impactPoint;
  float pushRadius = 1.0f;
  Vector3 baseVelocity;
};

// Where debris flies from: the body's box, its extents scaled by 0.6 and,
// along x and along z, cut to the half the contact lies in when the
// contact is more than half the scaled extent from the centre.
struct HitSideBox {
  Vector3 centre, extents;
  static HitSideBox Of(const BoxShape& box, const Vector3& contact);
  // A uniform point of the box taken to the world by `pose`.
  Vector3 RandomPoint(const Matrix4& pose) const;
};

// A wheel's chance of throwing a kind of spray from the weighted state
// (car speed, skid across, skid along, combined slip), at most 1; below 0
// the kind is skipped.
float TireSprayChance(const TireEffectSettings& settings, const float state[4]);
// Shards of a pane with these half extents: the block's count, or more for
// a large pane.
int GlassShardCount(const GlassSettings& settings, const Vector3& halfExtents);

class CarParticleEmitter : public ParticleEmitter {
 public:
  // null: the program-wide particle system, looked up on every call (no
  // system, no particles).
  explicit CarParticleEmitter(ParticleSystem* system = nullptr) : system_(system) {}

  void EmitGlass(const Matrix4& body, const Vector3& regionCentre, const Vector3& halfSizes,
                 const Vector3& worldCentre, float pushRadius, const Vector3& velocity) override;
  // The wrecked car's explosion at its body (kind non-zero: push the
  // bodies near it whatever the settings say).
  void EmitBlast(const RigidBody& body, float force, float size, int kind) override;

  void EmitTire(const RigidBody& body, const TireEffectRecord* wheels, int count) override;
  bool ShowsTireEffects(const RigidBody& body) const override;
  void EmitBody(const RigidBody& body, const CarContact& contact, int32_t flags, const VisualLink* link) override;
  void EmitDebris(const RigidBody& body, const CarContact& contact) override;
  void EmitExhaust(const Matrix4& pipe, float spread, const Vector3& velocity, float load) override;
  void EmitBackFire(const Matrix4& pipe, float spread, const Vector3& velocity, int kind) override;
  void EmitJet(const Matrix4& pipe, float spread, float thrust, const Vector3& velocity) override;
  void EmitBurn(const Vector3& firePoint, const Vector3& smokePoint, const Vector3& velocity, float radius,
                float amount) override;

  // One puff of dust where something hit, for strengths of 1 and more.
  void EmitCollisionDust(const Vector3& point, const Vector3& follow, const Vector3& normal, float radius,
                         float strength);
  // Shards of a breaking pane and the glass-break sound (see EffectSounds).
  // A glass object's break: no car window, its box and matrix, its
  // position as the impact point, push radius 1, base velocity 0 and
  // impact velocity (0, 4, 0).
  void EmitPane(const GlassPane& pane);

 private:
  ParticleSystem* System() const;

  ParticleSystem* system_;
};

}  // namespace vv
