#include "world/WorldObjectEffects.h"

#include "world/Blast.h"
#include "world/CarParticleEmitter.h"

namespace vv {

void WorldObjectEffects::EmitBlast(const Vector3& centre, float strength, float radius, bool applyPhysics) {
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

}  // namespace vv
