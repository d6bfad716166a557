/*
 * Forwards the effects of dynamic objects to the free functions of the same names, and glass to
 * the car emitter. Debris, smoke, fire and impacts look the particle system up on every call and
 * do nothing while there is none.
 */
#include "world/WorldObjectEffects.h"

#include "physics/BodyShape.h"
#include "physics/CarContact.h"
#include "physics/RigidBody.h"
#include "world/Blast.h"
#include "world/CarParticleEmitter.h"
#include "world/ObjectParticles.h"
#include "world/ParticleSystem.h"

namespace vv {

void WorldObjectEffects::EmitBlast(const Vector3& centre, float strength, float radius, bool applyPhysics) {
  // The `vv::` is needed: inside the class the bare name finds this method, which would call
  // itself without end.
  vv::EmitBlast(centre, strength, radius, applyPhysics);
}

void WorldObjectEffects::EmitGlass(const Matrix4& matrix, const BoxShape& box, const Vector3& velocity) {
  GlassPane pane;
  pane.carWindow = false;
  pane.box = box;
  pane.matrix = matrix;
  pane.impactPoint = matrix.Translation();
  pane.pushRadius = 1.0f;
  pane.impactVelocity = velocity;
  CarParticleEmitter().EmitPane(pane);
}

void WorldObjectEffects::EmitObjectDebris(const Matrix4& matrix, const Vector3& centre, const Vector3& velocity,
                                          int block, const BoxShape& box) {
  // Here a bare name would find only the method, whose parameters lack the system, and would not
  // compile.
  if (ParticleSystem* system = ParticleSystem::Instance())
    vv::EmitObjectDebris(*system, matrix, centre, velocity, block, box);
}

void WorldObjectEffects::EmitSmokeTrail(const Vector3& position, float sizeScale, float alphaScale) {
  if (ParticleSystem* system = ParticleSystem::Instance()) vv::EmitSmokeTrail(*system, position, sizeScale, alphaScale);
}

void WorldObjectEffects::EmitObjectFire(const Matrix4& matrix, const BoxShape& box, float amount) {
  if (ParticleSystem* system = ParticleSystem::Instance()) vv::EmitObjectFire(*system, matrix, box, amount);
}

void WorldObjectEffects::EmitObjectImpact(const ImpactEvent& impact) {
  ParticleSystem* system = ParticleSystem::Instance();
  if (!system) return;
  // An impact without a body, or whose body has no shape, is still emitted, with half extents of
  // zero.
  const Vector3 half = impact.body && impact.body->shape ? impact.body->shape->box.halfExtents : Vector3{};
  vv::EmitObjectImpact(*system, impact.position, impact.strength, impact.tag1, half);
}

}  // namespace vv
