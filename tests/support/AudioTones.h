#pragma once

// Sounds the audio tests make for themselves.

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/SampleImage.h"

namespace vv::test {

// A sine tone of the amplitude (0-1 of full scale), the same on every side.
inline platform::PcmSound Tone(double hz, double seconds, double amplitude, int channels = 1, int rate = 44100) {
  platform::PcmSound sound{rate, channels, {}};
  const size_t frames = size_t(seconds * rate);
  sound.samples.reserve(frames * size_t(channels));
  for (size_t i = 0; i < frames; ++i) {
    const auto value = int16_t(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * double(i) / rate)));
    for (int c = 0; c < channels; ++c) sound.samples.push_back(value);
  }
  return sound;
}

}  // namespace vv::test
