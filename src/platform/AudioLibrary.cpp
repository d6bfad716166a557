/*
 * Holds the rules for sample defaults and PCM stream formats that do not depend on how sound is
 * output. An implementation of the library can apply them to its own samples and stream arguments.
 */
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
  // The negated comparisons also turn away NaN, which fails every ordering test.
  if (!(minimum > 0.0f) || !(maximum >= minimum)) return false;
  minDistance = minimum;
  // The outer max keeps the order when the minimum itself is above 1e9: 2e9 and 3e9 give a maximum
  // of 2e9.
  maxDistance = std::max(minimum, std::min(maximum, 1e9f));
  return true;
}

bool PcmStreamFormat(AudioStreamFillCallback callback, int blockBytes, unsigned mode, int rate, int* channels,
                     int* bits) {
  const bool eight = (mode & kAudio8Bits) != 0, sixteen = (mode & kAudio16Bits) != 0;
  const bool mono = (mode & kAudioMono) != 0, stereo = (mode & kAudioStereo) != 0;
  if (!callback || eight == sixteen || mono == stereo || rate < kAudioMinRate || rate > kAudioMaxRate) return false;
  const int frameBytes = (stereo ? 2 : 1) * (sixteen ? 2 : 1);
  // 16-bit stereo has 4 bytes a frame, so 4096 bytes pass and 4098 do not.
  if (blockBytes <= 0 || blockBytes % frameBytes != 0) return false;
  *channels = stereo ? 2 : 1;
  *bits = sixteen ? 16 : 8;
  return true;
}

}  // namespace vv::platform
