#pragma once

// A demo car over the flat test track for the drivetrain and wheel tests:
// the track's collision mesh is built in memory, its surface rows are set
// here, and the car's sounds are recorded.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CarTestSupport.h"
#include "FlatTrack.h"
#include "car/Car.h"
#include "car/CarParameters.h"
#include "car/Participant.h"
#include "core/PropertyDb.h"
#include "physics/CollisionMesh.h"
#include "render/SceneNode.h"

namespace vv::test {

// Counts the gear-shift sounds the car asks for.
class GearShiftRecorder : public RecordingAudio {
 public:
  void PlayGearShift(EngineSound&, int gear) override { gears.push_back(gear); }
  std::vector<int> gears;
};

// The flat track: asphalt (0), grass (1) and concrete (2) rows with
// distinct tire kinds and bump-stop stiffnesses; tires smoke on asphalt,
// raise dust on grass, and bodies scraping the concrete spark.
class FlatTrackServices : public FakeTrack {
 public:
  FlatTrackServices() {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(demo::BuildFlatTrack(bytes, error)) << error;
    mesh.LoadFromBytes(bytes.data(), bytes.size(), "flat");
    for (int id = 0; id < 3; ++id) {
      physics[id].collisionFlags = kBodyCollision | kCameraCollision;  // no water for the rays
      surfaces[id].dynamics = id;
      surfaces[id].stiffness = 0.5f + 0.25f * float(id);
    }
    surfaces[0].roadEffect1[0] = 4;
    surfaces[1].roadEffect1[0] = 3;
    surfaces[2].sparks = 1;
    world.staticMesh = &mesh;
    world.surfaceTable = physics;
  }
  const CollisionMesh* GetCollisionMesh() const override { return &mesh; }
  CollisionMesh mesh;
};

// The demo database with each text (which must be there) replaced.
inline void LoadEditedDemoDatabase(const std::vector<std::pair<std::string, std::string>>& edits) {
  std::string source = DemoDatabaseSource();
  for (const auto& [from, to] : edits) {
    const size_t at = source.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    source.replace(at, from.size(), to);
  }
  LoadDbSource(source.c_str());
}

class RunningGear : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadDemoDatabase();
    currentTrackServices = &track;
  }
  void TearDown() override {
    car.reset();
    currentTrackServices = nullptr;
    FreePropertyDb();
  }

  // The demo car with its wheels set up at the corners of a 1.5 x 2.5 m
  // footprint, its body level at height `height` above the origin.
  Car& MakeCar(float height = 0.7f, int flags = 0) {
    car = std::make_unique<Car>(participant, CarServices{&audio, &replay}, flags, nullptr);
    const float hubY = car->Tires().axle[kFrontAxle].radius - car->Physics().centerOfMass.y;
    const Vector3 rest[4] = {{0.75f, hubY, 1.3f}, {-0.75f, hubY, 1.3f}, {-0.75f, hubY, -1.2f}, {0.75f, hubY, -1.2f}};
    for (int i = 0; i < 4; ++i) car->wheelRestPositions[i] = rest[i];
    car->tireSurfaceCount = 3;
    car->SetUpWheels();
    Place({0, height, 0});
    return *car;
  }
  // Holds the body level at `position`, its node and wheels' frames with it.
  void Place(const Vector3& position) {
    car->Body().transform = Matrix4::Identity();
    car->Body().SetPosition(position);
    car->RootNode().local = car->Body().transform;
    SceneNode::UpdateWorldTransforms(car->RootNode());
  }
  // The car's row as the car reads it.
  CarParameters TunedRow() const {
    CarParameters p;
    p.Load(participant.carIndex);
    p.ApplyTuning(participant.tuning);
    return p;
  }
  void Settle(int updates = 100) {
    for (int i = 0; i < updates; ++i) car->UpdateSuspension();
  }

  // One sub-step of the drivetrain, as the car's step runs it, with the
  // wheels' spins integrated in between.
  void StepDrivetrain(float dt = 0.01f) {
    Drivetrain& d = car->GetDrivetrain();
    d.engine.SetThrottle(car->controls.throttle);
    d.engine.PreStep();
    d.Update();
    for (int i = 0; i < 4; ++i) car->Wheel(i).IntegrateSpin(dt);
    d.PostStep(dt);
  }

  Participant participant;
  FlatTrackServices track;
  PhysicsWorld& world = track.world;
  GearShiftRecorder audio;
  CountingReplay replay;
  std::unique_ptr<Car> car;
};

}  // namespace vv::test
