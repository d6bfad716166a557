#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "CarTestSupport.h"
#include "FatalTrap.h"
#include "car/AnimationClip.h"
#include "car/Car.h"
#include "car/Participant.h"
#include "core/MersenneTwister.h"
#include "core/PropertyDb.h"
#include "render/SceneNode.h"
#include "../support/TempDir.h"

namespace vv {
namespace {

class CarDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadDemoDatabase();
    car = std::make_unique<Car>(participant, CarServices{}, Car::kLocalHuman, nullptr);
  }
  void TearDown() override {
    car.reset();
    FreePropertyDb();
  }
  // A clip of `bones` bones whose root's x position is the time of its key
  // (every 250 ms from 0 to 1000), so a sample shows the time it read.
  std::string TimeClip(int bones) {
    AnimationClipFile clip;
    clip.start = 0;
    clip.end = 1001;
    for (int b = 0; b < bones; ++b) {
      AnimationBoneTrack bone;
      bone.parent = b - 1;
      for (int t = 0; t <= 1000; t += 250) bone.keys.push_back({t, {b == 0 ? float(t) : 0.0f, 0, 0}, {0, 0, 0, 1}});
      clip.bones.push_back(bone);
    }
    const std::vector<uint8_t> bytes = WriteAnimationClipFile(clip);
    return dir.Write("wiper" + std::to_string(bones) + ".qsa", std::string(bytes.begin(), bytes.end()));
  }

  test::TempDir dir;
  Participant participant;
  std::unique_ptr<Car> car;
};

TEST_F(CarDriver, FastPowerWorksOnTheFloatBits) {
  EXPECT_EQ(std::bit_cast<int32_t>(0.00001f) - 0x3F800000, -139999828);
  EXPECT_EQ(std::bit_cast<int32_t>(0.00002f) - 0x3F800000, -131611220);
  EXPECT_EQ(FastPower(0.00001f, 0.0f), 1.0f);
  EXPECT_NEAR(FastPower(0.00001f, 1.0f), 0.00001f, 1e-10f);
  EXPECT_EQ(std::bit_cast<int32_t>(FastPower(0.00001f, 0.01f)), 0x3F800000 - 1399998);
  EXPECT_NEAR(FastPower(0.25f, 0.5f), 0.5f, 0.03f);  // close to the true power
  // A stalled frame of many seconds decays to nothing instead of
  // overflowing the bits.
  EXPECT_EQ(FastPower(0.00001f, 20.0f), 0.0f);
  EXPECT_EQ(FastPower(0.00002f, 1e6f), 0.0f);
}

TEST_F(CarDriver, SeatMotionFollowsTheBodyAndFadesInWithSpeed) {
  RigidBody& body = car->Body();
  const Vector3 r = car->Physics().driverSeat;
  ASSERT_GT(r.Length(), 0.1f);
  body.angularVelocity = {0, 2, 0};
  car->UpdateSeatVelocity();
  EXPECT_EQ(car->seat.seatMotion, (Vector3{0, 2, 0}.Cross(r)));

  struct Case {
    float speed, fade;
  };
  for (const Case& c : {Case{0.05f, 0.0f}, Case{0.3f, 0.5f}, Case{0.5f, 1.0f}, Case{3.0f, 1.0f}}) {
    car->ClearSeatMotion();
    body.angularVelocity = {};
    body.linearVelocity = {0, 0, c.speed};
    car->inverseStep = 100.0f;
    car->UpdateSeatAcceleration({4, 0, 0});
    EXPECT_NEAR(car->seat.seatMotion.x, 4.0f * c.fade, 1e-5f) << c.speed;
    EXPECT_NEAR(car->seat.smoothedAcceleration.x, 0.35000002f * 4.0f * c.fade, 1e-5f) << c.speed;
  }
  // The seat's own turn counts as the change of its velocity over the step.
  car->ClearSeatMotion();
  body.angularVelocity = {0, 2, 0};
  car->UpdateSeatAcceleration({});
  const Vector3 expected = Vector3{0, 2, 0}.Cross(r) * 100.0f;
  EXPECT_NEAR((car->seat.seatMotion - expected).Length(), 0.0f, 1e-3f);
}

