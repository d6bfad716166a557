#pragma once

#include <cstdint>
#include <vector>

#include "platform/SampleImage.h"

namespace vv::test {

// An Ogg Vorbis image of the sound, encoded at the quality (0-1).
std::vector<uint8_t> EncodeOggVorbis(const platform::PcmSound& sound, float quality);

}  // namespace vv::test
