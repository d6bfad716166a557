// The collision and event sounds on the recording library: which request
// of a frame wins, the groups' hold, events and their levels, the nitro
// gain's course, and the file's limits.

#include "audio/CollisionSoundPlayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeSoundTest.h"
#include "FatalTrap.h"
#include "core/PresentationRandom.h"
#include "physics/CarContact.h"
#include "physics/RigidBody.h"
#include "world/EffectSounds.h"

namespace vv {
namespace {

constexpr const char* kFile = R"(
CollisionSoundTypes = { "Car", "Barrier", "Male", "Female", "Ground" }
HitToCar = {
  Car = { Count = 3, Delay = 100, Voices = { "voice_a.wav" },
    { TriggerSpeed = 3, Gain = 0.3, MinDistance = 5, Priority = 60, SampleCount = 1, Wave1 = "hit_light.wav" },
    { TriggerSpeed = 8, Gain = 0.6, MinDistance = 5, Priority = 60, SampleCount = 1, Wave1 = "hit_medium.wav" },
    { TriggerSpeed = 15, Gain = 1, MinDistance = 5, Priority = 60, SampleCount = 1, Wave1 = "hit_heavy.wav",
      PitchRandom = 0, GainRandom = 0 } },
  Barrier = { Count = 2, Delay = 50,
    { TriggerSpeed = 3, Gain = 0.5, SampleCount = 1, Wave1 = "hit_light.wav" },
    { TriggerSpeed = 10, Gain = 1, SampleCount = 2, Wave1 = "hit_medium.wav", Wave2 = "hit_heavy.wav" } },
}
Windshields = { Count = 2, Delay = 300,
  { TriggerSpeed = 0.2, Gain = 0.5, SampleCount = 1, Wave1 = "glass_small.wav" },
  { TriggerSpeed = 0.6, Gain = 1, SampleCount = 1, Wave1 = "glass_big.wav" } }
Explosion = { Count = 1, { Gain = 1, SampleCount = 1, Wave1 = "boom.wav" } }
RagdollEjectMale = { Count = 1, Delay = 1000, { Gain = 1, SampleCount = 1, Wave1 = "scream.wav" } }
HoopSwoosh = { StuntOnly = 1, Count = 1, { Gain = 1, SampleCount = 1, Wave1 = "swoosh.wav" } }
)";

constexpr const char* kWaves[] = {
    "hit_light", "hit_medium", "hit_heavy", "voice_a", "glass_small", "glass_big", "boom", "scream", "swoosh",
    "impact/impact_basstrack_low", "impact/impact_basstrack_med", "impact/impact_basstrack_high",
    "arena/nitrogain", "voices/uh_male_9", "voices/uh_female_11",
};

class CollisionSoundPlayerTest : public test::FakeSoundTest {
 protected:
  void SetUp() override {
    test::FakeSoundTest::SetUp();
    PresentationRandom::Generator().Seed(5);
    const std::vector<uint8_t> wav = platform::EncodeWav(test::Tone(500, 0.1, 0.3, 1, test::kToneRate), 16);
    for (const char* name : kWaves)
      Write(std::string("data/sound/") + name + ".wav", std::string(wav.begin(), wav.end()));
    sound_->SetDopplerEffects(1);
    sound_->SetListener({}, {0.0f, 0.0f, 0.0f}, Matrix4());
  }
  void TearDown() override {
    settings_->productVersion = 0;
    test::FakeSoundTest::TearDown();
  }
  void Load(const std::string& file = kFile, bool stunt = false) {
    Write(CollisionSoundPlayer::kPath, file);
    sounds_.Load(*sound_, stunt);
    sound_->LoadSampleBanks();
    sounds_.SetCarSoundsCreated(true);
    sounds_.Reset();
    fake_->calls.clear();
  }
  static ContactSound Contact(int a, int b, float speed, const Vector3& at) {
    ContactSound c;
    c.typeA = uint16_t(a);
    c.typeB = uint16_t(b);
    c.impactSpeed = speed;
    c.position = at;
    return c;
  }
  // The files started in the frame (through the effects), in order.
  std::vector<std::string> Frame(float ms = 10.0f) {
    fake_->calls.clear();
    sounds_.UpdateEffects(ms);
    // The calls stay for the tests that read them after the frame.
    const std::vector<std::string> calls = fake_->calls;
    std::vector<std::string> started = StartedSamples();
    fake_->calls = calls;
    return started;
  }
  bool Called(const std::string& text) const {
    for (const std::string& call : fake_->calls)
      if (call == text) return true;
    return false;
  }

