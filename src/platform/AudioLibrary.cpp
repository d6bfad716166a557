#include "platform/AudioLibrary.h"

#include <algorithm>

namespace vv::platform {

void AudioSample::GetDefaults(int* frequency_, int* volume_, int* pan_, int* priority_) const {
  if (frequency_) *frequency_ = frequency;
  if (volume_) *volume_ = volume;
  if (pan_) *pan_ = pan;
  if (priority_) *priority_ = priority;
}

void AudioSample::SetDefaults(int frequency_, int volume_, int pan_, int priority_) {
  if (frequency_ > 0) frequency = frequency_;
  if (volume_ >= 0) volume = std::min(volume_, 255);
  if (pan_ >= 0) pan = std::min(pan_, 255);
  if (priority_ >= 0) priority = std::min(priority_, 255);
}

bool AudioSample::SetMinMaxDistance(float minimum, float maximum) {
  if (!(minimum > 0.0f) || !(maximum >= minimum)) return false;
  minDistance = minimum;
  maxDistance = std::max(minimum, std::min(maximum, 1e9f));
  return true;
}

}  // namespace vv::platform
