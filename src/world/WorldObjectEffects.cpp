#include "world/WorldObjectEffects.h"

#include "world/Blast.h"

namespace vv {

void WorldObjectEffects::EmitBlast(const Vector3& centre, float strength, float radius, bool applyPhysics) {
  vv::EmitBlast(centre, strength, radius, applyPhysics);
}

}  // namespace vv
