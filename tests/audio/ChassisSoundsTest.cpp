// The car's body heard on the recording library: the splash into the water
// and the loops swapped, the tyres' clicks between grounds, the rattles and
// the wheel jolt of material 13, and the file's limits.

#include "audio/ChassisSounds.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeSoundTest.h"
#include "FatalTrap.h"
#include "car/CarAudio.h"
#include "core/PresentationRandom.h"
#include "script/ScriptState.h"

namespace vv {
namespace {

constexpr const char* kFile = R"(
MinDistance = 4
ChassisResonance = { Wave = "hum.wav", WaterWave = "rumble.wav", MaxSpeed = 15 }
WaterImpact = { Wave = "splash.wav", MaxSpeed = 20 }
TireImpulseSampleCount = 2
TireImpulseSamples = { { Wave = "soft.wav" }, { Wave = "hard.wav" } }
TireImpulseCount = 2
ImpulseSyncSpeed = 20
TireImpulse = {
  { SampleHandle = 1, Hardness = 0.25, GainMulti = 1 },
  { SampleHandle = 9, Hardness = 1, GainMulti = 0.5 },
}
SurfaceRattleCount = 1
SurfaceRattle = {
  { SampleCount = 1, MinDistance = 3, Wave01 = "rattle.wav", MaterialID = 13, TimeInterval = 100,
    SyncSpeed = 10, Gain = 1 },
}
)";

class ChassisSoundsTest : public test::FakeSoundTest {
 protected:
  void SetUp() override {
    test::FakeSoundTest::SetUp();
    PresentationRandom::Generator().Seed(4);
    const std::vector<uint8_t> wav = platform::EncodeWav(test::Tone(300, 0.2, 0.3, 1, test::kToneRate), 16);
    for (const char* name : {"hum", "rumble", "splash", "soft", "hard", "rattle"})
      Write(std::string("data/sound/") + name + ".wav", std::string(wav.begin(), wav.end()));
    chassis = std::make_unique<ChassisSounds>(*sound_);
  }
  void TearDown() override {
    chassis.reset();
    test::FakeSoundTest::TearDown();
  }
  void Load(const std::string& text, bool stunt = false) {
    ScriptState file("unnamed");
    ASSERT_EQ(file.RunBuffer(text.data(), text.size(), "=chassis_sounds.qed"), kScriptOk);
    chassis->LoadFrom(file, ChassisSounds::kPath, stunt);
    sound_->LoadSampleBanks();
    chassis->Start();
    StartedSamples();
  }
  // The volume of the last channel that started the sample.
  int VolumeOf(const std::string& name) {
    for (int c = platform::kAudioChannelCount - 1; c >= 0; --c) {
      const platform::FakeAudioLibrary::Channel* channel = fake_->Find(c);
      if (!channel) continue;
      for (int h = 1; h <= sound_->SampleCount(); ++h)
        if (sound_->Entry(h)->sample == channel->sample && sound_->Entry(h)->name == name) return channel->volume;
    }
    return -1;
  }

