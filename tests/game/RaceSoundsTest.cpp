// The race's car sounds on the demo loop with recording sound sets: made
// with each car from its engine table, started and stopped with the race,
// and fed each frame with the listener and the traffic around it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QuietGameCameras.h"
#include "QuietGameSound.h"
#include "RaceHarness.h"
#include "car/Car.h"
#include "game/GameCarSounds.h"
#include "render/CameraNode.h"
#include "TestPaths.h"

namespace vv {
namespace {

// A sound set that records what the race asks of it.
class RecordedCarSound : public RaceCarSound {
 public:
  void InitChassisState(ChassisSound& s) override { s = {}; }
  void InitEngine(EngineSound& s) override { s = {}; }
  void InitSurfaceState(SurfaceSound& s) override { s = {}; }
  void InitImpactState(ImpactSound& s) override { s = {}; }
  void PlayGearShift(EngineSound&, int gear) override { shifts.push_back(gear); }
  void TriggerEvent(int, const RigidBody&, float) override {}
  void Create(const char* table, bool full, int) override {
    engineTable = table ? table : "(null)";
    fullDetail = full;
  }
  void Start() override { ++starts; }
  void Stop() override { ++stops; }
  void Update(float ms) override {
    ++updates;
    lastMs = ms;
    heard = inputs;
  }

  std::string engineTable;
  bool fullDetail = false;
  int starts = 0, stops = 0, updates = 0;
  float lastMs = 0.0f;
  CarSoundInputs heard;
  std::vector<int> shifts;
};

class RecordedCarSounds : public GameCarSounds {
 public:
  std::unique_ptr<RaceCarSound> MakeCarSound() override { return std::make_unique<RecordedCarSound>(); }
  int FindSoundType(const char* name) override {
    const std::string n = name;
    return n == "Car" ? 1 : n == "Male" ? 3 : n == "Female" ? 4 : 0;
  }
};

// The listeners, the replay flag and the arena's stop.
class ListenerLog : public test::QuietGameSound {
 public:
  void SetListener(const Vector3&, const Vector3& position, const Matrix4&) override {
    listener = position;
    ++single;
  }
  void SetListeners(const Vector3*, int count) override { split = count; }
  void StopArenaSounds() override { ++arenaStops; }
  void Update() override { ++updates; }

  Vector3 listener;
  int single = 0, split = 0, arenaStops = 0, updates = 0;
};

class RaceSoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameCarSounds::Install<RecordedCarSounds>();
    GameCarSounds::Acquire();
    gameSound = &sound;
  }
  void TearDown() override {
    harness.reset();
    gameSound = nullptr;
    GameCarSounds::Release();
    GameCarSounds::Install(nullptr);
  }
  // Three participants, the first with the view; the others computer cars
  // when asked.
  void Make(bool computerOpponents) {
    harness = std::make_unique<test::RaceHarness>(VELVANE_DEMO_ARCHIVE, 3);
    if (computerOpponents)
      for (size_t i = 1; i < 3; ++i) harness->players[i]->kind = Player::kAi;
    harness->players[2]->femaleDriver = true;
    harness->Load();
  }
  RecordedCarSound& Set(size_t i) { return static_cast<RecordedCarSound&>(*harness->players[i]->carSound); }
  LocalRaceSession& Session() { return *harness->session; }

  ListenerLog sound;
  std::unique_ptr<test::RaceHarness> harness;
};

// Each car gets its own set, created from its row's engine table; only the
// viewer's has full detail. The car bodies carry the "Car" type, the
// drivers' bodies their voice from the start; the race's stop stops every
// set and the arena.
TEST_F(RaceSoundsTest, EveryCarHasItsSetStartedAndStoppedWithTheRace) {
  Make(false);
  for (size_t i = 0; i < 3; ++i) {
    Player& p = *harness->players[i];
    ASSERT_NE(p.carSound, nullptr);
    EXPECT_EQ(Set(i).engineTable, "Velvane2.EngineSounds.Demo");
    EXPECT_EQ(Set(i).fullDetail, i == 0) << i;
    EXPECT_EQ(p.car->Body().impactTag, 1);
    EXPECT_EQ(Set(i).starts, 0);
  }
  EXPECT_NE(harness->players[0]->carSound.get(), harness->players[1]->carSound.get());
  Session().StartCarSounds();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Set(i).starts, 1);
    const Ragdoll& driver = harness->players[i]->car->driver;
    ASSERT_GT(driver.SegmentCount(), 0);
    for (int s = 0; s < driver.SegmentCount(); ++s) EXPECT_EQ(driver.Segment(s).impactTag, i == 2 ? 4 : 3);
  }
  Session().Stop();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Set(i).stops, 1);
  EXPECT_EQ(sound.arenaStops, 1);
}

