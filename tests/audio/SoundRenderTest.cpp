// The sound system over the real library's offline output: what the rules
// sound like in the mix.

#include <gtest/gtest.h>

#include <vector>

#include "AudioSignal.h"
#include "OfflineSoundTest.h"
#include "SoundTestSupport.h"
#include "audio/SoundSystem.h"

namespace vv {
namespace {

constexpr int kMixRate = 44100;
constexpr size_t kSettled = 2205;

class SoundRenderTest : public test::OfflineSoundTest {
 protected:
  SoundRenderTest() : OfflineSoundTest(kMixRate) {}
};

TEST_F(SoundRenderTest, MenuSoundsAreHeardWithTheMasterAtZero) {
  sound_->LoadDefinitions();
  const SoundHandle tone = sound_->RegisterSample("tone.wav", kSample2D);
  sound_->LoadSampleBanks();
  sound_->Library().SetSFXMasterVolume(0);
  // An effect at full volume is silenced by the master ...
  sound_->PlaySample(tone, -1, 255);
  std::vector<float> out = Render(0.08);
  EXPECT_LT(test::RmsPerSide(out, kSettled, out.size() / 2).left, 1e-4);
  sound_->StopAllChannels();
  // ... a menu sound is not: it plays at 80 x 92 / 100 = 73 of 255.
  sound_->PlayMenuSound(MENUSFX_ERROR);
  out = Render(0.08);
  const test::SideLevels menu = test::RmsPerSide(out, kSettled, out.size() / 2);
  EXPECT_GT(menu.left, 0.01);
  sound_->StopAllChannels();
  sound_->Library().SetSFXMasterVolume(255);
  sound_->PlaySample(tone, -1, 73);
  out = Render(0.08);
  EXPECT_NEAR(test::Decibels(menu.left / test::RmsPerSide(out, kSettled, out.size() / 2).left), 0.0, 0.5);
}

TEST_F(SoundRenderTest, AFrequencyAboveTheOutputsRangePlaysAtItsTop) {
  const SoundHandle tone = sound_->RegisterSample("tone.wav", kSample2DLoop);
  sound_->LoadSampleBanks();
  const int channel = sound_->PlaySample(tone, -1, 255);
  sound_->SetChannelFrequency(250000, channel);
  const std::vector<float> out = Render(0.2);
  const double expected = test::kToneHz * platform::kAudioMaxRate / test::kToneRate;
  EXPECT_NEAR(test::SpectralPeak(out, kMixRate, kSettled, out.size() / 2), expected, expected * 0.01);
}

}  // namespace
}  // namespace vv
