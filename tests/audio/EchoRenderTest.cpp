// The reverb zones heard through the real library: impulses rendered
// offline through the send bus with the software echo, and through the
// hardware path's reverb.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AudioSignal.h"
#include "OfflineSoundTest.h"
#include "audio/EchoTaps.h"
#include "audio/SoftwareEcho.h"
#include "audio/SoundSystem.h"

namespace vv {
namespace {

constexpr int kMixRate = 44100;
constexpr float kSilent = 1e-6f;

// A click 512 frames into a sample of the mix rate, so it plays unchanged
// and after the source's start.
std::string ClickImage() {
  platform::PcmSound click{kMixRate, 1, std::vector<int16_t>(1024, 0)};
  click.samples[512] = 16000;
  const std::vector<uint8_t> wav = platform::EncodeWav(click, 16);
  return {wav.begin(), wav.end()};
}

long Frames(int ms) { return long(ms) * kMixRate / 1000; }

class EchoRenderTest : public test::OfflineSoundTest {
 protected:
  EchoRenderTest() : OfflineSoundTest(kMixRate) {}
  void SetUp() override {
    EchoEffect::Install<SoftwareEcho>();
    EchoEffect::Acquire();
    OfflineSoundTest::SetUp();
    Write("data/sound/click.wav", ClickImage());
    click_ = sound_->RegisterSample("click.wav", kSample2D);
    sound_->LoadSampleBanks();
    sound_->SetSampleVolume(255, click_);
  }
  void TearDown() override {
    // The taps' units go before the library closes.
    EchoEffect::Instance()->Free();
    EchoEffect::Release();
    OfflineSoundTest::TearDown();
  }
  // Enters the zone from none and lets the fade-in end.
  void Enter(int zone) {
    sound_->Zones()->SetZone(zone);
    Render(double(EchoTaps::FadeFrames(kMixRate) + 2048) / kMixRate);
  }

  // The impulse response of the zone: where the echoes arrive after the
  // direct click.
  void ExpectArrivals(int zone, const std::vector<int>& delaysMs) {
    Enter(zone);
    ASSERT_GE(sound_->PlaySampleThroughEffects(click_, -1, 255), 0);
    const std::vector<float> out = Render(1.0);
    const long direct = test::Onset(out, 1e-3f);
    ASSERT_GE(direct, 0);
    EXPECT_EQ(test::Onset(out, kSilent, size_t(direct) + 1), direct + Frames(delaysMs[0]));
    for (int ms : delaysMs) {
      const size_t at = size_t(direct + Frames(ms));
      EXPECT_GT(std::fabs(out[2 * at]) + std::fabs(out[2 * at + 1]), kSilent) << ms;
    }
    // The taps as created (59 ... 313 ms) never sound: their delays that no
    // sum of the concert preset's reaches stay silent.
    if (zone == 1) {
      const size_t first = size_t(direct + Frames(delaysMs[0]));
      EXPECT_NEAR(out[2 * first + 1] / out[2 * first], 50.0 / 128.0, 1e-3);
      for (int ms : {59, 83, 103, 127, 149, 241, 313}) {
        const size_t at = size_t(direct + Frames(ms));
        EXPECT_LT(std::fabs(out[2 * at]) + std::fabs(out[2 * at + 1]), kSilent) << ms;
      }
    }
  }

  SoundHandle click_ = 0;
};

TEST_F(EchoRenderTest, ConcertZoneEchoesAtItsDelaysToTheSample) {
  ExpectArrivals(1, {139, 263, 383, 491, 607, 709, 827});
}

TEST_F(EchoRenderTest, CorridorZoneEchoesAtItsDelaysToTheSample) {
  ExpectArrivals(2, {37, 59, 73, 89, 151, 199, 311});
}

TEST_F(EchoRenderTest, ASoundOutsideTheSendBusHasNoEcho) {
  Enter(1);
  ASSERT_GE(sound_->PlaySample(click_, -1, 255), 0);
  const std::vector<float> out = Render(1.0);
  const long direct = test::Onset(out, 1e-3f);
  ASSERT_GE(direct, 0);
  EXPECT_EQ(test::LastSound(out, kSilent), direct);
}

TEST_F(EchoRenderTest, LeavingTheZoneFadesOutAndTheFrameSwitchesTheTapsOff) {
  Enter(1);
  EchoTaps& taps = *EchoEffect::Instance()->Taps();
  sound_->Zones()->UpdateWithCode(2, 1);  // a split screen is no zone
  sound_->Update();
  EXPECT_TRUE(taps.Tap(0).Active());
  Render(double(EchoTaps::FadeFrames(kMixRate) + 512) / kMixRate);
  sound_->Update();
  for (int i = 0; i < EchoTaps::kTapCount; ++i) EXPECT_FALSE(taps.Tap(i).Active()) << i;
  // Off, the send bus passes effect sounds through untouched.
  ASSERT_GE(sound_->PlaySampleThroughEffects(click_, -1, 255), 0);
  const std::vector<float> out = Render(0.5);
  EXPECT_EQ(test::LastSound(out, kSilent), test::Onset(out, 1e-3f));
}

// With hardware sound the zones set the library's reverb on 3-D sounds.
class HardwareReverbTest : public test::OfflineSoundTest {
 protected:
  HardwareReverbTest() : OfflineSoundTest(kMixRate, true) {}
  std::vector<float> ClickAhead(double seconds) {
    Write("data/sound/click.wav", ClickImage());
    const SoundHandle click = sound_->RegisterSample("click.wav", kSample3D);
    sound_->LoadSampleBanks();
    sound_->SetSampleVolume(255, click);
    const int channel = sound_->PlaySample(click, -1, -1, true);
    sound_->SetChannel3D({}, channel, {0.0f, 0.0f, 2.0f});
    sound_->Library().SetPaused(channel, false);
    return Render(seconds);
  }
};

TEST_F(HardwareReverbTest, ZonesDecayAsTheirRecordsSay) {
  struct Case {
    int zone;
    double decaySeconds;
  };
  for (const Case& c : {Case{1, 3.92}, Case{2, 2.7}}) {
    SCOPED_TRACE(c.zone);
    ASSERT_EQ(sound_->EffectSendUnit(), nullptr);
    sound_->Zones()->SetZone(c.zone);
    const std::vector<float> out = ClickAhead(c.decaySeconds * 1.5);
    const long direct = test::Onset(out, 1e-3f);
    ASSERT_GE(direct, 0);
    // Where the decay ratios of high and low frequencies do not act.
    const double t60 = test::DecayTime60(out, kMixRate, size_t(direct) + 64, 500.0, 2000.0);
    EXPECT_NEAR(t60, c.decaySeconds, 0.15 * c.decaySeconds);
    sound_->FreeSampleBanks();
  }
}

TEST_F(HardwareReverbTest, TrackTypeZeroIsNoReverb) {
  sound_->Zones()->SetReverbType(0);
  sound_->Zones()->SetZone(1);
  sound_->Zones()->SetZone(0);
  const std::vector<float> out = ClickAhead(0.5);
  const long direct = test::Onset(out, 1e-3f);
  ASSERT_GE(direct, 0);
  EXPECT_LT(test::LastSound(out, 1e-5f), direct + 64);
}

}  // namespace
}  // namespace vv
