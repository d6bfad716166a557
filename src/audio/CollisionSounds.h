#pragma once

// The collision and event sounds as the sound messages reach them: an
// event group played at a place with a gain. Program-wide (RefCounted);
// start-up installs the implementation.

#include <cstdint>

#include "core/RefCounted.h"
#include "core/Vector3.h"

namespace vv {

struct RigidBody;
class SoundSystem;

// A contact the physics reports for its sound.
struct ContactSound {
  Vector3 contact;
  Vector3 position;
  float impactSpeed = 0.0f;
  uint16_t typeA = 0;  // 1-based sound types, 0 none
  uint16_t typeB = 0;
};

class CollisionSounds : public RefCounted<CollisionSounds> {
 public:
  virtual ~CollisionSounds() = default;
  virtual void PlayEventGroup(int group, const Vector3& position, float gain) = 0;
  // How long the event group's sound lasts (its first sample, ms); 0 for a
  // group without one.
  virtual int EventGroupLengthMs(int /*group*/) const { return 0; }
  // The car sound set: a car's damage and ejection, and that car sounds
  // exist (the frame plays nothing before).
  virtual void TriggerEvent(int /*group*/, const RigidBody* /*object*/, float /*strength*/) {}
  virtual void SetCarSoundsCreated(bool /*created*/) {}
  // The race frame's first step (see CollisionSoundPlayer).
  virtual void UpdateEffects(float /*ms*/) {}
  // The race's level load, start and unload, and the physics' impacts.
  virtual void Load(SoundSystem& /*sound*/, bool /*stuntEvent*/) {}
  virtual void Reset() {}
  virtual void Free() {}
  virtual void OnContact(const ContactSound& /*contact*/) {}
  // The 1-based type of a name among the loaded types, 0 for none.
  virtual int FindType(const char* /*name*/) const { return 0; }
  // The local players' nitro gain, a slot each (0-3) by player number, and
  // a flying driver's grunt.
  virtual void AssignNitroGainSlot(int /*slot*/, int /*participant*/) {}
  virtual void StartNitroGain(int /*participant*/, int /*ms*/) {}
  virtual void PlayDriverGrunt(bool /*female*/, const Vector3& /*position*/) {}
  // The game's replay flag: a replay plays no nitro gain.
  virtual void SetReplayPlayback(bool /*playing*/) {}
};

}  // namespace vv
