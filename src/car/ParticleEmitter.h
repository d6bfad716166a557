#pragma once

// What the car asks of the world's particle effects. The world implements
// it; while none is installed the car emits nothing. The effects the car
// calls every physics sub-step do nothing unless the world overrides them,
// so a fake need only record what its test looks at.

#include "car/TireEffectRecord.h"
#include "core/Matrix4.h"
#include "core/Vector3.h"

namespace vv {

struct CarContact;
struct RigidBody;

class ParticleEmitter {
 public:
  virtual ~ParticleEmitter() = default;
  // Glass shards of a car window: the body's matrix, the window's centre
  // and half sizes in body coordinates, its centre in the world, the
  // radius about it within which the shards are pushed out, and the body's
  // velocity.
  virtual void EmitGlass(const Matrix4& body, const Vector3& regionCentre, const Vector3& halfSizes,
                         const Vector3& worldCentre, float pushRadius, const Vector3& velocity) = 0;
  // The blast of an exploding car at its body.
  virtual void EmitBlast(const RigidBody& body, float force, float size, int kind) = 0;

  // The tire effects of a car's wheels, one record per wheel in wheel
  // order; a record with no flags throws up nothing.
  virtual void EmitTire(const RigidBody& /*body*/, const TireEffectRecord* /*records*/, int /*count*/) {}
  // Whether EmitTire would show anything of a car with this body now (no
  // view near it: it drops them), so that a car need not look for them.
  virtual bool ShowsTireEffects(const RigidBody& /*body*/) const { return true; }
  // Debris and sparks of the body's hardest contact.
  virtual void EmitDebris(const RigidBody& /*body*/, const CarContact& /*contact*/) {}
  // The surface's effects where the body scrapes it: tire-effect bits.
  virtual void EmitBody(const RigidBody& /*body*/, const CarContact& /*contact*/, int32_t /*flags*/,
                        const VisualLink* /*link*/) {}

  // The pipe arguments below are an exhaust pipe's world matrix (rows: its
  // x, y and z axes, then its position; the gas leaves along -z), spread the
  // half-width of its opening (the car passes 0.04) and velocity the pipe's
  // world velocity.
  // Exhaust smoke for an engine load of nominally 0 to 1.
  virtual void EmitExhaust(const Matrix4& /*pipe*/, float /*spread*/, const Vector3& /*velocity*/, float /*load*/) {}
  // Flames of a backfire (kind 0) or of the nitro (kind 1).
  virtual void EmitBackFire(const Matrix4& /*pipe*/, float /*spread*/, const Vector3& /*velocity*/, int /*kind*/) {}
  // The flame of a jet engine; thrust is taken in 0..1.
  virtual void EmitJet(const Matrix4& /*pipe*/, float /*spread*/, float /*thrust*/, const Vector3& /*velocity*/) {}
  // Smoke and, above a threshold, fire of a burning car at two world
  // points, for a burn amount of 0 to 1.
  virtual void EmitBurn(const Vector3& /*firePoint*/, const Vector3& /*smokePoint*/, const Vector3& /*velocity*/, float /*radius*/,
                        float /*amount*/) {}
};

// The installed emitter, or null.
inline ParticleEmitter* currentParticleEmitter = nullptr;

}  // namespace vv
