#pragma once

// The effect sounds the particle effects ask for: one pending request each
// for an explosion, a water splash and breaking glass, and the counter
// that keeps them at least 350 ms apart. The sound system advances the
// counter by each frame's milliseconds (holding it at 350), and plays and
// clears each pending request once a frame.

#include <cstdint>

#include "core/Vector3.h"

namespace vv {

struct EffectSoundRequest {
  uint8_t pending = 0;
  float volume = 0.0f;
  Vector3 position;
};

struct EffectSounds {
  static constexpr int32_t kHoldOffMs = 350;

  EffectSoundRequest explosion;
  EffectSoundRequest splash;
  EffectSoundRequest glassBreak;
  int32_t msSinceRequest = kHoldOffMs;

  // Moves the request to the position and volume; raises it (and starts
  // the hold-off again) only once the hold-off has passed. Whether it rose.
  bool Request(EffectSoundRequest& slot, const Vector3& position, float volume) {
    slot.position = position;
    slot.volume = volume;
    if (msSinceRequest < kHoldOffMs) return false;
    slot.pending = 1;
    msSinceRequest = 0;
    return true;
  }
  // The sound system's frame: the counter advances and stops at the
  // hold-off.
  void Advance(int32_t ms) {
    if (ms > 0) msSinceRequest = msSinceRequest + ms >= kHoldOffMs ? kHoldOffMs : msSinceRequest + ms;
  }
  // Race start: nothing pending, the hold-off passed.
  void Reset() { *this = EffectSounds(); }
};

// The program's requests (plain data, read by the sound system).
inline EffectSounds effectSounds;

}  // namespace vv
