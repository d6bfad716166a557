// A race heard: the demo car on the demo loop with its own car sound set,
// the race's collision sounds loaded and the race frame's sounds run after
// every frame, as the race screen does; on the recording library (what is
// asked of it) and on the real library's offline output (what the mix is).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FakeSoundTest.h"
#include "OfflineSoundTest.h"
#include "RaceHarness.h"
#include "RaceSoundServices.h"
#include "core/MessageQueue.h"
#include "core/PresentationRandom.h"
#include "game/flow/RaceScreen.h"
#include "render/CameraNode.h"
#include "TestPaths.h"

namespace vv {
namespace {

// The program's race sound services over a test's sound system, and a race
// on full throttle: the demo car with the view, the others computer cars.
class HeardRace {
 public:
  explicit HeardRace(SoundSystem& sound) : sound_(sound), services_(sound) { PresentationRandom::Generator().Seed(3); }
  ~HeardRace() { race.reset(); }

  // The race load, the banks as the race screen loads them, and the start.
  void Start(int participants) {
    Make(participants);
    race->Load();
    sound_.LoadSampleBanks();
    race->StartRace(200);
    race->session->StartCarSounds();
  }
  // The race run by the race screen instead: its load (the level and the
  // banks), the start, and its frames, which are never drawn.
  void StartOnScreen(RaceScreen& screen, int participants) {
    Make(participants);
    screen.Load(*race->session, RaceScreenSetup{});
    race->StartRace(200);
    screen.OnRaceStart(0);
  }
  void ScreenFrame(RaceScreen& screen) {
    for (auto& p : race->players) p->controller.SetTime(race->session->raceTime);
    screen.Update(10);
    MessageQueue::Instance()->Process(10);
  }
  // A frame of the race, followed by the race frame's sounds.
  void Frame() {
    CameraNode* cameras[] = {&camera};
    race->Frame(10);
    race->session->UpdateSounds(1, cameras, 10);
  }
  CarSoundSet& Set(size_t i) { return static_cast<CarSoundSet&>(*race->players[i]->carSound); }

  CameraNode camera;
  std::unique_ptr<test::RaceHarness> race;

 private:
  // Full throttle: the demo car with the view, the others computer cars.
  void Make(int participants) {
    race = std::make_unique<test::RaceHarness>(VELVANE_DEMO_ARCHIVE, participants);
    for (auto& p : race->players) {
      p->controller.Axis(1, 0, 100000, 1.0f);
      if (p->playerNumber > 1) p->kind = Player::kAi;
    }
  }

  SoundSystem& sound_;
  test::RaceSoundServices services_;
};

class RaceSoundTest : public test::FakeSoundTest {
 protected:
  void SetUp() override {
    test::FakeSoundTest::SetUp();
    heard = std::make_unique<HeardRace>(*sound_);
  }
  void TearDown() override {
    heard.reset();
    test::FakeSoundTest::TearDown();
  }
  // The engine loops playing unpaused at a volume.
  int LoudEngineChannels() {
    int loud = 0;
    for (int c = 0; c < platform::kAudioChannelCount; ++c) {
      const platform::FakeAudioLibrary::Channel* channel = fake_->Find(c);
      if (!channel || !channel->playing || channel->paused || channel->volume == 0) continue;
      for (int h = 1; h <= sound_->SampleCount(); ++h)
        if (sound_->Entry(h)->sample == channel->sample && sound_->Entry(h)->name.rfind("engine_", 0) == 0) ++loud;
    }
    return loud;
  }
  std::unique_ptr<HeardRace> heard;
};

// The demo car at full throttle is heard: its engine loops play unpaused
// at a volume, the automatic gearbox's shifts play the gear-shift sample,
// and the race's stop silences the car.
TEST_F(RaceSoundTest, TheDemoCarsEngineAndGearShiftsAreHeard) {
  heard->Start(1);
  StartedSamples();
  for (int i = 0; i < 400; ++i) heard->Frame();
  const std::vector<std::string> started = StartedSamples();
  EXPECT_NE(std::find(started.begin(), started.end(), "gear_shift.wav"), started.end());
  EXPECT_GE(heard->race->players[0]->car->GetDrivetrain().gearbox.currentGear, 2);
  CarSoundSet& set = heard->Set(0);
  EXPECT_TRUE(set.HasFullDetail());
  EXPECT_EQ(set.Engine().EngineVolume(), 255);
  EXPECT_GT(set.Engine().RPM(), set.Engine().table.minRPM);
  EXPECT_GE(LoudEngineChannels(), 1);
  heard->race->session->Stop();
  EXPECT_FALSE(set.Engine().Started());
}

// The race screen's frames alone, never drawn (there is no render device):
// the car is heard as in a drawn race. The sounds follow the frames, once
// a frame: drawing a frame adds nothing.
TEST_F(RaceSoundTest, ARaceRunByTheScreenWithoutDrawingIsHeard) {
  RaceScreen screen;
  heard->StartOnScreen(screen, 1);
  for (int i = 0; i < 100; ++i) heard->ScreenFrame(screen);
  CarSoundSet& set = heard->Set(0);
  EXPECT_EQ(set.Engine().EngineVolume(), 255);
  EXPECT_GT(set.Engine().RPM(), set.Engine().table.minRPM);
  EXPECT_GE(LoudEngineChannels(), 1);
  EXPECT_EQ(set.TotalMs(), 1000.0f);
  for (int i = 0; i < 10; ++i) {
    heard->ScreenFrame(screen);
    screen.Draw(10);
  }
  EXPECT_EQ(set.TotalMs(), 1100.0f);
  screen.Unload();
}

class RaceMixTest : public test::OfflineSoundTest {
 protected:
  RaceMixTest() : OfflineSoundTest(22050) {}
  void SetUp() override {
    test::OfflineSoundTest::SetUp();
    heard = std::make_unique<HeardRace>(*sound_);
  }
  void TearDown() override {
    heard.reset();
    test::OfflineSoundTest::TearDown();
  }
  std::unique_ptr<HeardRace> heard;
};

// The demo car and seven computer cars, mixed 10 ms a frame: the mix is
// never NaN or beyond full scale, never more than 64 channels play, and the
// player's engine is heard over the last second.
TEST_F(RaceMixTest, ARaceOfEightMixesWithinTheChannelsAndTheEngineIsHeard) {
  heard->Start(8);
  double energy = 0.0;
  size_t samples = 0, bad = 0;
  int mostChannels = 0;
  for (int i = 0; i < 300; ++i) {
    heard->Frame();
    const std::vector<float> mix = Render(0.01);
    for (float v : mix) bad += !std::isfinite(v) || std::fabs(v) > 1.0f;
    if (i >= 200) {
      for (float v : mix) energy += double(v) * v;
      samples += mix.size();
    }
    int playing = 0;
    for (int c = 0; c < platform::kAudioChannelCount; ++c) playing += audio_->IsPlaying(c);
    mostChannels = std::max(mostChannels, playing);
  }
  EXPECT_EQ(bad, 0u);
  EXPECT_LE(mostChannels, 64);
  EXPECT_GT(mostChannels, 8);
  EXPECT_EQ(heard->Set(0).Engine().EngineVolume(), 255);
  EXPECT_LT(heard->Set(1).Engine().EngineVolume(), 255);  // a computer car
  EXPECT_GT(std::sqrt(energy / double(samples)), 0.01);
}

}  // namespace
}  // namespace vv
