#pragma once

// What the race needs of the sound system for the world's effect sounds:
// once a frame, the explosion, glass-break and splash requests the effects
// raised (world/EffectSounds.h) are played and cleared, and their hold-off
// advances by the frame's milliseconds. The audio subsystem implements it;
// start-up installs it.

#include <cstdint>

#include "core/RefCounted.h"

namespace vv {

class GameEffectSounds : public RefCounted<GameEffectSounds> {
 public:
  virtual ~GameEffectSounds() = default;
  virtual void UpdateEffects(int32_t frameMs) = 0;
};

}  // namespace vv
