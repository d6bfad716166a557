#pragma once

// What the car asks of the world's particle effects. The world implements
// it; while none is installed the car emits nothing.

#include "core/Vector3.h"

namespace vv {

struct RigidBody;

class ParticleEmitter {
 public:
  virtual ~ParticleEmitter() = default;
  // Glass shards of a car window: the region's centre and half sizes in
  // body coordinates, its centre in the world, the spread and the body's
  // velocity.
  virtual void EmitGlass(const Vector3& regionCentre, const Vector3& halfSizes, const Vector3& worldCentre,
                         float spread, const Vector3& velocity) = 0;
  // The blast of an exploding car at its body.
  virtual void EmitBlast(const RigidBody& body, float force, float size, int kind) = 0;
};

// The installed emitter, or null.
inline ParticleEmitter* currentParticleEmitter = nullptr;

}  // namespace vv
