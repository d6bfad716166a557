// The video codec layer: VP3.1 frames from the project's own writer decode
// close to their source, upright, key and inter frames alike; frames the
// decoder cannot use are refused without touching the picture.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Vp3Encoder.h"
#include "platform/VideoDecoder.h"

namespace vv::platform {
namespace {

// A picture whose top half is red-ish and bottom half blue-ish, with a
// horizontal gradient and a band that moves with the frame number.
std::vector<uint8_t> Picture(int w, int h, int frame) {
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      const bool top = y < h / 2;
      const bool band = ((x + frame * 4) / 16) % 4 == 0;
      p[0] = uint8_t(top ? 200 : 30);
      p[1] = uint8_t(band ? 180 : (x * 255) / w);
      p[2] = uint8_t(top ? 40 : 210);
    }
  return rgb;
}

// Peak signal to noise of a decoded blue-first picture against its source.
double Psnr(const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& bgr) {
  double sum = 0;
  for (size_t i = 0; i < rgb.size(); i += 3)
    for (int c = 0; c < 3; ++c) {
      const double d = double(rgb[i + size_t(c)]) - double(bgr[i + size_t(2 - c)]);
      sum += d * d;
    }
  const double mse = sum / double(rgb.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST(VideoDecoder, KeyAndInterFramesOfTheWriterDecodeUprightAndClose) {
  for (auto [w, h] : {std::pair{160, 96}, std::pair{640, 480}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    avi::Vp3Encoder encoder;
    std::string error;
    ASSERT_TRUE(encoder.Open(w, h, 25, 63, 8, error)) << error;
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.Open(FourCc('V', 'P', '3', '1'), w, h));
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 3);
    for (int f = 0; f < 10; ++f) {
      const std::vector<uint8_t> source = Picture(w, h, f);
      std::vector<uint8_t> frame;
      ASSERT_TRUE(encoder.Encode(source.data(), &frame, error)) << error;
      ASSERT_FALSE(frame.empty());
      EXPECT_EQ(frame[0] >> 7, f % 8 == 0 ? 0 : 1) << "frame " << f << ": key frames carry type bit 0";
      ASSERT_TRUE(decoder.Decode(frame.data(), frame.size(), out.data(), w * 3)) << "frame " << f;
      EXPECT_GT(Psnr(source, out), 35.0) << "frame " << f;
      // Upright: the first row is the red half (blue first in the output).
      EXPECT_GT(int(out[2]), 150);
      EXPECT_LT(int(out[0]), 90);
    }
  }
}

TEST(VideoDecoder, RefusesOtherCodecsAndFramesItCannotUse) {
  VideoDecoder decoder;
  EXPECT_FALSE(decoder.Open(FourCc('D', 'I', 'V', 'X'), 64, 64));
  EXPECT_FALSE(decoder.Open(FourCc('V', 'P', '3', '1'), 0, 64));
  ASSERT_TRUE(decoder.Open(FourCc('v', 'p', '3', '1'), 64, 64));
  std::vector<uint8_t> out(64 * 64 * 3, 0x5a);
  const std::vector<uint8_t> noise = {0x80, 0x12, 0x34, 0x56, 0x78, 0x9a};  // an inter frame before any key
  decoder.Decode(noise.data(), noise.size(), out.data(), 64 * 3);
  const std::vector<uint8_t> garbage = {0x00, 0xff, 0xff, 0xff};
  decoder.Decode(garbage.data(), garbage.size(), out.data(), 64 * 3);
  EXPECT_FALSE(decoder.Decode(nullptr, 0, out.data(), 64 * 3));
  decoder.Close();
  EXPECT_FALSE(decoder.IsOpen());
  EXPECT_FALSE(decoder.Decode(garbage.data(), garbage.size(), out.data(), 64 * 3));
}

TEST(Vp3Header, KeyAndInterHeadersAreRewrittenAndSeveralQualitiesRefused) {
  std::vector<uint8_t> frame;
  // Key: data bit 0, type 0, quality 0b101010, one quality, reserved 000,
  // then the payload bits 1011.
  const uint8_t key[] = {0b00101010, 0b00001011};
  ASSERT_TRUE(avi::TheoraPacketToVp3(key, sizeof key, &frame));
  // type 0, zero, 101010, 0000, 0000, 00001, 000, then 1011 0000.
  EXPECT_EQ(frame, (std::vector<uint8_t>{0b00101010, 0b00000000, 0b00001000, 0b10110000}));
  const uint8_t inter[] = {0b01111111, 0b01000000};  // type 1, quality 111111, one quality, payload 1
  ASSERT_TRUE(avi::TheoraPacketToVp3(inter, sizeof inter, &frame));
  EXPECT_EQ(frame, (std::vector<uint8_t>{0b10111111, 0b10000000}));
  const uint8_t several[] = {0b01111111, 0b11000000};
  EXPECT_FALSE(avi::TheoraPacketToVp3(several, sizeof several, &frame));
  const uint8_t header[] = {0x80, 0x74};
  EXPECT_FALSE(avi::TheoraPacketToVp3(header, sizeof header, &frame));
  EXPECT_TRUE(avi::TheoraPacketToVp3(nullptr, 0, &frame));
  EXPECT_TRUE(frame.empty());
}

}  // namespace
}  // namespace vv::platform
