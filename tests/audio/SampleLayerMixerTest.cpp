// The cross-faders and the layer mixer's voice rule, on the recording library.

#include "audio/SampleLayerMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "FakeSoundTest.h"
#include "FatalTrap.h"
#include "audio/SoundFader.h"

namespace vv {
namespace {

// Each entry holds a gain, a start and an end. Neighbours overlap, and the overlap is where one
// falls while the next rises: 1000 to 2000 for the first pair, 3000 to 4000 for the second.
// Halfway through an overlap a fader stands at 0.75 of its gain, so the middle one gives 0.75 x
// 0.8 = 0.6 at 1500.
TEST(SoundFader, ChainsCrossFadeWithEasedRisesAndStepsWhereASegmentHasNoWidth) {
  const Vector3 entries[3] = {{1.0f, 0.0f, 2000.0f}, {0.8f, 1000.0f, 4000.0f}, {1.0f, 3000.0f, 5000.0f}};
  SoundFader chain[3];
  BuildFaderChain(entries, 3, chain);
  struct Case {
    int fader;
    float v;
    float value;
  } cases[] = {
      {0, -1.0f, 0.0f},   {0, 0.0f, 1.0f},      // the first has no rise
      {0, 1000.0f, 1.0f}, {0, 1500.0f, 0.75f},  // halfway down its fall
      {0, 2000.0f, 0.0f}, {0, 2001.0f, 0.0f},
      {1, 999.0f, 0.0f},  {1, 1500.0f, 0.6f},  // 0.75 of its gain halfway up its rise
      {1, 2500.0f, 0.8f}, {1, 4001.0f, 0.0f},
      // The last rises over [3000, 4000]; its fall has no width and is a
      // step rather than a division by zero.
      {2, 2999.0f, 0.0f}, {2, 3500.0f, 0.75f}, {2, 5000.0f, 1.0f}, {2, 5000.5f, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(FaderValue(chain[c.fader], c.v), c.value, 1e-5f) << c.fader << " at " << c.v;
  // The middle fader's rise ends where the first entry ends, and its fall begins where the third
  // entry starts.
  EXPECT_EQ(chain[1].x2, 2000.0f);
  EXPECT_EQ(chain[1].x3, 3000.0f);
}

TEST(SoundFader, AZeroWidthRiseIsAStep) {
  // Rise start and rise end are both 100, so the full gain of 0.5 is reached at exactly 100 and
  // there is nothing just below it.
  const SoundFader fader{0.5f, 100.0f, 200.0f, 100.0f, 200.0f};
  EXPECT_EQ(FaderValue(fader, 100.0f), 0.5f);
  EXPECT_EQ(FaderValue(fader, 99.9f), 0.0f);
}

class SampleLayerMixerTest : public test::FakeSoundTest {
 protected:
  void SetUp() override {
    test::FakeSoundTest::SetUp();
    mixer_ = std::make_unique<SampleLayerMixer>(*sound_);
  }
  // The order matters: counts before the layers are named, the mixer's Load before the banks are
  // loaded, and Start last, when the samples are in place.
  void Make(int layers, int voices) {
    mixer_->SetCounts(layers, voices);
    for (int i = 0; i < layers; ++i) mixer_->SetLayerSample(i, "engine.wav");
    mixer_->Load(kSample3DLoop);
    sound_->LoadSampleBanks();
    mixer_->Start(true, -1);
  }
  // With level and target equal there is nothing left to ramp, so the next Update compares voices
  // at exactly this loudness.
  void Hold(int layer, float level) {
    mixer_->GetLayer(layer).level = level;
    mixer_->GetLayer(layer).target = level;
  }
  // Clears the whole call log as well as counting, so each result covers only the calls since the
  // previous look.
  int Stops() {
    int n = 0;
    for (const std::string& call : fake_->calls) n += call.rfind("StopSound(", 0) == 0;
    fake_->calls.clear();
    return n;
  }

  std::unique_ptr<SampleLayerMixer> mixer_;
};

TEST_F(SampleLayerMixerTest, SixLayersOnSixVoicesNeverSteal) {
  Make(6, 6);
  for (int i = 0; i < 6; ++i) mixer_->GetLayer(i).target = 0.1f * (i + 1);
  mixer_->Update();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(mixer_->GetLayer(i).voice, i);
  // Throws away the stops logged during start-up; only the 40 frames that follow are judged.
  Stops();
  for (int frame = 0; frame < 40; ++frame) mixer_->Update();
  EXPECT_EQ(Stops(), 0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(mixer_->GetVoice(i).layer, i);
    // A level maps to 0-255 with rounding: layer 1 at 0.2 gives 51, layer 5 at 0.6 gives 153.
    EXPECT_EQ(mixer_->GetLayer(i).volume, static_cast<int>(std::lround(255 * 0.1f * (i + 1))));
    EXPECT_EQ(fake_->Find(mixer_->GetVoice(i).channel)->volume, mixer_->GetLayer(i).volume);
  }
}

TEST_F(SampleLayerMixerTest, ASeventhLayerTakesTheFirstQuieterVoiceOrStaysSilent) {
  Make(7, 6);
  const float levels[6] = {0.5f, 0.2f, 0.9f, 0.1f, 0.6f, 0.7f};
  for (int i = 0; i < 6; ++i) Hold(i, levels[i]);
  Hold(6, 0.3f);
  mixer_->Update();
  // Voice 1 (0.2) is the first quieter than 0.3; voice 3 (0.1) is quieter still.
  EXPECT_EQ(mixer_->GetLayer(6).voice, 1);
  EXPECT_EQ(mixer_->GetLayer(1).voice, -1);
  EXPECT_EQ(mixer_->GetVoice(1).layer, 6);
  EXPECT_TRUE(sound_->IsChannelPlaying(mixer_->GetVoice(1).channel));

  // Layer 1 now finds voice 3 quieter; then nothing is quieter than 0.05.
  mixer_->Update();
  // Voice 1 now carries layer 6 at 0.3, which is not quieter than 0.2, so the search goes on to
  // voice 3 at 0.1.
  EXPECT_EQ(mixer_->GetLayer(1).voice, 3);
  Hold(3, 0.05f);
  for (int i = 0; i < 3; ++i) mixer_->Update();
  EXPECT_EQ(mixer_->GetLayer(3).voice, -1);
}

TEST_F(SampleLayerMixerTest, AVoiceThatStoppedIsRestartedAfterThirtyTwoFrames) {
  Make(1, 1);
  Hold(0, 1.0f);
  mixer_->Update();  // age 1
  const int channel = mixer_->GetVoice(0).channel;
  fake_->Finish(channel);
  // Together with the first Update this makes kRestartAge updates, and the voice is still silent;
  // the restart comes with the one after.
  for (int frame = 1; frame < SampleLayerMixer::kRestartAge; ++frame) mixer_->Update();
  EXPECT_FALSE(sound_->IsChannelPlaying(mixer_->GetVoice(0).channel));
  mixer_->Update();
  EXPECT_TRUE(sound_->IsChannelPlaying(mixer_->GetVoice(0).channel));
  EXPECT_EQ(fake_->Find(mixer_->GetVoice(0).channel)->volume, 255);

  mixer_->Stop();
  EXPECT_FALSE(mixer_->Active());
  EXPECT_FALSE(sound_->IsChannelPlaying(channel));
}

TEST_F(SampleLayerMixerTest, MoreLayersThanTheTableHoldsAreFatal) {
  // Each call breaks one limit only, so both limits are proved separately.
  EXPECT_FATAL(mixer_->SetCounts(27, 6), "Sample layer mixer: 27 layers and 6 voices (at most 26 layers and 8 voices)");
  EXPECT_FATAL(mixer_->SetCounts(6, 9), "Sample layer mixer: 6 layers and 9 voices (at most 26 layers and 8 voices)");
}

}  // namespace
}  // namespace vv
