#pragma once

#include <cstdint>

#include "audio/CollisionSounds.h"
#include "game/GameEffectSounds.h"

namespace vv {

// The race frame's effect sounds are the collision sounds' frame: the
// world's requests, the contacts and events, the arena, the reverb zones
// and the nitro gain.
class CollisionEffectSounds : public GameEffectSounds {
 public:
  void UpdateEffects(int32_t frameMs) override {
    if (CollisionSounds* sounds = CollisionSounds::Instance()) sounds->UpdateEffects(float(frameMs));
  }
};

}  // namespace vv
