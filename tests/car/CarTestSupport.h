#pragma once

// The demo game's database for the car tests, and fakes of the services a
// car is handed by its owner.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "PropertyDbTestUtil.h"
#include "StubTrack.h"
#include "car/CarAudio.h"
#include "car/Garage.h"
#include "car/LoadingProgress.h"
#include "car/ReplayKeyframes.h"
#include "car/TrackServices.h"
#include "physics/PhysicsWorld.h"
#include "render/SceneContainer.h"
#include "TestPaths.h"

namespace vv::test {

inline std::string DemoDatabaseSource() {
  std::ifstream in(VELVANE_DEMO_SOURCE_DIR "database/Velvane2.lua");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << "demo database source not found";
  return text.str();
}

// The demo database with every line holding one of `dropped` left out.
inline void LoadDemoDatabase(const std::vector<std::string>& dropped = {}) {
  std::istringstream in(DemoDatabaseSource());
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    bool drop = false;
    for (const std::string& d : dropped) drop = drop || line.find(d) != std::string::npos;
    if (!drop) kept += line + "\n";
  }
  LoadDbSource(kept.c_str());
}

// A garage of explicit cars, all with the same class.
class FakeGarage : public Garage {
 public:
  explicit FakeGarage(std::vector<int> rows = {}, char carClass = 'a') : rows_(std::move(rows)), class_(carClass) {}
  void LoadData() override { ++loads; }
  int GetNumCars() const override { return static_cast<int>(rows_.size()); }
  int GetCarIndex(int i) const override { return rows_[i]; }
  char GetCarClass(int) const override { return class_; }
  CarTuning GetCarPerformanceAtUpgradeLevel(int, float level) const override { return CarTuning::Uniform(level); }
  int loads = 0;

 private:
  std::vector<int> rows_;
  char class_;
};

// Hands out real records so that a car that forgets to give one back shows
// as a leak, and counts both ways.
class CountingReplay : public ReplayKeyframes {
 public:
  CarRecorderState* NewRecorders() override { return ++carsOut, new CarRecorderState; }
  void FreeRecorders(CarRecorderState* s) override { --carsOut, delete s; }
  int carsOut = 0;
};

class RecordingAudio : public CarAudio {
 public:
  void InitChassisState(ChassisSound& s) override { ++inits, s.msSinceBackfire = 1000; }
  void InitEngine(EngineSound& s) override { ++inits, s.engineKind = 1; }
  void InitSurfaceState(SurfaceSound&) override { ++inits; }
  void InitImpactState(ImpactSound&) override { ++inits; }
  void PlayGearShift(EngineSound&, int) override {}
  void TriggerEvent(int, const RigidBody&, float) override {}
  int inits = 0;
};

// A track with a physics world and a scene that counts the nodes filed.
class FakeTrack : public StubTrack {
 public:
  PhysicsWorld* GetPhysicsWorld() const override { return &world; }
  DeviceTexture* GetEnvironmentTexture(int i) const override { return environment[i]; }
  GroundLight GetGroundLight(const Vector3& position) const override {
    ++lightSamples;
    return light ? light(position) : GroundLight{};
  }
  void Insert(SceneNode& node, float) override { ++filed, node.gridEntry = reinterpret_cast<GridEntry*>(this); }

  mutable PhysicsWorld world;
  DeviceTexture* environment[2] = {};
  int filed = 0;
  // The ground light by position (full light while empty) and how often
  // it was asked.
  std::function<GroundLight(const Vector3&)> light;
  mutable int lightSamples = 0;

 protected:
  void Unfile(SceneNode&) override { --filed; }
};

class CountingProgress : public LoadingProgress {
 public:
  void Advance(float fraction) override { total += fraction, ++calls; }
  void Redraw() override { ++redraws; }
  float total = 0.0f;
  int calls = 0;
  int redraws = 0;
};

}  // namespace vv::test
