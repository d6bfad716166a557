#pragma once

// Ogg Vorbis images of PCM sound through libvorbisenc: the demo music is
// written with it, and tests make their own images with it. The same sound
// gives the same bytes on every run.

#include <cstdint>
#include <vector>

#include "platform/SampleImage.h"

namespace vv::demo {

// An Ogg Vorbis image of the sound at the quality (-0.1 lowest to 1), or
// nothing when the encoder refuses the format.
std::vector<uint8_t> EncodeOggVorbis(const platform::PcmSound& sound, float quality);

}  // namespace vv::demo