TEST_F(CarDriver, CameraSwayTargetGrowsFromTwoToFourteen) {
  // The body turned a quarter about y: the sway is in the body's axes.
  Matrix4 turned;
  Matrix4::RotationY(turned, 1.5707964f);
  car->Body().transform = turned;
  struct Case {
    float acceleration, length;
  };
  for (const Case& c : {Case{1.5f, 0.0f}, Case{8.0f, 0.5f}, Case{14.0f, 1.0f}, Case{20.0f, 1.0f}}) {
    car->ClearSeatMotion();
    car->seat.smoothedAcceleration = {c.acceleration, 0, 0};
    for (int frame = 0; frame < 60; ++frame) car->AnimateDriver(0.1f);
    const Vector3 sway = car->seat.cameraSway;
    EXPECT_NEAR(sway.Length(), c.length, 1e-4f) << c.acceleration;
    const Vector3 along = turned.Row(0) * sway.x + turned.Row(1) * sway.y + turned.Row(2) * sway.z;
    EXPECT_NEAR(along.x, c.length, 1e-4f) << c.acceleration;
  }
}

TEST_F(CarDriver, SteeringWheelWobblesOnlyAtSpeedAndNeverPassesAQuarterTurn) {
  SceneNode wheel;
  wheel.local.SetTranslation({0.3f, 0.8f, 0.5f});
  car->steeringWheelNode = &wheel;
  // Below 5 m/s an old wobble decays and the wheel settles on the steering.
  car->Body().linearVelocity = {0, 0, 4};
  car->seat.wheelWobble = 0.3f;
  float previous = 0.3f;
  for (int frame = 0; frame < 100; ++frame) {
    car->AnimateDriver(0.02f);
    EXPECT_LT(std::fabs(car->seat.wheelWobble), previous);
    previous = std::fabs(car->seat.wheelWobble);
  }
  EXPECT_LT(previous, 1e-6f);
  EXPECT_NEAR(wheel.local.Row(0).x, 1.0f, 1e-5f);
  EXPECT_EQ(wheel.local.Translation(), (Vector3{0.3f, 0.8f, 0.5f}));
  // Full steering at 30 m/s: a quarter turn about the column, a positive
  // wobble cut off there; the column stays put.
  car->Body().linearVelocity = {0, 0, 30};
  bool wobbled = false;
  car->controls.steering = 1.0f;
  for (int frame = 0; frame < 50; ++frame) {
    car->AnimateDriver(0.02f);
    wobbled = wobbled || car->seat.wheelWobble != 0.0f;
    const float cosine = wheel.local.Row(0).Dot({1, 0, 0});
    EXPECT_GT(cosine, -1e-5f) << frame;
    EXPECT_LT(cosine, 0.2f) << frame;
    if (car->seat.wheelWobble >= 0.0f) {
      EXPECT_NEAR(cosine, 0.0f, 1e-5f) << frame;
    }
    EXPECT_NEAR((wheel.local.Row(2) - Vector3{0, 0, 1}).Length(), 0.0f, 1e-5f);
  }
  EXPECT_TRUE(wobbled);
}

TEST_F(CarDriver, TheWobbleLeavesTheProgramsGeneratorAlone) {
  MersenneTwister::Program().Seed(99);
  car->Body().linearVelocity = {0, 0, 30};
  for (int frame = 0; frame < 10; ++frame) car->AnimateDriver(0.02f);
  MersenneTwister fresh;
  fresh.Seed(99);
  EXPECT_EQ(MersenneTwister::Program().Next(), fresh.Next());
}

TEST_F(CarDriver, WipersSweepOutAndBackEveryTwoSeconds) {
  MeshNode left;
  car->SetWiper(0, &left, TimeClip(2).c_str(), {0.5f, 1.0f, 1.2f});
  car->Body().SetPosition({10, 0, 0});
  // Phases 0, 0.5, 1, 1.5 and 2 (back to 0): the clip time goes 0, 0.5, 1,
  // 0.5, 0 (mode 0 reads floor(t x 1000)).
  const float times[] = {0, 500, 1000, 500, 0};
  car->AnimateDriver(0.0f);
  for (int i = 0; i < 5; ++i) {
    if (i > 0) car->AnimateDriver(0.5f);
    EXPECT_EQ(left.bones.count, 2);
    ASSERT_EQ(left.bones.matrices, car->wipers[0].bones);
    EXPECT_NEAR(left.bones.matrices[0].Translation().x, 10.5f + times[i], 1e-3f) << i;
  }
  EXPECT_EQ(left.world.Translation(), (Vector3{10.5f, 1.0f, 1.2f}));
  EXPECT_EQ(car->visualLink.centre, (Vector3{10.5f, 1.0f, 1.2f}));
  EXPECT_TRUE(left.flags & kNodeMoved);

  MeshNode right;
  const std::string five = TimeClip(5);
  EXPECT_FATAL(car->SetWiper(1, &right, five.c_str(), {}), ("Wiper clip<" + five + "> has 5 bones; a wiper has room for 4").c_str());
  EXPECT_EQ(car->wipers[1].clip, nullptr);
}

}  // namespace
}  // namespace vv
