#pragma once

// The camera manager of a race, in a folder of camera files the tests
// write, with the demo database, a race whose rules and stunt the tests
// choose, and participants made of plain bodies: a car body and three
// driver segments that are "in the world" while driverOut is set.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CarTestSupport.h"
#include "TempDir.h"
#include "camera/CameraManager.h"
#include "camera/CameraSet.h"
#include "car/GameRaceState.h"
#include "car/Ragdoll.h"
#include "core/MessageQueue.h"
#include "core/PropertyDb.h"
#include "physics/RigidBody.h"

namespace vv::test {

class FakeRace : public GameRaceState {
 public:
  ResetTimes GetResetTimes() const override { return {}; }
  int32_t PreRace() const override { return 0; }
  bool Holding() const override { return false; }
  int32_t GameKind() const override { return 0; }
  int32_t RulesKind() const override { return rulesKind; }
  int32_t StuntKind() const override { return stuntKind; }
  void StepRules(Participant&, TrackServices&, int32_t, int32_t) override {}
  void StepObjectRecorder(int32_t) override {}
  int32_t rulesKind = 1;
  int32_t stuntKind = 0;
};

class FakeParticipant : public CameraParticipant {
 public:
  Car* GetCar() const override { return nullptr; }
  RigidBody* CarBody() const override { return &car; }
  int32_t PlayerNumber() const override { return number; }
  RigidBody* RagdollSegment(int i) const override {
    if (!driverOut || i < 0 || i >= 3) return nullptr;
    return driver ? &driver->Segment(i) : &segments[i];
  }
  bool IsWrecked() const override { return wrecked; }
  bool GoalView() const override { return goalView; }
  Vector3 StoredHeading() const override { return heading; }
  CameraList* CarCameras() override { return &cameras; }

  // Moves the car, and the driver with it unless he is out.
  void Place(const Vector3& p) {
    car.transform.SetTranslation(p);
    if (!driverOut)
      for (RigidBody& s : segments) s.transform.SetTranslation(p);
  }

  mutable RigidBody car;
  mutable RigidBody segments[3];
  // A whole rag-doll whose segments stand in for the plain ones, when set.
  Ragdoll* driver = nullptr;
  int32_t number = 1;
  bool driverOut = false, wrecked = false, goalView = false;
  Vector3 heading{0, 0, 1};
  CameraList cameras;
};

// A camera table of one key: a chase camera with the car tracker.
inline std::string ChaseCamera(float fov = 70) {
  return "{ AnimationType = 1, PositionType = 2, TargetType = 2, ZoomType = 1, TrackerType = 2,"
         " PositionFrames = { { Offset = {0, 2, -6} } }, TargetFrames = { { Offset = {0, 1, 0} } },"
         " ZoomFrames = { { FOV = " + std::to_string(fov) + " } }, TrackerData = { Stiffness = {0.25, 0.25, 0} } }";
}

// A track camera on a pole, seeing the square of half-size `half` round
// (x, z).
inline std::string PoleCamera(float x, float z, float half, float minTime = 1, float maxTime = 3) {
  auto n = [](float v) { return std::to_string(v); };
  return "{ AnimationType = 1, PositionType = 1, TargetType = 2, ZoomType = 1, MinDisplayTime = " + n(minTime) +
         ", MaxDisplayTime = " + n(maxTime) + ", PositionFrames = { { Position = {" + n(x) + ", 10, " + n(z - 20) +
         "} } }, TargetFrames = { { Offset = {0, 1, 0} } }, ZoomFrames = { { FOV = 50 } }, Area = { {" +
         n(x - half) + ", " + n(z - half) + "}, {" + n(x + half) + ", " + n(z - half) + "}, {" + n(x + half) + ", " +
         n(z + half) + "}, {" + n(x - half) + ", " + n(z + half) + "} } }";
}

inline constexpr const char* kRagdollCamera =
    "Cameras = { { AnimationType = 1, PositionType = 2, TargetType = 2, ZoomType = 1,"
    " PositionFrames = { { Offset = {0, 0.5, -5} } }, TargetFrames = { { Offset = {0, 0, 0} } },"
    " ZoomFrames = { { FOV = 70 } } } }";

class ManagerScene : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    dir.Write(kCameraTemplatesFile, "Templates = {}");
    dir.Write(CameraManager::kRagdollCameraFile, kRagdollCamera);
    LoadDemoDatabase();
    queue = MessageQueue::Acquire();
    GameRaceState::Install<FakeRace>();
    race = static_cast<FakeRace*>(GameRaceState::Acquire());
  }
  void TearDown() override {
    if (acquired_) GameCameras::Release();
    GameCameras::Install(nullptr);
    GameRaceState::Release();
    GameRaceState::Install(nullptr);
    MessageQueue::Release();
    FreePropertyDb();
    std::filesystem::current_path(previous_);
  }

  // The race's manager, as the mode switch acquires it, with `views` views.
  CameraManager& Acquire(int views = 1) {
    GameCameras::Install<CameraManager>();
    manager = static_cast<CameraManager*>(GameCameras::Acquire());
    acquired_ = true;
    manager->CreatePlayerViews(views);
    return *manager;
  }
  void Release() {
    GameCameras::Release();
    acquired_ = false;
    manager = nullptr;
  }
  // Writes a camera file of the given camera tables.
  void WriteCameras(const std::string& path, const std::vector<std::string>& tables) {
    std::string text = "Cameras = {\n";
    for (const std::string& t : tables) text += t + ",\n";
    dir.Write(path, text + "}\n");
  }
  void LoadCar(FakeParticipant& p, const std::vector<std::string>& tables) {
    WriteCameras("car.ini", tables);
    CameraManager::LoadCarCameraFile("car.ini", p.cameras);
  }
  void Run(int steps) {
    for (int i = 0; i < steps; ++i) manager->Update(0.01f);
  }

  TempDir dir;
  MessageQueue* queue = nullptr;
  FakeRace* race = nullptr;
  CameraManager* manager = nullptr;

 private:
  std::filesystem::path previous_;
  bool acquired_ = false;
};

}  // namespace vv::test
