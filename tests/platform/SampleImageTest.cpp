/*
 * Feeds WAV and Ogg Vorbis bytes held in memory to DecodeSampleImage and checks the rate, channels
 * and samples it returns, or that it returns nothing for an image it cannot use. The inputs are
 * made on the spot by EncodeWav and the demo Vorbis encoder, so no sound files are needed. The
 * spoiled WAV cases each change a fresh copy of one image that is first shown to decode, so a
 * refusal can be put down to that one change.
 */
#include "platform/SampleImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "AudioTones.h"
#include "OggVorbisEncoder.h"
#include "core/LittleEndian.h"

namespace vv::platform {
namespace {

std::optional<PcmSound> Decode(const std::vector<uint8_t>& image) {
  return DecodeSampleImage(image.data(), image.size());
}

TEST(SampleImage, WavOfEachFormatDecodesToItsSamples) {
  PcmSound stereo{22050, 2, {0, 1000, -32768, 32767, 256, -256}};
  auto sixteen = Decode(EncodeWav(stereo, 16));
  ASSERT_TRUE(sixteen);
  EXPECT_EQ(sixteen->rate, 22050);
  EXPECT_EQ(sixteen->channels, 2);
  EXPECT_EQ(sixteen->samples, stereo.samples);

  // 8-bit samples are unsigned around 128 and keep their top byte.
  PcmSound mono{8000, 1, {0, 256, -32768, 32512, -256}};
  // The values are whole multiples of 256, so dropping the low byte loses nothing: 256 is stored
  // as 129, -32768 as 0 and 32512 as 255, and each comes back as it was.
  auto eight = Decode(EncodeWav(mono, 8));
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->channels, 1);
  EXPECT_EQ(eight->samples, mono.samples);
}

TEST(SampleImage, WavSkipsOtherChunksAndAnOddPad) {
  std::vector<uint8_t> image = EncodeWav(PcmSound{44100, 1, {5, -5, 7}}, 16);
  // A "LIST" chunk of odd size with its pad byte before "fmt ".
  const std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  // Offset 12 is just past "RIFF", the size and "WAVE". The chunk declares 3 bytes but takes 4
  // with its pad, so a reader that steps by the declared size alone would look for "fmt " one byte
  // too early.
  image.insert(image.begin() + 12, list.begin(), list.end());
  // The RIFF size counts all bytes after the first 8, so it has to grow with the 12 inserted ones.
  StoreLE32(image.data() + 4, uint32_t(image.size() - 8));
  auto sound = Decode(image);
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->samples, (std::vector<int16_t>{5, -5, 7}));
}

// Offsets of the fields of a plain 44-byte header.
constexpr size_t kRiffSize = 4, kFmtSize = 16, kFormatTag = 20, kChannels = 22, kRate = 24, kBlockAlign = 32,
                 kBits = 34, kDataSize = 40;

TEST(SampleImage, BadImagesDecodeToNothing) {
  const std::vector<uint8_t> good = EncodeWav(test::Tone(440, 0.01, 0.5), 16);
  ASSERT_TRUE(Decode(good));
  const std::pair<const char*, std::function<void(std::vector<uint8_t>&)>> cases[] = {
      {"data chunk past the image", [](auto& b) { StoreLE32(b.data() + kDataSize, 0x7FFFFFF0u); }},
      {"data chunk one byte past", [](auto& b) { StoreLE32(b.data() + kDataSize, LoadLE32(b.data() + kDataSize) + 1); }},
      {"fmt chunk past the image", [](auto& b) { StoreLE32(b.data() + kFmtSize, 0xFFFFFFFFu); }},
      {"fmt chunk too short", [](auto& b) { StoreLE32(b.data() + kFmtSize, 14); }},
      {"riff size past the image", [](auto& b) { StoreLE32(b.data() + kRiffSize, uint32_t(b.size())); }},
      {"riff size below the form", [](auto& b) { StoreLE32(b.data() + kRiffSize, 3); }},
      {"compressed format", [](auto& b) { StoreLE16(b.data() + kFormatTag, 2); }},
      {"no channels", [](auto& b) { StoreLE16(b.data() + kChannels, 0); }},
      {"six channels", [](auto& b) { StoreLE16(b.data() + kChannels, 6); }},
      {"rate 0", [](auto& b) { StoreLE32(b.data() + kRate, 0); }},
      {"24 bits", [](auto& b) { StoreLE16(b.data() + kBits, 24); }},
      {"block size of another format", [](auto& b) { StoreLE16(b.data() + kBlockAlign, 4); }},
      {"no data chunk", [](auto& b) { b[36] = 'x'; }},
      {"empty data", [](auto& b) {
         // The image is also cut to its 44-byte header and the RIFF size set to 44 - 8 = 36, which
         // leaves the empty data chunk as the only thing wrong.
         StoreLE32(b.data() + kDataSize, 0);
         b.resize(44);
         StoreLE32(b.data() + kRiffSize, 36);
       }},
      {"cut in the header", [](auto& b) { b.resize(30); }},
      {"not WAVE", [](auto& b) { b[8] = 'X'; }},
      {"neither RIFF nor Ogg", [](auto& b) { b[0] = 'X'; }},
  };
  for (const auto& [name, spoil] : cases) {
    std::vector<uint8_t> image = good;
    spoil(image);
    EXPECT_FALSE(Decode(image)) << name;
  }
}

TEST(SampleImage, OggVorbisDecodesWholeAndBadStreamsDecodeToNothing) {
  const PcmSound tone = test::Tone(440, 0.5, 0.5, 2, 22050);
  const std::vector<uint8_t> ogg = demo::EncodeOggVorbis(tone, 0.5f);
  auto sound = Decode(ogg);
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->rate, 22050);
  EXPECT_EQ(sound->channels, 2);
  // Vorbis is lossy, so the samples are not compared; the frame count must still match exactly,
  // without padding from the last block.
  EXPECT_EQ(sound->Frames(), tone.Frames());

  EXPECT_FALSE(Decode(std::vector<uint8_t>(ogg.begin(), ogg.begin() + 60))) << "headers cut";
  std::vector<uint8_t> garbage(4096, 0x5A);
  // The right signature takes the garbage past the check of the file kind, so the Ogg reading
  // itself has to refuse it.
  std::memcpy(garbage.data(), "OggS", 4);
  EXPECT_FALSE(Decode(garbage));
  EXPECT_FALSE(Decode(std::vector<uint8_t>{'O', 'g', 'g'}));
}

TEST(SampleImage, StereoMixesToMono) {
  const PcmSound stereo{8000, 2, {100, 300, -32768, -32768, 32767, -32768}};
  // Each pair is averaged: the sum -65536 needs more than 16 bits before it is halved, and 32767 -
  // 32768 = -1 halves to 0, rounding towards zero.
  EXPECT_EQ(stereo.ToMono().samples, (std::vector<int16_t>{200, -32768, 0}));
}

}  // namespace
}  // namespace vv::platform
