#pragma once

// The car's particle effects: exhaust smoke, backfire, nitro and jet
// flames, and the fire and smoke of a burning car. Each call is stateless:
// it reads the effect settings and the particle system's views, tests
// visibility before any per-particle work, and copies each particle into
// every view that sees it. Draws come from the presentation generator, so
// what the cameras see never shifts the simulation's sequence.

#include "car/ParticleEmitter.h"

namespace vv {

class ParticleSystem;

class CarParticleEmitter : public ParticleEmitter {
 public:
  // null: the program-wide particle system, looked up on every call (no
  // system, no particles).
  explicit CarParticleEmitter(ParticleSystem* system = nullptr) : system_(system) {}

  // Stand-in: the glass shards and the car blast of the collision effects.
  void EmitGlass(const Vector3&, const Vector3&, const Vector3&, float, const Vector3&) override {}
  // Stand-in: the explosion effects' car blast.
  void EmitBlast(const RigidBody&, float, float, int) override {}

  void EmitExhaust(const Matrix4& pipe, float spread, const Vector3& velocity, float load) override;
  void EmitBackFire(const Matrix4& pipe, float spread, const Vector3& velocity, int kind) override;
  void EmitJet(const Matrix4& pipe, float spread, float thrust, const Vector3& velocity) override;
  void EmitBurn(const Vector3& firePoint, const Vector3& smokePoint, const Vector3& velocity, float radius,
                float amount) override;

 private:
  ParticleSystem* System() const;

  ParticleSystem* system_;
};

}  // namespace vv
