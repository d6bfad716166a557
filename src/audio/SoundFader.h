#pragma once

// A cross-fader over one value (RPM or engine load): silent outside
// [x0, x1], rising over [x0, x2], full over [x2, x3], falling over [x3, x1].
// Chains of them hand a sound over from one loop to the next.

#include "core/Vector3.h"

namespace vv {

struct SoundFader {
  float gain = 0.0f;
  float x0 = 0.0f;
  float x1 = 0.0f;
  float x2 = 0.0f;
  float x3 = 0.0f;
};

float FaderValue(const SoundFader& fader, float v);

// Builds `count` faders from {gain, start, end} entries: each rises over
// the previous one's fall, so neighbours cross-fade over [start i+1, end i].
void BuildFaderChain(const Vector3* entries, int count, SoundFader* out);

}  // namespace vv
