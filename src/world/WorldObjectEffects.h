#pragma once

// The dynamic objects' effects on the program's particle system: the
// explosion of a bursting object and the shards of a glass one.

#include "world/ObjectEffects.h"

namespace vv {

class WorldObjectEffects : public ObjectEffects {
 public:
  void EmitBlast(const Vector3& centre, float strength, float radius, bool applyPhysics) override;
  // The pane bursts from its centre (the body's position) at `velocity`,
  // from rest.
  void EmitGlass(const Matrix4& matrix, const BoxShape& box, const Vector3& velocity) override;
};

}  // namespace vv
