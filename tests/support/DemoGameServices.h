#pragma once

// The demo game's garage, profile and computer drivers as the race tests
// and the tutorial recorder play with them: no gtest here, so that a
// program built without the tests can use them.

#include <memory>

#include "DemoBodyAi.h"
#include "ai/AiDrivers.h"
#include "car/Garage.h"
#include "car/CarTuning.h"
#include "game/GameProfile.h"

namespace vv::test {

// The computer drivers of the AI library with the demo car's body.
class DemoBodyAiDrivers : public AiDrivers {
 public:
  std::unique_ptr<Player> CreateAiPlayer(int32_t number, int32_t profile, int32_t classIndex) override {
    return std::make_unique<DemoBodyAi>(number, profile, classIndex);
  }
};

// Every upgrade level gives its level as the tuning.
class DemoGarage : public Garage {
 public:
  void LoadData() override {}
  int GetNumCars() const override { return 1; }
  int GetCarIndex(int) const override { return 0; }
  char GetCarClass(int) const override { return 'a'; }
  CarTuning GetCarPerformanceAtUpgradeLevel(int, float level) const override { return CarTuning::Uniform(level); }
};

// The garage holds the demo coupe (class 1), the five other demo cars
// (class 2) and cars of class 4.
class DemoProfile : public GameProfile {
 public:
  void ResetRecordTables() override {}
  void Reset() override {}
  void AddDrivenDistance(float) override {}
  void AddEjectionDistance(float) override {}
  void CountEjection() override {}
  int32_t NumGarageCars() const override { return 2; }
  int32_t GarageCarClass(int32_t car) const override { return car == 0 ? 1 : car <= 5 ? 2 : 4; }
};

}  // namespace vv::test
