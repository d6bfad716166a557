// A race heard: the demo car on the demo loop with its own car sound set
// over the recording library, the race's collision sounds loaded and the
// race frame's sounds run after every frame, as the race screen does.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FakeSoundTest.h"
#include "RaceHarness.h"
#include "audio/CarSoundSet.h"
#include "audio/CarSoundSets.h"
#include "audio/CollisionSoundPlayer.h"
#include "core/PresentationRandom.h"
#include "render/CameraNode.h"

namespace vv {
namespace {

// The factory of the program over the test's sound system.
SoundSystem* testSound = nullptr;
class TestCarSoundSets : public CarSoundSets {
 public:
  std::unique_ptr<RaceCarSound> MakeCarSound() override { return std::make_unique<CarSoundSet>(*testSound); }
};

class RaceSoundTest : public test::FakeSoundTest {
 protected:
  void SetUp() override {
    test::FakeSoundTest::SetUp();
    PresentationRandom::Generator().Seed(3);
    testSound = sound_.get();
    gameSound = sound_.get();
    CollisionSounds::Install<CollisionSoundPlayer>();
    CollisionSounds::Acquire();
    GameCarSounds::Install<TestCarSoundSets>();
    GameCarSounds::Acquire();
  }
  void TearDown() override {
    race.reset();
    GameCarSounds::Release();
    GameCarSounds::Install(nullptr);
    CollisionSounds::Release();
    CollisionSounds::Install(nullptr);
    gameSound = nullptr;
    testSound = nullptr;
    test::FakeSoundTest::TearDown();
  }
  // The race load, the banks as the race screen loads them, and the start.
  void Start(int participants) {
    race = std::make_unique<test::RaceHarness>(VELVANE_DEMO_ARCHIVE, participants);
    for (auto& p : race->players) p->controller.Axis(1, 0, 100000, 1.0f);  // full throttle
    race->Load();
    sound_->LoadSampleBanks();
    race->StartRace(200);
    race->session->StartCarSounds();
  }
  // Frames of the race, each followed by the race frame's sounds.
  void Run(int frames) {
    CameraNode* cameras[] = {&camera};
    for (int i = 0; i < frames; ++i) {
      race->Frame(10);
      race->session->UpdateSounds(1, cameras, 10);
    }
  }
  CarSoundSet& Set(size_t i) { return static_cast<CarSoundSet&>(*race->players[i]->carSound); }

  CameraNode camera;
  std::unique_ptr<test::RaceHarness> race;
};

// The demo car at full throttle is heard: its engine loops play unpaused
// at a volume, the automatic gearbox's shifts play the gear-shift sample,
// and the race's stop silences the car.
TEST_F(RaceSoundTest, TheDemoCarsEngineAndGearShiftsAreHeard) {
  Start(1);
  StartedSamples();
  Run(400);
  const std::vector<std::string> started = StartedSamples();
  EXPECT_NE(std::find(started.begin(), started.end(), "gear_shift.wav"), started.end());
  EXPECT_GE(race->players[0]->car->GetDrivetrain().gearbox.currentGear, 2);
  CarSoundSet& set = Set(0);
  EXPECT_TRUE(set.HasFullDetail());
  EXPECT_EQ(set.Engine().EngineVolume(), 255);
  EXPECT_GT(set.Engine().RPM(), set.Engine().table.minRPM);
  int loud = 0;
  for (int c = 0; c < platform::kAudioChannelCount; ++c) {
    const platform::FakeAudioLibrary::Channel* channel = fake_->Find(c);
    if (!channel || !channel->playing || channel->paused || channel->volume == 0) continue;
    for (int h = 1; h <= sound_->SampleCount(); ++h)
      if (sound_->Entry(h)->sample == channel->sample && sound_->Entry(h)->name.rfind("engine_", 0) == 0) ++loud;
  }
  EXPECT_GE(loud, 1);
  race->session->Stop();
  EXPECT_FALSE(set.Engine().Started());
}

}  // namespace
}  // namespace vv
