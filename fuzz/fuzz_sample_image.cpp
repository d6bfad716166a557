// Loads arbitrary bytes as a sample image, through the WAV and the Ogg
// Vorbis readers (the input is also tried behind each one's magic, so both
// are reached), and checks that what is accepted is whole frames of a
// supported shape and that what is refused is told why.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/SampleImage.h"

namespace {

void Check(const std::optional<vv::platform::PcmSound>& sound) {
  if (!sound) return;
  if (sound->channels != 1 && sound->channels != 2) std::abort();
  if (sound->rate < vv::platform::kMinSampleRate || sound->rate > vv::platform::kMaxSampleRate) std::abort();
  if (sound->Frames() == 0 || sound->Frames() > vv::platform::kMaxSampleFrames) std::abort();
  if (sound->samples.size() % size_t(sound->channels) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto sound = vv::platform::DecodeSampleImage(data, size);
  Check(sound);
  // An image refused has its reason; one accepted has none.
  if (vv::platform::SampleImageProblem(data, size).empty() != sound.has_value()) std::abort();
  std::vector<uint8_t> wav(size + 12);
  std::memcpy(wav.data(), "RIFF\0\0\0\0WAVE", 12);
  const uint32_t riff = uint32_t(size + 4);
  for (int i = 0; i < 4; ++i) wav[4 + size_t(i)] = uint8_t(riff >> (8 * i));
  if (size) std::memcpy(wav.data() + 12, data, size);
  Check(vv::platform::DecodeWav(wav.data(), wav.size()));
  std::vector<uint8_t> ogg(size + 4);
  std::memcpy(ogg.data(), "OggS", 4);
  if (size) std::memcpy(ogg.data() + 4, data, size);
  Check(vv::platform::DecodeOggVorbis(ogg.data(), ogg.size()));
  return 0;
}
