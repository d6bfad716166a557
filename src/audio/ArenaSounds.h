#pragma once

// The stunt arena's crowd and announcer as the sound messages reach them:
// a numbered cue, and stopping every arena channel. Program-wide
// (RefCounted); start-up installs the implementation.

#include "core/RefCounted.h"

namespace vv {

class ArenaSounds : public RefCounted<ArenaSounds> {
 public:
  virtual ~ArenaSounds() = default;
  // Whether the arena's sounds run in this race.
  virtual bool IsActive() const = 0;
  virtual void PlayCue(int cue) = 0;
  virtual void StopChannels() = 0;
  // How high the listener is above the arena, for the stunt music's volume:
  // 1 near the ground, 0 at 150 m and above.
  virtual float AltitudeFactor() const { return 1.0f; }
};

}  // namespace vv
