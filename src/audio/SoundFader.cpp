#include "audio/SoundFader.h"

#include <cmath>
#include <numbers>

namespace vv {

namespace {

// Eased so the sum of a rise and its neighbour's fall stays near full.
float Ease(float h) { return 1.0f - (1.0f - h) * (1.0f - h); }

}  // namespace

float FaderValue(const SoundFader& fader, float v) {
  if (v < fader.x0 || v > fader.x1) return 0.0f;
  if (v < fader.x2) {
    const float width = fader.x2 - fader.x0;
    // A segment without width is a step, not a division by zero.
    if (width <= 0.0f) return fader.gain;
    const float t = (v - fader.x0) / width;
    return fader.gain * Ease((1.0f - std::cos(std::numbers::pi_v<float> * t)) * 0.5f);
  }
  if (v <= fader.x3) return fader.gain;
  const float width = fader.x1 - fader.x3;
  if (width <= 0.0f) return fader.gain;
  const float t = (v - fader.x3) / width;
  return fader.gain * Ease((1.0f + std::cos(std::numbers::pi_v<float> * t)) * 0.5f);
}

void BuildFaderChain(const Vector3* entries, int count, SoundFader* out) {
  for (int i = 0; i < count; ++i) {
    SoundFader& f = out[i];
    f.gain = entries[i].x;
    f.x0 = entries[i].y;
    f.x1 = entries[i].z;
    f.x2 = i > 0 ? entries[i - 1].z : f.x0;
    f.x3 = i + 1 < count ? entries[i + 1].y : f.x1;
  }
}

}  // namespace vv