  std::unique_ptr<ChassisSounds> chassis;
  ChassisInputs in;
};

// Going into the water at 10 m/s splashes at half volume and swaps the hum
// for the rumble, whose volume follows the speed; coming out swaps back.
TEST_F(ChassisSoundsTest, EnteringTheWaterSplashesAndSwapsTheLoops) {
  Load(kFile);
  EXPECT_EQ(chassis->ResonanceSample(), sound_->RegisterSample("hum.wav", kSample3DLoop));
  in.speed = 10.0f;
  in.waterHeight = 0.5f;
  chassis->Update(in, 10.0f, nullptr);
  EXPECT_TRUE(StartedSamples().empty());
  in.waterHeight = -0.2f;
  chassis->Update(in, 10.0f, nullptr);
  EXPECT_EQ(StartedSamples(), (std::vector<std::string>{"splash.wav", "rumble.wav"}));
  EXPECT_EQ(VolumeOf("splash.wav"), 128);  // round(10 / 20 x 255)
  EXPECT_TRUE(chassis->InWater());
  EXPECT_EQ(fake_->Find(chassis->ResonanceChannel())->volume, 170);  // 10 / 15 x 255
  chassis->Update(in, 10.0f, nullptr);
  EXPECT_TRUE(StartedSamples().empty());  // one splash per entry
  in.waterHeight = 0.3f;
  chassis->Update(in, 10.0f, nullptr);
  EXPECT_EQ(StartedSamples(), std::vector<std::string>{"hum.wav"});
  EXPECT_FALSE(chassis->InWater());
}

// A wheel crossing into a harder ground clicks by the hardness step, the
// first ground by its own hardness; a type the file lacks keeps the last,
// and the sample number is clamped to the samples there are.
TEST_F(ChassisSoundsTest, TyresClickByTheHardnessBetweenGrounds) {
  Load(kFile);
  in.speed = 20.0f;  // the sync speed: full strength
  in.impulseType = {1, 0, 0, 0};
  chassis->Update(in, 10.0f, nullptr);
  EXPECT_EQ(StartedSamples(), std::vector<std::string>{"soft.wav"});
  EXPECT_EQ(VolumeOf("soft.wav"), 64);  // 0.25 x 1 x 255
  in.impulseType = {2, 0, 0, 0};
  chassis->Update(in, 10.0f, nullptr);
  EXPECT_EQ(StartedSamples(), std::vector<std::string>{"hard.wav"});
  EXPECT_EQ(VolumeOf("hard.wav"), 96);  // 0.5 x |1 - 0.25| x 255
  in.impulseType = {7, -1, 0, 0};  // unknown: still type 2
  chassis->Update(in, 10.0f, nullptr);
  EXPECT_TRUE(StartedSamples().empty());
}

// Rattles need a wheel on their material; material 13 also jolts the
// driver's wheel, except in a replay. In the air nothing rattles.
TEST_F(ChassisSoundsTest, RattlesOnTheirMaterialAndJoltTheWheel) {
  Load(kFile);
  ChassisSound record;
  in.speed = 10.0f;
  in.material = {13, 13, 13, 13};
  int rattles = 0;
  for (int f = 0; f < 20; ++f) {
    chassis->Update(in, 10.0f, &record);
    for (const std::string& name : StartedSamples()) rattles += name == "rattle.wav";
  }
  // Every 100 ms at full level and speed.
  EXPECT_GE(rattles, 1);
  EXPECT_LE(rattles, 2);
  EXPECT_EQ(VolumeOf("rattle.wav"), 255);
  EXPECT_EQ(record.forceFeedbackJolt, 64);
  record.forceFeedbackJolt = 0;
  in.replayPlayback = true;
  for (int f = 0; f < 20; ++f) chassis->Update(in, 10.0f, &record);
  EXPECT_EQ(record.forceFeedbackJolt, 0);
  in.material = {-1, -1, -1, -1};
  StartedSamples();
  for (int f = 0; f < 20; ++f) chassis->Update(in, 10.0f, &record);
  EXPECT_TRUE(StartedSamples().empty());
}

// Seen whole from outside (mode 1) the chassis is heard at half, the
// resonance and the rattles (and so the wheel's jolt); from inside (0) or
// with the car hidden (2) in full.
TEST_F(ChassisSoundsTest, SeenWholeFromOutsideTheChassisIsHalved) {
  Load(kFile);
  const struct {
    int mode, resonance, jolt;
  } cases[] = {{0, 10, 64}, {1, 5, 32}, {2, 10, 64}};
  for (const auto& c : cases) {
    in.mode = c.mode;
    // Fast on a ground that hums in full (80 / 8), nothing to rattle on.
    in.speed = 80.0f;
    in.resonanceInput = 1.0f;
    in.material = {-1, -1, -1, -1};
    for (int f = 0; f < 80; ++f) chassis->Update(in, 10.0f, nullptr);
    EXPECT_EQ(fake_->Find(chassis->ResonanceChannel())->volume, c.resonance) << c.mode;
    // At the rattle's sync speed on material 13.
    ChassisSound record;
    in.speed = 10.0f;
    in.material = {13, 13, 13, 13};
    for (int f = 0; f < 20; ++f) chassis->Update(in, 10.0f, &record);
    EXPECT_EQ(record.forceFeedbackJolt, c.jolt) << c.mode;
  }
}

TEST_F(ChassisSoundsTest, CountsBeyondTheTablesAreRejectedByName) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"TireImpulseSampleCount = 33", "Chassis sounds 'data/sound/chassis_sounds.qed': TireImpulseSampleCount 33; at most 32"},
      {"TireImpulseCount = 33", "Chassis sounds 'data/sound/chassis_sounds.qed': TireImpulseCount 33; at most 32"},
      {"SurfaceRattleCount = 1 SurfaceRattle = { { SampleCount = 5 } }",
       "Chassis sounds 'data/sound/chassis_sounds.qed': SurfaceRattle[1] has SampleCount 5; 1 to 4"},
      {"SurfaceRattleCount = 100000000",
       "Chassis sounds 'data/sound/chassis_sounds.qed': SurfaceRattleCount 100000000 but SurfaceRattle[1] is missing"},
  };
  for (const auto& c : cases) EXPECT_FATAL(Load(c.text), c.message);
}

// The water loop is not registered in stunt events.
TEST_F(ChassisSoundsTest, StuntEventsHaveNoWaterLoop) {
  Load(kFile, true);
  in.waterHeight = -1.0f;
  in.speed = 5.0f;
  chassis->Update(in, 10.0f, nullptr);
  EXPECT_EQ(StartedSamples(), std::vector<std::string>{"splash.wav"});
  EXPECT_EQ(chassis->ResonanceChannel(), -1);
}

}  // namespace
}  // namespace vv
