#pragma once

// The dynamic objects' effects on the program's particle system (none: no
// particles, though an explosion still sounds and pushes): explosions,
// glass shards, debris and smoke of breaking objects, fire on burning ones
// and the sparks or dust of their impacts.

#include "world/ObjectEffects.h"

namespace vv {

class WorldObjectEffects : public ObjectEffects {
 public:
  void EmitBlast(const Vector3& centre, float strength, float radius, bool applyPhysics) override;
  // The pane bursts from its centre (the body's position) at `velocity`,
  // from rest.
  void EmitGlass(const Matrix4& matrix, const BoxShape& box, const Vector3& velocity) override;
  void EmitObjectDebris(const Matrix4& matrix, const Vector3& centre, const Vector3& velocity, int block,
                        const BoxShape& box) override;
  void EmitSmokeTrail(const Vector3& position, float sizeScale, float alphaScale) override;
  void EmitObjectFire(const Matrix4& matrix, const BoxShape& box, float amount) override;
  void EmitObjectImpact(const ImpactEvent& impact) override;
};

}  // namespace vv
