#pragma once

// A computer driver with the demo car on the demo loop: the loop's
// collision mesh and AI data built from its description, the demo
// database, and the race's frame and sub-step calls made by hand.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AiTestSupport.h"
#include "CarStepTestSupport.h"
#include "DemoTrack.h"
#include "DemoTrackAi.h"
#include "ai/driver/AiPlayer.h"
#include "ai/trackdata/AiTrackSectors.h"
#include "car/Car.h"
#include "car/CarRaceStep.h"
#include "physics/CollisionMesh.h"
#include "physics/CollisionMeshWriter.h"

namespace vv::test {

// The car gets the demo body by hand instead of its files.
class DemoAiPlayer : public AiPlayer {
 public:
  using AiPlayer::AiPlayer;

 protected:
  void LoadCarAssets(Car& car, LoadingProgress*) override { BuildDemoBody(car); }
};

// The demo loop's ground as the car's track.
class DemoLoopServices : public StubTrack {
 public:
  explicit DemoLoopServices(const demo::DemoTrack& track) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(WriteCollisionMesh(track.collision, CollisionWriteOptions{}, bytes, error)) << error;
    mesh.LoadFromBytes(bytes.data(), bytes.size(), "demo1");
    // The tire records of the demo database's dynamics, by surface.
    const int dynamics[demo::kDemoSurfaceCount] = {0, 3, 1, 2, 4, 1, 1};
    for (int id = 0; id < demo::kDemoSurfaceCount; ++id) {
      physics[id].collisionFlags = kBodyCollision | kCameraCollision | kRayCollision;
      surfaces[id].dynamics = dynamics[id];
      surfaces[id].stiffness = 0.5f;
    }
    world.staticMesh = &mesh;
    world.surfaceTable = physics;
  }
  PhysicsWorld* GetPhysicsWorld() const override { return const_cast<PhysicsWorld*>(&world); }
  const CollisionMesh* GetCollisionMesh() const override { return &mesh; }

  CollisionMesh mesh;
  PhysicsWorld world;
};

class AiDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadDemoDatabase();
    loop = BuildDemoTrack(trackName);
    AiTrackFile file;
    std::string error;
    ASSERT_TRUE(demo::BuildDemoTrackAi(loop, file, error)) << error;
    ASSERT_TRUE(ai.Load(file));
    services = std::make_unique<DemoLoopServices>(loop);
    currentTrackServices = services.get();
    AiPlayer::aiRace = AiRace{};
    Player::race = PlayerRaceContext{};
    Player::race.track = ai.track.get();
    sectors = std::make_unique<AiTrackSectors>(*ai.ai);
    trackSectors = sectors.get();
  }
  void TearDown() override {
    drivers.clear();
    trackSectors = nullptr;
    Player::race = PlayerRaceContext{};
    currentTrackServices = nullptr;
    services.reset();
    AiPlayer::aiRace = AiRace{};
    FreePropertyDb();
  }

  // A driver of profile 1, class 0, on its start point, reset for the race.
  AiPlayer& AddDriver(int32_t playerNumber, int32_t profile = 1) {
    drivers.push_back(std::make_unique<DemoAiPlayer>(playerNumber, profile, 0));
    AiPlayer& d = *drivers.back();
    d.CreateCar(nullptr, 0);
    d.car->SetInWorld(true);
    const StartPoint& start = ai.track->startPoints[(playerNumber - 1) % ai.track->startPointCount];
    d.car->Teleport(start.position, start.orientation, 0.0f);
    d.ResetForRace();
    d.ResetAiState(0);
    return d;
  }

  // The driver's car on the racing line of main-route sector `index`,
  // facing along it at `speed`, its track position known, racing.
  void PlaceOn(AiPlayer& d, int index, float speed) {
    AiSector& s = *ai.Sector(0, index);
    d.car->Teleport(s.racingLine + Vector3{0.0f, 0.5f, 0.0f}, AiPlayer::FacingAlong(s.racingDirection), speed);
    d.SetSectors(nullptr, nullptr, nullptr);
    d.UpdateDistance();
    d.UpdateTrackPosition();
    d.state = AiPlayer::kRacing;
    d.behaviour.Switch(AiBehaviour::kFollow);
  }

  // One race frame of `frameMs` at race clock `clock`: every driver's
  // Update, then 10 ms sub-steps of the participants' operations and the
  // cars, then the frame's end.
  void Frame(int32_t clock, int32_t frameMs = 20) {
    AiPlayer::aiRace.clock = clock;
    AiPlayer::aiRace.running = true;
    AiPlayer::aiRace.rulesTime = std::max(clock, 0);
    PhysicsWorld& world = services->world;
    std::vector<Car*> cars;
    for (auto& d : drivers) {
      d->overrideBits = clock < 0 ? Player::kOverrideHold : 0;
      d->Update(clock, frameMs);
      cars.push_back(d->car);
    }
    for (int i = 0; i < frameMs / 10; ++i) {
      for (auto& d : drivers) d->UpdateState(world, false);
      for (auto& d : drivers) d->UpdateLanes(world, false);
      for (auto& d : drivers) d->StepDriving(world, false);
      for (auto& d : drivers) d->StepControls(world, false);
      StepCars(world, cars);
    }
    for (auto& d : drivers) d->UpdateAfterStep();
  }

  const char* trackName = "demo1.lua";
  demo::DemoTrack loop;
  LoadedAi ai;
  std::unique_ptr<DemoLoopServices> services;
  std::unique_ptr<AiTrackSectors> sectors;
  std::vector<std::unique_ptr<AiPlayer>> drivers;
};

}  // namespace vv::test
