// Two runs of the same race with the same inputs give the same cars, bit
// for bit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CarStepTestSupport.h"
#include "core/MersenneTwister.h"

namespace vv::test {
namespace {

// Everything of a car that the next sub-step depends on, as raw words.
std::vector<uint32_t> StateOf(Car& car) {
  std::vector<uint32_t> words;
  auto add = [&](const void* p, size_t bytes) {
    const size_t at = words.size();
    words.resize(at + bytes / 4);
    std::memcpy(words.data() + at, p, bytes);
  };
  const RigidBody& b = car.Body();
  add(&b.transform, sizeof b.transform);
  add(&b.linearVelocity, sizeof(Vector3));
  add(&b.angularVelocity, sizeof(Vector3));
  for (int i = 0; i < 4; ++i) {
    const WheelObject& w = car.Wheel(i);
    add(&car.suspensionStates[i].length, 4);
    add(&w.spin, 4);
    add(&w.tire.slipRatio, 4);
    add(&w.tire.lateralSlip, 4);
    add(&w.contact, 4);
  }
  const Drivetrain& d = car.GetDrivetrain();
  add(&d.engine.spin, 4);
  add(&d.gearbox.currentGear, 4);
  add(&car.clockMs, 4);
  return words;
}

// Eight cars: two pairs driving head on into each other, two cars into
// the wall, two weaving on full throttle with the handbrake now and then.
// Which cars met another car's body at some point.
std::vector<std::vector<uint32_t>> RunRace(FlatTrackServices& track, int subSteps, std::vector<bool>& met) {
  MersenneTwister::Program().Seed(MersenneTwister::kDefaultSeed);
  PhysicsWorld::SetNextGroupId(1);
  DrivingScene scene(track);
  const float kPi = 3.14159265f;
  scene.Add({-30, 0, -20});
  scene.Add({-30, 0, 20}, kPi);
  scene.Add({-20, 0, -20}, 0.0f, 5.0f);
  scene.Add({-20.5f, 0, 20}, kPi, 5.0f);
  scene.Add({-5, 0, 60}, 0.0f, 10.0f);
  scene.Add({5, 0, 50}, 0.0f, 15.0f);
  scene.Add({60, 0, -150}, 0.0f, 8.0f);
  scene.Add({80, 0, -150}, 0.0f, 8.0f);
  for (size_t i = 0; i < scene.Count(); ++i) scene[i].GetDrivetrain().gearbox.automatic = true;
  met.assign(scene.Count(), false);
  scene.Run(subSteps, [&](int step, int car, CarControls& c) {
    const CarContactList& contacts = scene[size_t(car)].IncomingContacts();
    for (size_t k = 0; k < contacts.Count(); ++k) met[size_t(car)] = met[size_t(car)] || contacts[k].other;
    c = {};
    if (car < 6) {
      c.throttle = 0.8f;
      c.steering = car >= 4 ? 0.05f * float(car - 4) : 0.0f;
    } else {
      c.throttle = 1.0f;
      c.steering = std::sin(float(step) * 0.01f + float(car));
      c.handbrake = step % 400 < 40 ? 1.0f : 0.0f;
      c.nitro = 1.0f;
    }
  });
  std::vector<std::vector<uint32_t>> states;
  for (size_t i = 0; i < scene.Count(); ++i) states.push_back(StateOf(scene[i]));
  return states;
}

TEST_F(CarStep, TheSameRaceTwiceGivesTheSameCarsBitForBit) {
  constexpr int kSubSteps = 2000;
  std::vector<bool> met;
  const auto first = RunRace(track, kSubSteps, met);
  // The head-on pairs did meet.
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(met[i]) << "car " << i;
  const auto second = RunRace(track, kSubSteps, met);
  ASSERT_EQ(first.size(), 8u);
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], second[i]) << "car " << i;
}

}  // namespace
}  // namespace vv::test
