#pragma once

// The stunt arena's crowd and announcer: loaded with the collision sounds
// of a stunt event, started at the race start, run every frame by the
// collision sounds' update, cued by the stunt rules' messages. Program-wide
// (RefCounted); start-up installs the implementation.

#include "core/RefCounted.h"

namespace vv {

class SoundSystem;

class ArenaSounds : public RefCounted<ArenaSounds> {
 public:
  virtual ~ArenaSounds() = default;
  // Whether the arena's sounds run in this race.
  virtual bool IsActive() const = 0;
  virtual void PlayCue(int cue) = 0;
  virtual void StopChannels() = 0;
  // How high the listener is above the arena, for the stunt music's
  // volume: 1 near the ground, 0 at 150 m and above.
  virtual float AltitudeFactor() const { return 1.0f; }

  // Registers the arena's samples with the sound system; the arena becomes
  // active until Deactivate.
  virtual void Load(SoundSystem& /*sound*/) {}
  virtual void Deactivate() {}
  virtual void Start() {}
  // The crowd's murmur level (192, or 48 under stunt music) and the
  // listener's height, then the frame.
  virtual void SetBaseLevel(int /*level*/) {}
  virtual void SetListenerHeight(float /*height*/) {}
  virtual void Update(float /*ms*/) {}
  // At the race's end: every arena channel stopped.
  virtual void Stop() {}
};

}  // namespace vv
