// The car sound set with fixture cars on the recording library: the
// computer cars' engine volume in traffic and across zones, who gets full
// detail, the whoosh into a zone and the debris of hard contacts.

#include "audio/CarSoundSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "EngineTableFixture.h"
#include "FakeSoundTest.h"
#include "PropertyDbTestUtil.h"
#include "core/PresentationRandom.h"

namespace vv {
namespace {

class CarSoundSetTest : public test::FakeSoundTest {
 protected:
  void SetUp() override {
    test::FakeSoundTest::SetUp();
    PresentationRandom::Generator().Seed(9);
    test::LoadDbSource(test::kEngineTable);
    const std::vector<uint8_t> wav = platform::EncodeWav(test::Tone(200, 0.2, 0.3, 1, test::kToneRate), 16);
    for (const char* name : {"impact/reverb_wind_1", "impact/reverb_wind_2", "impact/reverb_wind_3",
                             "impact/reverb_wind_4", "impact/impact_particle_1", "impact/impact_particle_3",
                             "impact/impact_particle_4", "impact/impact_particle_7", "impact/impact_particle_13",
                             "impact/scrape_3"})
      Write(std::string("data/sound/") + name + ".wav", std::string(wav.begin(), wav.end()));
    // Full detail reads the chassis and surface files: none of their sounds here.
    for (const char* path : {ChassisSounds::kPath, SurfaceSounds::kPath}) Write(path, "");
  }
  void TearDown() override {
    cars_.clear();
    FreePropertyDb();
    test::FakeSoundTest::TearDown();
  }
  CarSoundSet& Make(bool fullDetail) {
    cars_.push_back(std::make_unique<CarSoundSet>(*sound_));
    CarSoundSet& car = *cars_.back();
    EngineSound record;
    car.InitEngine(record);
    car.Create("Engine", fullDetail);
    return car;
  }
  void StartAll() {
    sound_->LoadSampleBanks();
    for (auto& car : cars_) car->Start();
  }
  std::vector<std::unique_ptr<CarSoundSet>> cars_;
};

TEST_F(CarSoundSetTest, ComputerCarsAreQuieterInTrafficAndInAnotherZone) {
  CarSoundSet& car = Make(false);
  StartAll();
  car.inputs.zone = 0;
  car.inputs.trafficFactor = 0.9f;  // alone near the listener
  car.Update(10.0f);
  EXPECT_EQ(car.Engine().EngineVolume(), 200);
  sound_->Zones()->SetZone(1);  // the listener is in a tunnel, the car is not
  car.Update(10.0f);
  EXPECT_EQ(car.Engine().EngineVolume(), 100);
  sound_->Zones()->SetZone(0);
  const Vector3 listener{0, 0, 0};
  const Vector3 others[] = {{40, 0, 0}, {0, 0, 81}};  // the second is out of range
  car.inputs.trafficFactor = CarSoundSet::TrafficFactor(listener, others, 2);
  EXPECT_FLOAT_EQ(car.inputs.trafficFactor, 1.05f);
  car.Update(10.0f);
  EXPECT_EQ(car.Engine().EngineVolume(), 171);
}

TEST_F(CarSoundSetTest, FullDetailIsForAtMostTwoViewsOutsideMode7) {
  EXPECT_TRUE(CarSoundSet::FullDetail(true, 0, 1, false));
  EXPECT_TRUE(CarSoundSet::FullDetail(true, 0, 2, false));
  EXPECT_FALSE(CarSoundSet::FullDetail(true, 0, 3, false));  // a third local player
  EXPECT_TRUE(CarSoundSet::FullDetail(true, 0, 3, true));
  EXPECT_FALSE(CarSoundSet::FullDetail(true, 7, 1, false));
  EXPECT_FALSE(CarSoundSet::FullDetail(false, 0, 1, false));
  // Without full detail the engine is the computer variant: no idle loop.
  CarSoundSet& computer = Make(false);
  CarSoundSet& player = Make(true);
  StartAll();
  for (CarSoundSet* car : {&computer, &player}) {
    car->inputs.zone = 0;
    car->inputs.engineRPM = 3000.0f;
    car->Update(10.0f);
  }
  EXPECT_EQ(computer.Engine().IdleChannel(), -1);
  EXPECT_NE(player.Engine().IdleChannel(), -1);
  EXPECT_EQ(player.Engine().EngineVolume(), 255);
  player.inputs.driverEjected = true;
  player.Update(10.0f);
  EXPECT_EQ(player.Engine().EngineVolume(), 0);
}

TEST_F(CarSoundSetTest, TheWhooshIntoAZoneFollowsTheSpeed) {
  CarSoundSet& car = Make(true);
  StartAll();
  struct Case {
    float speed;
    const char* sample;  // null: none
    int volume;
  };
  for (const Case& c : {Case{16.0f, nullptr, 0}, Case{20.0f, "impact/reverb_wind_1.wav", 51},
                        Case{50.0f, "impact/reverb_wind_3.wav", 255}, Case{60.0f, "impact/reverb_wind_4.wav", 255}}) {
    SCOPED_TRACE(c.speed);
    car.inputs.velocity = {0.0f, 0.0f, c.speed};
    car.inputs.zone = 0;
    car.Update(10.0f);
    fake_->calls.clear();
    car.inputs.zone = 2;
    car.Update(10.0f);
    const std::vector<std::string> calls = fake_->calls;
    std::vector<std::string> whooshes;
    for (const std::string& name : StartedSamples())
      if (name.find("reverb_wind") != std::string::npos) whooshes.push_back(name);
    if (!c.sample) {
      EXPECT_TRUE(whooshes.empty());
      continue;
    }
    ASSERT_EQ(whooshes, std::vector<std::string>{c.sample});
    // The whoosh is the frame's only sound started; its channel's volume.
    std::string channel;
    for (const std::string& call : calls)
      if (call.rfind("PlaySoundEx(", 0) == 0) channel = call.substr(call.rfind(',') + 1, call.size() - call.rfind(',') - 2);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetVolume(" + channel + "," + std::to_string(c.volume) + ")"),
              calls.end());
  }
  // At 20 m/s the pitch is 0.9 of the sample's own rate.
  car.inputs.velocity = {0.0f, 0.0f, 20.0f};
  car.inputs.zone = 0;
  car.Update(10.0f);
  fake_->calls.clear();
  car.inputs.zone = 1;
  car.Update(10.0f);
  bool pitched = false;
  for (const std::string& call : fake_->calls) pitched = pitched || call.find(",19845)") != std::string::npos;
  EXPECT_TRUE(pitched);
}

TEST_F(CarSoundSetTest, HardContactsScatterDebrisForAWhile) {
  CarSoundSet& car = Make(true);
  StartAll();
  car.inputs.zone = 0;
  ContactEffect contact;
  contact.impactSpeed = 4.9f;
  sound_->QueueContactEffect(contact);
  car.Update(10.0f);
  EXPECT_FALSE(car.BurstActive());
  for (int run = 0; run < 20; ++run) {
    contact.impactSpeed = 15.0f;
    sound_->QueueContactEffect(contact);
    car.Update(10.0f);
    ASSERT_TRUE(car.BurstActive());
    EXPECT_EQ(car.BurstLevel(), 2);
    EXPECT_GE(car.BurstDurationMs(), 720.0f);
    EXPECT_LE(car.BurstDurationMs(), 1080.0f);
  }
  StartedSamples();
  int debris = 0;
  for (int frame = 0; frame < 120; ++frame) {
    car.Update(10.0f);
    for (const std::string& name : StartedSamples()) debris += name.find("impact_particle") != std::string::npos;
  }
  EXPECT_FALSE(car.BurstActive());
  EXPECT_GT(debris, 0);
  EXPECT_LE(debris, 6);  // one chance every 200 ms at most
}

// A race restart starts the set again: the scrape loop of the first start
// is stopped and released, not left reserved beside the new one.
TEST_F(CarSoundSetTest, ARestartKeepsOneScrapeLoop) {
  CarSoundSet& car = Make(true);
  StartAll();
  const int first = car.ScrapeChannel();
  ASSERT_NE(first, -1);
  car.Start();
  int scrapes = 0;
  for (int c = 0; c < platform::kAudioChannelCount; ++c) {
    const platform::FakeAudioLibrary::Channel* channel = fake_->Find(c);
    if (channel && channel->playing && channel->sample == sound_->Entry(sound_->RegisterSample("impact/scrape_3.wav", kSample3DLoop))->sample)
      ++scrapes;
  }
  EXPECT_EQ(scrapes, 1);
  car.Stop();
  EXPECT_EQ(car.ScrapeChannel(), -1);
}

}  // namespace
}  // namespace vv
