#pragma once

// The particle effects the track's dynamic objects start: the blast of an
// exploding object, glass shards, debris and smoke of an object breaking
// apart, the fire of a burning object and the sparks or dust of an impact.
// The manager calls the installed effects; while none is installed, or for
// what an implementation does not override, nothing is emitted.

#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "physics/BoxShape.h"

namespace vv {

struct ImpactEvent;

class ObjectEffects {
 public:
  virtual ~ObjectEffects() = default;
  // An explosion at `centre`; nearby bodies are pushed only with
  // `applyPhysics`.
  virtual void EmitBlast(const Vector3& /*centre*/, float /*strength*/, float /*radius*/, bool /*applyPhysics*/) {}
  // Shards filling a box (in the body's frame `matrix`) with a start
  // velocity.
  virtual void EmitGlass(const Matrix4& /*matrix*/, const BoxShape& /*box*/, const Vector3& /*velocity*/) {}
  // Debris pieces (block 0) or streaks (block 1) of a breaking object.
  virtual void EmitObjectDebris(const Matrix4& /*matrix*/, const Vector3& /*centre*/, const Vector3& /*velocity*/,
                                int /*block*/, const BoxShape& /*box*/) {}
  virtual void EmitSmokeTrail(const Vector3& /*position*/, float /*sizeScale*/, float /*alphaScale*/) {}
  // One fire billboard on a burning object (its world matrix and box).
  virtual void EmitObjectFire(const Matrix4& /*matrix*/, const BoxShape& /*box*/, float /*amount*/) {}
  // Sparks or dust where a body struck the static world.
  virtual void EmitObjectImpact(const ImpactEvent& /*impact*/) {}
};

// The installed effects (start-up installs WorldObjectEffects), or none.
inline ObjectEffects* currentObjectEffects = nullptr;

}  // namespace vv