// The gearbox's shifts reach the car's own set.
TEST_F(RaceSoundsTest, TheGearboxShiftsReachTheCarsSet) {
  Make(false);
  harness->players[1]->car->GetDrivetrain().gearbox.SetGear(2);
  EXPECT_EQ(Set(1).shifts, std::vector<int>{2});
  EXPECT_TRUE(Set(0).shifts.empty());
}

// One view: the listener is the viewer's car, every set hears its car and
// the traffic factor of the computer cars near the listener; a thrown
// driver hands the listener to the camera; several views place a listener
// at each camera.
TEST_F(RaceSoundsTest, TheFrameHearsFromTheViewersCarWithTheTrafficAround) {
  Make(true);
  harness->StartRace();
  harness->Frame();
  CameraNode camera;
  camera.world.SetTranslation({5.0f, 7.0f, 9.0f});
  CameraNode* cameras[] = {&camera, &camera};
  Session().UpdateSounds(1, cameras, 16);
  const Vector3 own = harness->players[0]->car->Body().Position();
  EXPECT_EQ(sound.single, 1);
  EXPECT_FLOAT_EQ(sound.listener.x, own.x);
  EXPECT_FLOAT_EQ(sound.listener.z, own.z);
  float crowd = 1.0f;
  for (size_t i = 1; i < 3; ++i) {
    const float d2 = (harness->players[i]->car->Body().Position() - own).LengthSquared();
    ASSERT_LT(d2, 6400.0f);  // the grid is close together
    crowd += (1.0f - d2 / 6400.0f) * 0.5f;
  }
  for (size_t i = 0; i < 3; ++i) {
    const RecordedCarSound& set = Set(i);
    EXPECT_EQ(set.updates, 1);
    EXPECT_EQ(set.lastMs, 16.0f);
    EXPECT_NEAR(set.heard.trafficFactor, 0.4f * crowd + 0.5f, 1e-5f);
    const Vector3 at = harness->players[i]->car->Body().Position();
    EXPECT_EQ(set.heard.position.x, at.x);
    EXPECT_FALSE(set.heard.driverEjected);
    // On the start's asphalt: the grounds' first rolling sound, dry.
    for (const WheelSoundInputs& wheel : set.heard.wheels) {
      EXPECT_TRUE(wheel.contact);
      EXPECT_EQ(wheel.surface, 1);
      EXPECT_EQ(wheel.material, 0);
    }
    EXPECT_GT(set.heard.waterHeight, 0.0f);
  }
  EXPECT_EQ(sound.updates, 1);

  harness->players[0]->driverOut = true;
  Session().UpdateSounds(1, cameras, 16);
  EXPECT_FLOAT_EQ(sound.listener.x, 5.0f);
  EXPECT_FLOAT_EQ(sound.listener.z, 9.0f);
  EXPECT_TRUE(Set(0).heard.driverEjected);

  Session().UpdateSounds(2, cameras, 16);
  EXPECT_EQ(sound.split, 2);
  EXPECT_EQ(sound.single, 2);
}

// The views say how they show each car (one car, one mode, from one view).
class ShownCameras : public test::QuietGameCameras {
 public:
  int ViewCount() const override { return 2; }
  int CarViewMode(int v, const Car& car) const override { return v == view && &car == shown ? mode : 1; }
  int view = 0, mode = 1;
  const Car* shown = nullptr;
};

// The chassis is heard as the views show the car: the viewer's car from
// its camera inside at 0 (full), hidden looking back at 2, and otherwise
// whole at 1 (halved): every other car, a view beyond the frame's count,
// and a race without cameras.
TEST_F(RaceSoundsTest, TheChassisIsHeardAsTheViewsShowTheCar) {
  Make(true);
  harness->StartRace();
  harness->Frame();
  CameraNode camera;
  CameraNode* cameras[] = {&camera, &camera};
  Session().UpdateSounds(1, cameras, 16);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Set(i).heard.chassisMode, 1) << i;

  GameCameras::Install<ShownCameras>();
  auto* views = static_cast<ShownCameras*>(GameCameras::Acquire());
  views->shown = harness->players[0]->car;
  const struct {
    int view, mode, count, heard;
  } cases[] = {{0, 0, 1, 0}, {0, 2, 1, 2}, {1, 0, 1, 1}, {1, 0, 2, 0}};
  for (const auto& c : cases) {
    views->view = c.view;
    views->mode = c.mode;
    Session().UpdateSounds(c.count, cameras, 16);
    EXPECT_EQ(Set(0).heard.chassisMode, c.heard) << c.view << c.mode << c.count;
    for (size_t i = 1; i < 3; ++i) EXPECT_EQ(Set(i).heard.chassisMode, 1) << i;
  }
  GameCameras::Release();
  GameCameras::Install(nullptr);
}

}  // namespace
}  // namespace vv
