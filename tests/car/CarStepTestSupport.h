#pragma once

// Demo cars driving on the flat test track through the race's sub-step:
// the car's collision box and projected areas as the demo car's body.ini
// gives them, the wheels at the corners of its footprint, and a scripted
// driver per car that shifts by the automatic choice.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "DemoCarBody.h"
#include "RunningGearTestSupport.h"
#include "car/Car.h"
#include "car/CarRaceStep.h"
#include "car/Participant.h"
#include "core/MessageQueue.h"
#include "physics/BodyShape.h"
#include "physics/PhysicsWorld.h"

namespace vv::test {

// A turn of `radians` about the up axis (0 faces +z).
inline Matrix4 Heading(float radians) {
  Matrix4 m;
  Matrix4::FromAxisAngle(m, {0, 1, 0}, radians);
  return m;
}

// The cars of one race on the flat track, stepped as the race loop steps
// them: each sub-step the script writes every car's inputs, the automatic
// gearbox picks its gear, the controls are applied for a 10 ms control
// step, the cars step, and each runs its once-a-frame work.
class DrivingScene {
 public:
  using Script = std::function<void(int step, int car, CarControls& controls)>;

  explicit DrivingScene(FlatTrackServices& track) : track_(track) {}
  ~DrivingScene() {
    for (auto& car : cars_) car->SetInWorld(false);
  }

  Car& Add(const Vector3& position, float heading = 0.0f, float speed = 0.0f) {
    participants_.push_back(std::make_unique<Participant>());
    Participant& p = *participants_.back();
    p.playerNumber = int32_t(participants_.size());
    cars_.push_back(std::make_unique<Car>(p, CarServices{&audio, nullptr}, 0, nullptr));
    Car& car = *cars_.back();
    p.car = &car;
    BuildDemoBody(car);
    car.SetInWorld(true);
    car.Teleport(position, Heading(heading), speed);
    pointers_.push_back(&car);
    return car;
  }

  void Run(int subSteps, const Script& script = {}) {
    for (int i = 0; i < subSteps; ++i) {
      clock.Advance(SubStepClock::kStepMs);
      for (size_t k = 0; k < cars_.size(); ++k) {
        Car& car = *cars_[k];
        if (script) script(step_, int(k), car.controls);
        Gearbox& gearbox = car.GetDrivetrain().gearbox;
        if (gearbox.automatic) gearbox.Shift(gearbox.ChooseGear());
        car.ApplyControls(SubStepClock::kStepMs, clock.SimulatedMs() - SubStepClock::kStepMs);
      }
      StepCars(track_.world, pointers_);
      for (auto& car : cars_) car->PostStep();
      ++step_;
    }
  }

  Car& operator[](size_t i) { return *cars_[i]; }
  Participant& ParticipantOf(size_t i) { return *participants_[i]; }
  size_t Count() const { return cars_.size(); }

  GearShiftRecorder audio;
  SubStepClock clock;

 private:
  FlatTrackServices& track_;
  std::vector<std::unique_ptr<Participant>> participants_;
  std::vector<std::unique_ptr<Car>> cars_;
  std::vector<Car*> pointers_;
  int step_ = 0;
};

// The demo database and the flat track as the current one.
class CarStep : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadDemoDatabase();
    currentTrackServices = &track;
  }
  void TearDown() override {
    scene.reset();
    currentTrackServices = nullptr;
    FreePropertyDb();
  }
  DrivingScene& Scene() {
    if (!scene) scene = std::make_unique<DrivingScene>(track);
    return *scene;
  }

  FlatTrackServices track;
  std::unique_ptr<DrivingScene> scene;
};

}  // namespace vv::test
