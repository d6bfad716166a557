#pragma once

// A loaded race whose first car the recorder tests pose by hand, and the
// times of recorded keyframes.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RaceHarness.h"
#include "RecordedKeyframes.h"
#include "TestPaths.h"
#include "car/Car.h"
#include "replay/CarKeyframePacked.h"
#include "replay/CarRecorder.h"
#include "replay/DriverKeyframePacked.h"
#include "replay/DriverRecorder.h"

namespace vv::test {

template <class K>
std::vector<int32_t> TimesOf(const std::vector<K>& keyframes) {
  std::vector<int32_t> times;
  for (const K& k : keyframes) times.push_back(k.time);
  return times;
}

// One car of the demo loop in the world, standing still until a test
// poses it; the race is not stepped.
class PosedCarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    race = std::make_unique<RaceHarness>(VELVANE_DEMO_ARCHIVE, 1);
    race->Load();
    race->StartRace(0);
  }
  void TearDown() override { race.reset(); }
  Car& car() { return *race->players[0]->car; }

  // The car at x = x0 + v t along the straight, moving at v m/s.
  void Pose(int32_t t, float v, float x0 = 0.0f) {
    RigidBody& body = car().Body();
    body.SetPosition({x0 + v * float(t) * 0.001f, 1.0f, 5.0f});
    body.linearVelocity = {v, 0.0f, 0.0f};
    body.angularVelocity = {};
  }

  // A straight drive recorded from time `from` to `to` in 10 ms steps.
  void RecordStraight(CarRecorder& recorder, int32_t from, int32_t to, float v) {
    for (int32_t t = from; t <= to; t += 10) {
      Pose(t, v);
      recorder.Record(car(), t);
    }
  }

  std::unique_ptr<RaceHarness> race;
};

}  // namespace vv::test
