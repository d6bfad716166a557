// The collision sounds' timing heard in the offline mix with 10 ms frames:
// an ejection scream 200 ms after the ejection, and the nitro gain's fade
// in, hold and fade out.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AudioSignal.h"
#include "OfflineSoundTest.h"
#include "audio/CollisionSoundPlayer.h"
#include "physics/RigidBody.h"

namespace vv {
namespace {

// Runs the collision sound player against an offline mix and measures the rendered samples, so
// timing is checked as it would be heard. The fixture writes the waves and a one-group sound
// table, then loads the player. Each test raises a request, and Frames alternates one 10 ms player
// update with one 10 ms slice of the mix. The joined slices form a timeline on which onsets and
// levels are read.
constexpr int kMixRate = 44100;
constexpr int kFrame = kMixRate / 100;  // 10 ms

class CollisionRenderTest : public test::OfflineSoundTest {
 protected:
  CollisionRenderTest() : OfflineSoundTest(kMixRate) {}
  void SetUp() override {
    OfflineSoundTest::SetUp();
    const std::vector<uint8_t> wav = platform::EncodeWav(test::Tone(440, 1.0, 0.5, 2, test::kToneRate), 16);
    for (const char* name : {"impact/impact_basstrack_low", "impact/impact_basstrack_med",
                             "impact/impact_basstrack_high", "arena/nitrogain", "voices/uh_male_9",
                             "voices/uh_female_11"})
      Write(std::string("data/sound/") + name + ".wav", std::string(wav.begin(), wav.end()));
    Write(CollisionSoundPlayer::kPath,
          "RagdollEjectMale = { Count = 1, Delay = 1000, { Gain = 1, SampleCount = 1, Wave1 = 'tone.wav' } }\n");
    sounds_.Load(*sound_, false);
    // Must follow Load, which registers the samples that the banks then read.
    sound_->LoadSampleBanks();
    sound_->SetListener({}, {}, Matrix4());
    // Requests are dropped while the player believes no car sounds exist.
    sounds_.SetCarSoundsCreated(true);
    sounds_.Reset();
  }
  // Frames of 10 ms: the frame's sounds, then its slice of the mix.
  std::vector<float> Frames(int count) {
    std::vector<float> out;
    for (int i = 0; i < count; ++i) {
      sounds_.UpdateEffects(10.0f);
      const std::vector<float> slice = Render(0.01);
      out.insert(out.end(), slice.begin(), slice.end());
    }
    return out;
  }
  double Level(const std::vector<float>& out, int fromMs, int toMs) {
    // Milliseconds become sample frames: 100 ms is 100 x 441 / 10 = 4410.
    return test::RmsPerSide(out, size_t(fromMs) * kFrame / 10, size_t(toMs) * kFrame / 10).left;
  }

  CollisionSoundPlayer sounds_;
};

TEST_F(CollisionRenderTest, AnEjectionScreamIsHeard200MsLater) {
  RigidBody driver;
  driver.SetPosition({0.0f, 0.0f, 2.0f});
  sounds_.TriggerEvent(CollisionSoundPlayer::kEjectMale, &driver, 1.0f);
  const std::vector<float> out = Frames(40);
  const long onset = test::Onset(out, 1e-3f);
  ASSERT_GE(onset, 0);
  // Expected at sample 8820; the slack is one 441-sample update step plus 256 samples.
  EXPECT_NEAR(double(onset), 0.2 * kMixRate, kFrame + 256.0);
}

TEST_F(CollisionRenderTest, TheNitroGainFadesInOver250MsAndOut125MsAfterItsHold) {
  // Only a number holding a slot can gain, so 3 is given slot 0 first.
  sounds_.AssignNitroGainSlot(0, 3);
  sounds_.StartNitroGain(3, 500);
  const std::vector<float> out = Frames(120);
  const double held = Level(out, 300, 700);
  ASSERT_GT(held, 0.01);
  // Dividing by the held level leaves only the fade's shape: 100 / 250 = 0.4.
  EXPECT_NEAR(Level(out, 100, 110) / held, 0.4, 0.05);  // 100 ms of 250
  EXPECT_NEAR(Level(out, 260, 300) / held, 1.0, 0.02);
  EXPECT_LT(Level(out, 830, 840) / held, 0.6);  // fading
  EXPECT_LT(Level(out, 920, 1200), 1e-4);        // gone
}

}  // namespace
}  // namespace vv
