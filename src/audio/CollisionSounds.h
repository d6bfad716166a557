#pragma once

// The collision and event sounds as the sound messages reach them: an
// event group played at a place with a gain. Program-wide (RefCounted);
// start-up installs the implementation.

#include "core/RefCounted.h"
#include "core/Vector3.h"

namespace vv {

struct RigidBody;

class CollisionSounds : public RefCounted<CollisionSounds> {
 public:
  virtual ~CollisionSounds() = default;
  virtual void PlayEventGroup(int group, const Vector3& position, float gain) = 0;
  // The car sound set: a car's damage and ejection, and that car sounds
  // exist (the frame plays nothing before).
  virtual void TriggerEvent(int /*group*/, const RigidBody* /*object*/, float /*strength*/) {}
  virtual void SetCarSoundsCreated(bool /*created*/) {}
  // The race frame's first step (see CollisionSoundPlayer).
  virtual void UpdateEffects(float /*ms*/) {}
};

}  // namespace vv
