#pragma once

// The dynamic objects' effects on the program's particle system: the
// explosion of a bursting object.

#include "world/ObjectEffects.h"

namespace vv {

class WorldObjectEffects : public ObjectEffects {
 public:
  void EmitBlast(const Vector3& centre, float strength, float radius, bool applyPhysics) override;
};

}  // namespace vv
