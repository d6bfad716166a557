// The tyres on the ground, on the recording library: the roll-to-slide
// cross-fade, the shares of the grounds under the wheels, the common pitch,
// and the file's limits.

#include "audio/SurfaceSounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "FakeSoundTest.h"
#include "FatalTrap.h"
#include "script/ScriptState.h"

namespace vv {
namespace {

// Two grounds; the second's ranges have no width.
constexpr const char* kFile = R"(
MinDistance = 5
NominalPitch = 10
MinPitch = 0.5
MaxPitch = 2
PitchScale = 0.5
SurfaceCount = 2
Samples = {
  { Smooth = 1, Roll = "roll_a.wav", Slide = "slide_a.wav", ChassisResonanceVolume = 0.3,
    VolumeFader = { FadeStart = 0, FadeEnd = 2 },
    SlideXFader = { FadeStart = 10, FadeEnd = 20, GainRoll = 0.8, GainSlide = 0.6 } },
  { Smooth = 1, Roll = "roll_b.wav", Slide = "slide_b.wav",
    VolumeFader = { FadeStart = 1, FadeEnd = 1 },
    SlideXFader = { FadeStart = 5, FadeEnd = 5, GainRoll = 1, GainSlide = 1 } },
}
)";

class SurfaceSoundsTest : public test::FakeSoundTest {
 protected:
  void SetUp() override {
    test::FakeSoundTest::SetUp();
    const std::vector<uint8_t> wav = platform::EncodeWav(test::Tone(300, 0.5, 0.3, 1, test::kToneRate), 16);
    for (const char* name : {"roll_a", "slide_a", "roll_b", "slide_b"})
      Write(std::string("data/sound/") + name + ".wav", std::string(wav.begin(), wav.end()));
    surface = std::make_unique<SurfaceSounds>(*sound_);
  }
  void TearDown() override {
    surface.reset();
    test::FakeSoundTest::TearDown();
  }
  void Load(const std::string& text) {
    ScriptState file("unnamed");
    ASSERT_EQ(file.RunBuffer(text.data(), text.size(), "=surface_sounds.qed"), kScriptOk);
    surface->LoadFrom(file, "data/sound/surface_sounds.qed");
    sound_->LoadSampleBanks();
    surface->Start();
  }
  float Target(int layer) { return surface->Mixer().GetLayer(layer).target; }

  std::unique_ptr<SurfaceSounds> surface;
};

// Rolling straight the roll loop plays at its gain; halfway through the
// slide cross-fade roll and slide sit at half their gains; beyond it only
// the slide plays. The two loudest layers take the two voices.
TEST_F(SurfaceSoundsTest, TheRollGivesWayToTheSlideOverTheCrossFade) {
  Load(kFile);
  EXPECT_EQ(surface->Mixer().LayerCount(), 4);
  EXPECT_EQ(surface->Mixer().VoiceCount(), 2);
  const struct {
    float side;  // front wheels' sideways slip: the slide measure is sqrt((0.3 side)^2 + speed^2)
    float roll, slide;
  } cases[] = {{0.0f, 0.8f, 0.0f}, {0.0f, 0.8f, 0.0f}, {0.0f, 0.4f, 0.3f}, {200.0f, 0.0f, 0.6f}};
  const float speeds[] = {5.0f, 10.0f, 15.0f, 10.0f};
  for (size_t i = 0; i < std::size(cases); ++i) {
    for (int w = 0; w < 2; ++w) surface->SetWheel(w, 0, 3000.0f, 0.0f, cases[i].side, speeds[i]);
    for (int w = 2; w < 4; ++w) surface->SetWheel(w, 0, 3000.0f, 0.0f, 0.0f, speeds[i]);
    surface->Update({}, {}, 255);
    EXPECT_NEAR(Target(0), cases[i].roll, 1e-4f) << i;
    EXPECT_NEAR(Target(1), cases[i].slide, 1e-4f) << i;
    EXPECT_EQ(Target(2), 0.0f);
  }
  // The layers ease towards their targets: the slide is heard in a voice
  // at 0.6 of full, the roll has faded out of its own.
  for (int f = 0; f < 30; ++f) surface->Update({}, {}, 255);
  int slideVolume = -1, rollVolume = -1;
  for (int v = 0; v < 2; ++v) {
    const SampleLayerMixer::Voice& voice = surface->Mixer().GetVoice(v);
    if (voice.layer == 1) slideVolume = voice.volume;
    if (voice.layer == 0) rollVolume = voice.volume;
  }
  EXPECT_EQ(slideVolume, 153);
  EXPECT_EQ(rollVolume, 0);
}

// The grounds share the loops by the wheels' loads; a ground no wheel is
// on, and every ground in the air, is silent with nothing divided by 0; a
// sound number the file does not have is no ground. The pitch follows the
// wheels' roll between its limits and holds in the air.
TEST_F(SurfaceSoundsTest, GroundsShareByLoadAndTheAirIsSilent) {
  Load(kFile);
  surface->SetWheel(0, 0, 1000.0f, 0.0f, 0.0f, 10.0f);
  surface->SetWheel(1, 1, 3000.0f, 0.0f, 0.0f, 10.0f);
  surface->SetWheel(2, 7, 3000.0f, 0.0f, 0.0f, 10.0f);  // beyond SurfaceCount
  surface->ClearWheel(3);
  surface->Update({}, {}, 255);
  EXPECT_NEAR(surface->SmoothedWeight(0), 0.25f, 1e-5f);
  EXPECT_NEAR(surface->SmoothedWeight(1), 0.75f, 1e-5f);
  EXPECT_NEAR(Target(0), 0.25f * 0.8f, 1e-5f);
  // Ramps of no width are steps: this ground is fully in and fully sliding.
  EXPECT_EQ(Target(2), 0.0f);
  EXPECT_NEAR(Target(3), 0.75f, 1e-5f);
  EXPECT_FLOAT_EQ(surface->PitchRatio(), 1.0f);  // roll 10 = nominal
  for (int w = 0; w < 4; ++w) surface->SetWheel(w, 0, 3000.0f, 0.0f, 0.0f, 40.0f);
  surface->Update({}, {}, 255);
  EXPECT_FLOAT_EQ(surface->PitchRatio(), 2.0f);  // 0.5 x (4 - 1) + 1 = 2.5, held at the most
  for (int w = 0; w < 4; ++w) surface->ClearWheel(w);
  surface->Update({}, {}, 255);
  for (int layer = 0; layer < 4; ++layer) {
    EXPECT_EQ(Target(layer), 0.0f) << layer;
    EXPECT_FALSE(std::isnan(Target(layer)));
  }
  EXPECT_FLOAT_EQ(surface->PitchRatio(), 2.0f);
}

TEST_F(SurfaceSoundsTest, MoreSurfacesThanTheTablesHoldAreRejectedByName) {
  EXPECT_FATAL(Load("SurfaceCount = 14"), "Surface sounds 'data/sound/surface_sounds.qed': SurfaceCount 14; at most 13 surfaces");
}

}  // namespace
}  // namespace vv
