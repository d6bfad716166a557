#pragma once

#include "audio/CollisionSounds.h"

namespace vv {

// Stand-in: the collision and event sound groups.
class NullCollisionSounds : public CollisionSounds {
 public:
  void PlayEventGroup(int, const Vector3&, float) override {}
};

}  // namespace vv
