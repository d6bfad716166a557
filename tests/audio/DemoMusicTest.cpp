// The demo music generator: the same numbers give the same song, the seed
// changes it, the file is stereo 44,100 Hz Ogg Vorbis of the asked length,
// loud but not clipped, and bad numbers are refused.

#include <gtest/gtest.h>

#include <cmath>

#include "AudioSignal.h"
#include "DemoMusic.h"
#include "platform/SampleImage.h"

namespace vv::demo {
namespace {

TEST(DemoMusic, ASongIsTheSameEveryTimeAndTheSeedChangesIt) {
  std::string error;
  const std::vector<uint8_t> song = BuildDemoMusic(1.5, 120.0, 7, error);
  ASSERT_FALSE(song.empty()) << error;
  EXPECT_EQ(BuildDemoMusic(1.5, 120.0, 7, error), song);
  EXPECT_NE(SynthesiseDemoMusic(1.5, 120.0, 8).samples, SynthesiseDemoMusic(1.5, 120.0, 7).samples);
  // Low quality: well under 16 kB a second.
  EXPECT_LT(song.size(), size_t(1.5 * 16000));

  const std::optional<platform::PcmSound> decoded = platform::DecodeOggVorbis(song.data(), song.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->rate, kDemoMusicRate);
  EXPECT_EQ(decoded->channels, 2);
  EXPECT_EQ(decoded->Frames(), size_t(1.5 * kDemoMusicRate));
  std::vector<float> stereo;
  for (int16_t v : decoded->samples) stereo.push_back(float(v) / 32768.0f);
  const test::SideLevels level = test::RmsPerSide(stereo, 0, decoded->Frames());
  EXPECT_GT(level.left, 0.05);
  EXPECT_GT(level.right, 0.05);
  EXPECT_LT(std::max(level.left, level.right), 0.7);
}

TEST(DemoMusic, BadNumbersAreRefusedWithAReason) {
  struct Case {
    double seconds, bpm;
  };
  for (const Case c : {Case{0.0, 120.0}, Case{-1.0, 120.0}, Case{601.0, 120.0}, Case{NAN, 120.0}, Case{5.0, 10.0},
                       Case{5.0, 301.0}, Case{5.0, NAN}}) {
    std::string error;
    EXPECT_TRUE(BuildDemoMusic(c.seconds, c.bpm, 1, error).empty()) << c.seconds << " " << c.bpm;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace vv::demo