  CollisionSoundPlayer sounds_;
};

TEST_F(CollisionSoundPlayerTest, OneContactSoundPerPairAndFrameTheStrongestThenTheNearest) {
  Load();
  EXPECT_EQ(sounds_.FindType("barrier"), 2);
  EXPECT_EQ(sounds_.FindType("Tree"), 0);
  sounds_.OnContact(Contact(1, 1, 5.0f, {10, 0, 0}));
  sounds_.OnContact(Contact(1, 1, 9.0f, {30, 0, 0}));
  sounds_.OnContact(Contact(1, 1, 4.0f, {2, 0, 0}));  // nearer but weaker
  EXPECT_EQ(Frame(), (std::vector<std::string>{"hit_medium.wav", "voice_a.wav"}));

  // Within the group's delay a contact is not even kept.
  sounds_.OnContact(Contact(1, 1, 20.0f, {5, 0, 0}));
  EXPECT_TRUE(Frame(50.0f).empty());
  EXPECT_TRUE(Frame(50.0f).empty());
  // Equal levels: the nearer, weighted by 1.1 - gain (the same here).
  sounds_.OnContact(Contact(1, 1, 9.0f, {30, 0, 0}));
  sounds_.OnContact(Contact(2, 1, 9.5f, {20, 0, 0}));  // car on barrier: another group
  sounds_.OnContact(Contact(1, 1, 10.0f, {0, 0, 12}));
  const std::vector<std::string> started = Frame();
  ASSERT_EQ(started.size(), 3u);
  bool nearer = false;
  for (const std::string& call : fake_->calls) nearer = nearer || call.find("(0,0,12),(0,0,0)") != std::string::npos;
  EXPECT_TRUE(nearer);
  // Car on barrier at its second level (index 1) adds the low bass thump;
  // the first level has none.
  Frame(50.0f);
  sounds_.OnContact(Contact(1, 2, 12.0f, {3, 0, 0}));
  const std::vector<std::string> barrier = Frame();
  ASSERT_EQ(barrier.size(), 2u);
  EXPECT_EQ(barrier[1], "impact/impact_basstrack_low.wav");
  Frame(50.0f);
  sounds_.OnContact(Contact(2, 1, 4.0f, {3, 0, 0}));
  EXPECT_EQ(Frame(), std::vector<std::string>{"hit_light.wav"});
}

TEST_F(CollisionSoundPlayerTest, ContactsWithoutAHitterOrOutOfTheTablesAreSilent) {
  Load();
  for (const ContactSound& c : {Contact(3, 4, 30.0f, {1, 0, 0}), Contact(0, 1, 30.0f, {1, 0, 0}),
                                Contact(1, 9, 30.0f, {1, 0, 0}), Contact(200, 2, 30.0f, {1, 0, 0}),
                                Contact(1, 1, 2.0f, {1, 0, 0}), Contact(1, 1, 30.0f, {400, 0, 0})})
    sounds_.OnContact(c);
  EXPECT_TRUE(Frame().empty());
  // Out of earshot: sqrt(30 x 2500) is about 274 m.
}

TEST_F(CollisionSoundPlayerTest, WindshieldsPlayTheStrongestAskedAndExplosionsTwice) {
  Load();
  RigidBody body;
  sounds_.TriggerEvent(CollisionSoundPlayer::kWindshields, &body, -1.0f);
  sounds_.TriggerEvent(CollisionSoundPlayer::kWindshields, &body, 0.3f);  // weaker: kept out
  sounds_.TriggerEvent(99, &body, 1.0f);                                   // no such group
  sounds_.TriggerEvent(-1, &body, 1.0f);
  EXPECT_EQ(Frame(), std::vector<std::string>{"glass_big.wav"});
  fake_->calls.clear();
  sounds_.PlayEventGroup(CollisionSoundPlayer::kExplosion, {1, 2, 3}, 0.5f);
  sounds_.PlayEventGroup(1, {1, 2, 3}, 1.0f);   // never loaded
  sounds_.PlayEventGroup(8, {1, 2, 3}, 1.0f);   // stunt only, not a stunt event
  sounds_.PlayEventGroup(16, {1, 2, 3}, 1.0f);
  int booms = 0;
  for (const std::string& call : fake_->calls) booms += call.rfind("PlaySoundEx(", 0) == 0;
  EXPECT_EQ(booms, 2);
  // The world's glass break plays the windshields' first level, its
  // explosion twice; the frame clears the requests and moves the world's
  // hold-off counter on.
  effectSounds.msSinceRequest = 0;
  Frame(100.0f);
  EXPECT_EQ(effectSounds.msSinceRequest, 100);
  effectSounds.glassBreak = {1, 0.8f, {0, 0, 4}};
  effectSounds.explosion = {1, 1.0f, {0, 0, 9}};
  EXPECT_EQ(Frame(), (std::vector<std::string>{"boom.wav", "boom.wav", "glass_small.wav"}));
  EXPECT_TRUE(Frame().empty());
  EXPECT_EQ(effectSounds.glassBreak.pending, 0);
  // Before any car sound exists a request is dropped, never played late.
  sounds_.SetCarSoundsCreated(false);
  effectSounds.splash = {1, 1.0f, {0, 0, 2}};
  Frame();
  EXPECT_EQ(effectSounds.splash.pending, 0);
  sounds_.SetCarSoundsCreated(true);
  EXPECT_TRUE(Frame().empty());
  // A grunt plays at 96 (it starts paused, so the volume is its own call).
  fake_->calls.clear();
  sounds_.PlayDriverGrunt(true, {0, 0, 3});
  ASSERT_EQ(fake_->calls.size(), 4u);
  const std::string grunt = fake_->calls[0].substr(fake_->calls[0].rfind(',') + 1);
  EXPECT_EQ(fake_->Find(std::stoi(grunt))->volume, 96);
}

TEST_F(CollisionSoundPlayerTest, AnEjectionScreamStarts200MsLater) {
  Load();
  RigidBody driver;
  driver.linearVelocity = {3.0f, 9.0f, 4.0f};
  sounds_.TriggerEvent(CollisionSoundPlayer::kEjectMale, &driver, 1.0f);
  int frame = 0;
  while (Frame().empty() && frame < 100) ++frame;
  EXPECT_NEAR(frame * 10, 200, 10);
  // It flies with the driver, its height's speed left out.
  bool horizontal = false;
  for (const std::string& call : fake_->calls) horizontal = horizontal || call.find(",(3,0,4))") != std::string::npos;
  EXPECT_TRUE(horizontal);
  // A missing scream table is no scream (and no division by zero).
  sounds_.TriggerEvent(CollisionSoundPlayer::kEjectFemale, &driver, 1.0f);
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(Frame().empty());
}

TEST_F(CollisionSoundPlayerTest, TheOldProductVersionPlaysNoScreamsAndNoVoices) {
  settings_->productVersion = 2;
  Load();
  RigidBody driver;
  sounds_.TriggerEvent(CollisionSoundPlayer::kEjectMale, &driver, 1.0f);
  sounds_.OnContact(Contact(1, 1, 9.0f, {3, 0, 0}));
  std::vector<std::string> all;
  for (int i = 0; i < 30; ++i)
    for (const std::string& name : Frame()) all.push_back(name);
  EXPECT_EQ(all, std::vector<std::string>{"hit_medium.wav"});
}

TEST_F(CollisionSoundPlayerTest, TheNitroGainFadesInHoldsAndFadesOut) {
  Load();
  sounds_.AssignNitroGainSlot(0, 7);
  sounds_.StartNitroGain(3, 500);  // no slot of its own
  EXPECT_EQ(sounds_.NitroGainChannel(0), -1);
  sounds_.StartNitroGain(7, 500);
  const int channel = sounds_.NitroGainChannel(0);
  ASSERT_NE(channel, -1);
  std::vector<int> volumes;
  for (int i = 0; i < 100 && sound_->IsChannelPlaying(channel); ++i) {
    Frame();
    volumes.push_back(fake_->Find(channel) ? fake_->Find(channel)->volume : -1);
  }
  // 10 ms frames: 90 reached at 250 ms, held 500 ms, gone 125 ms later.
  EXPECT_EQ(volumes[12], 43);
  EXPECT_EQ(volumes[25], 90);
  EXPECT_EQ(volumes[24], 86);
  const size_t firstFall = size_t(std::find_if(volumes.begin() + 26, volumes.end(), [](int v) { return v < 90; }) -
                                  volumes.begin());
  EXPECT_EQ(firstFall * 10, 780u);
  EXPECT_EQ(volumes.size() * 10, firstFall * 10 + 130);
  EXPECT_FALSE(sound_->IsChannelPlaying(channel));

  // During a replay nothing starts and a running one stops.
  sounds_.StartNitroGain(7, 500);
  sounds_.SetReplayPlayback(true);
  Frame();
  EXPECT_EQ(sounds_.NitroGainChannel(0), -1);
  sounds_.StartNitroGain(7, 500);
  EXPECT_EQ(sounds_.NitroGainChannel(0), -1);
}

TEST_F(CollisionSoundPlayerTest, AGroupOfMoreThanFourLevelsIsRejectedByName) {
  EXPECT_FATAL(Load("CollisionSoundTypes = { 'Car' }\nHitToCar = { Car = { Count = 5 } }\n"),
               "Collision sounds 'data/sound/collision_sounds.qed': group HitToCar.Car has Count 5; 0 to 4 levels");
  EXPECT_FATAL(Load("Explosion = { Count = -1 }\n"),
               "Collision sounds 'data/sound/collision_sounds.qed': group Explosion has Count -1; 0 to 4 levels");
  // Stunt-only groups load in a stunt event.
  Load(kFile, true);
  sounds_.PlayEventGroup(8, {}, 1.0f);
  int started = 0;
  for (const std::string& call : fake_->calls) started += call.rfind("PlaySoundEx(", 0) == 0;
  EXPECT_EQ(started, 1);
  sound_->SetStuntEvent(false);
}

// The program's collision sounds, loaded from the test file through the
// sound system as a race loads them.
class ProgramCollisionSoundsTest : public CollisionSoundPlayerTest {
 protected:
  void SetUp() override {
    CollisionSoundPlayerTest::SetUp();
    Write(CollisionSoundPlayer::kPath, kFile);
    CollisionSounds::Install<CollisionSoundPlayer>();
    program = CollisionSounds::Acquire();
    sound_->LoadCollisionSounds(false);
  }
  void TearDown() override {
    CollisionSounds::Release();
    CollisionSounds::Install(nullptr);
    CollisionSoundPlayerTest::TearDown();
  }
  void Ready() {
    sound_->LoadSampleBanks();
    program->SetCarSoundsCreated(true);
    StartedSamples();
  }
  CollisionSounds* program = nullptr;
};

// The race's physics impacts reach the collision sounds through the sound
// system: the bodies' tags are the 1-based sound types, and a negative or
// missing tag is no type.
TEST_F(ProgramCollisionSoundsTest, AnImpactIsHeardAsAContactOfItsTags) {
  const struct {
    int16_t tag1, tag2;
    std::vector<std::string> heard;
  } cases[] = {
      {1, 2, {"hit_light.wav"}},  // a car into a barrier at 5
      {-1, 2, {}},
      {1, 0, {}},
  };
  Ready();
  for (const auto& c : cases) {
    sound_->ResetCollisionSounds();
    ImpactEvent impact;
    impact.strength = 5.0f;
    impact.position = {3.0f, 0.0f, 0.0f};
    impact.tag1 = c.tag1;
    impact.tag2 = c.tag2;
    sound_->OnImpact(impact);
    fake_->calls.clear();
    program->UpdateEffects(10.0f);
    EXPECT_EQ(StartedSamples(), c.heard) << c.tag1 << "," << c.tag2;
  }
}

// The stunt's sound messages ask how long their event group's sound lasts
// (the demo tone: 100 ms): nothing for a group the file lacks, for a group
// outside stunt events, for any other message, or before the banks load.
TEST_F(ProgramCollisionSoundsTest, StuntSoundsLastAsLongAsTheirSample) {
  EXPECT_EQ(sound_->StuntSoundLengthMs(4021), 0);  // not loaded yet
  sound_->FreeCollisionSounds();
  sound_->LoadCollisionSounds(true);
  EXPECT_EQ(sound_->StuntSoundLengthMs(4021), 0);  // banks not loaded
  Ready();
  const struct {
    int32_t message, ms;
  } cases[] = {{4021, 100}, {4026, 0}, {4020, 0}, {4029, 0}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(sound_->StuntSoundLengthMs(c.message), c.ms) << c.message;
  for (int group : {-1, 16}) EXPECT_EQ(program->EventGroupLengthMs(group), 0) << group;
  sound_->FreeCollisionSounds();
  sound_->LoadCollisionSounds(false);
  sound_->LoadSampleBanks();
  EXPECT_EQ(sound_->StuntSoundLengthMs(4021), 0);  // HoopSwoosh is heard in stunt events only
}

// The local players get the nitro-gain slots as their cars are made; only
// theirs gain; the flying driver grunts with the driver's voice.
TEST_F(ProgramCollisionSoundsTest, LocalPlayersGainNitroAndFlyingDriversGrunt) {
  sound_->AddLocalPlayer(3);
  sound_->AddLocalPlayer(5);
  Ready();
  sound_->PlayNitroGain(2, 500);
  EXPECT_TRUE(StartedSamples().empty());
  sound_->PlayNitroGain(5, 500);
  EXPECT_EQ(StartedSamples(), std::vector<std::string>{"arena/nitrogain.wav"});
  sound_->PlayDriverGrunt(true, {1.0f, 0.0f, 0.0f});
  EXPECT_EQ(StartedSamples(), std::vector<std::string>{"voices/uh_female_11.wav"});
}

}  // namespace
}  // namespace vv
