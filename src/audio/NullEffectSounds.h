#pragma once

// Stand-in: the effect sounds' playing (the collision and event sounds);
// the raised requests are counted and cleared, the hold-off advances.

#include <cstdint>

#include "game/GameEffectSounds.h"
#include "world/EffectSounds.h"

namespace vv {

class NullEffectSounds : public GameEffectSounds {
 public:
  void UpdateEffects(int32_t frameMs) override {
    EffectSoundRequest* slots[3] = {&effectSounds.explosion, &effectSounds.glassBreak, &effectSounds.splash};
    for (int k = 0; k < 3; ++k) {
      if (!slots[k]->pending) continue;
      slots[k]->pending = 0;
      ++played[k];
    }
    effectSounds.Advance(frameMs);
  }
  // Explosions, glass breaks and splashes that would have been heard.
  int played[3] = {};
};

}  // namespace vv
