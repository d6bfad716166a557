// The car step: demo cars on the flat track set down, driven, braked,
// steered and dropped; the sub-step decision; the watchdog's request.

#include <gtest/gtest.h>

#include <cmath>

#include "CarStepTestSupport.h"
#include "car/CarRaceStep.h"
#include "core/Message.h"
#include "core/MessageQueue.h"

namespace vv::test {
namespace {

float Speed(Car& car) { return car.Body().linearVelocity.Length(); }
int WheelsDown(Car& car) {
  int n = 0;
  for (int i = 0; i < 4; ++i) n += car.Wheel(i).contact ? 1 : 0;
  return n;
}

TEST_F(CarStep, ATeleportAtRestStaysAtRestOnAllFourWheels) {
  Car& car = Scene().Add({0, 0, 0});
  EXPECT_EQ(Speed(car), 0.0f);
  EXPECT_EQ(WheelsDown(car), 4);
  // Settled: a second of racing without input hardly moves it.
  const Vector3 start = car.Body().Position();
  Scene().Run(100);
  EXPECT_EQ(WheelsDown(car), 4);
  EXPECT_LT(Speed(car), 0.05f);
  EXPECT_LT((car.Body().Position() - start).Length(), 0.02f);
  // The body stands clear of the ground, the centre of mass about where
  // the springs hold it under the car's own weight.
  EXPECT_NEAR(car.Body().Position().y, 0.72f, 0.05f);
  EXPECT_EQ(car.clockMs, 1000);
}

TEST_F(CarStep, ATeleportAtSpeedRollsInTheAutomaticsGearWithTheEngineMatched) {
  Car& car = Scene().Add({0, 0, -100}, 0.0f, 20.0f);
  const Vector3 forward = car.Body().transform.Row(2);
  EXPECT_NEAR((car.Body().linearVelocity - forward * 20.0f).Length(), 0.0f, 1e-5f);
  const Drivetrain& d = car.GetDrivetrain();
  EXPECT_TRUE(d.gearbox.automatic);
  EXPECT_GE(d.gearbox.currentGear, 1);
  EXPECT_FLOAT_EQ(d.engine.spin, d.gearbox.spin * d.gearbox.ratio);
  EXPECT_GT(d.engine.rpm, d.engine.idleRpm);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(car.Wheel(i).spin * car.Wheel(i).radius, 20.0f) << i;
  // Holding the speed with a little throttle, it rolls straight on.
  Scene().Run(50, [](int, int, CarControls& c) { c.throttle = 0.2f; });
  EXPECT_NEAR(Speed(car), 20.0f, 1.0f);
  EXPECT_NEAR(car.Body().linearVelocity.Normalized().Dot(forward), 1.0f, 1e-3f);
}

TEST_F(CarStep, FullThrottlePassesTwentyMetresASecondShiftingUp) {
  Car& car = Scene().Add({0, 0, -190});
  Gearbox& gearbox = car.GetDrivetrain().gearbox;
  gearbox.automatic = true;
  int steps = 0;
  while (Speed(car) < 21.0f && steps < 1500) {
    Scene().Run(10, [](int, int, CarControls& c) { c.throttle = 1.0f; });
    steps += 10;
    for (int i = 0; i < 4; ++i)
      ASSERT_TRUE(car.Wheel(i).tire.slipRatio >= -20.0f && car.Wheel(i).tire.slipRatio <= 50.0f) << steps;
  }
  EXPECT_GE(Speed(car), 21.0f) << "after " << steps * 10 << " ms";
  EXPECT_GE(gearbox.currentGear, 2);
  EXPECT_EQ(WheelsDown(car), 4);
  // Straight ahead all the way.
  EXPECT_LT(std::fabs(car.Body().Position().x), 1.0f);
}

TEST_F(CarStep, TheBrakesStopItFromTwentyMetresASecond) {
  Car& car = Scene().Add({0, 0, -150}, 0.0f, 20.0f);
  const float z0 = car.Body().Position().z;
  Scene().Run(500, [](int, int, CarControls& c) { c.brake = 1.0f; });
  EXPECT_LT(Speed(car), 0.3f);
  // The tires and the arcade brake together stop it within 40 m.
  EXPECT_LT(car.Body().Position().z - z0, 40.0f);
  EXPECT_GT(car.Body().Position().z - z0, 10.0f);
}

TEST_F(CarStep, SteeringTurnsItTowardsTheSideSteered) {
  for (float steering : {0.6f, -0.6f}) {
    scene.reset();
    Car& car = Scene().Add({0, 0, -150}, 0.0f, 15.0f);
    const Vector3 forward0 = car.Body().transform.Row(2);
    const Vector3 left0 = car.Body().transform.Row(0);
    Scene().Run(150, [&](int, int, CarControls& c) {
      c.throttle = 0.3f;
      c.steering = steering;
    });
    const Vector3 forward = car.Body().transform.Row(2);
    const float turned = std::acos(std::clamp(forward.Dot(forward0), -1.0f, 1.0f));
    EXPECT_GT(turned, 0.35f) << steering;
    // Positive steering turns towards the body's +x side.
    EXPECT_GT(forward.Dot(left0) * steering, 0.0f) << steering;
    EXPECT_EQ(WheelsDown(car), 4) << steering;
  }
}

TEST_F(CarStep, WithNoWheelDownItFallsFasterAndGetsNoAssist) {
  Car& car = Scene().Add({0, 0, 0});
  // High above the track, drifting sideways under the drag's threshold,
  // with every input that would ask for an assist.
  car.Body().transform = Matrix4::Identity();
  car.Body().orientation = Quaternion();
  car.Body().SetPosition({0, 150, 0});
  car.Body().linearVelocity = car.Body().transform.Row(0) * 0.9f;
  car.Body().angularVelocity = {0, 0.5f, 0};
  track.world.UpdateBody(car.Body());
  car.UpdateSuspension();
  ASSERT_EQ(WheelsDown(car), 0);
  car.controls = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  car.GetParticipant().nitroAmount = 10.0f;
  car.Body().force = car.Body().torque = {};
  car.PreStep(track.world, true);
  car.ComputeForces();
  const float mass = car.Physics().mass;
  const float v2 = 0.81f;
  EXPECT_FLOAT_EQ(car.Body().force.y, -1.2f * 9.81f * mass - v2 * mass * 0.0011772001f);
  EXPECT_EQ(car.Body().force.x, 0.0f);
  EXPECT_EQ(car.Body().force.z, 0.0f);
  EXPECT_EQ(car.Body().torque.Length(), 0.0f);

  // Falling fast, straight down: the drag is vertical and no assist (the
  // anti-spin's mean over no wheels once made it NaN) pushes sideways.
  car.Body().linearVelocity = {0, -10, 0};
  car.Body().force = car.Body().torque = {};
  car.PreStep(track.world, true);
  car.ComputeForces();
  EXPECT_EQ(car.Body().force.x, 0.0f);
  EXPECT_EQ(car.Body().force.z, 0.0f);
  EXPECT_TRUE(std::isfinite(car.Body().torque.Length()));

  // Through the race's step it falls at 1.2 g on the data's mass (the
  // wheels' mass is carried by the body too).
  car.Body().linearVelocity = {};
  car.Body().force = car.Body().torque = {};
  Scene().Run(2);
  const float expected = -1.2f * 9.81f * mass / car.Body().mass;
  EXPECT_NEAR(car.subStepAcceleration.y, expected, 0.02f);
}

TEST_F(CarStep, AFrameRunsWholeTenMillisecondSubStepsAndCarriesTheRest) {
  SubStepClock clock;
  const int expected[] = {2, 3, 2, 3};
  for (int steps : expected) EXPECT_EQ(clock.Advance(25), steps);
  EXPECT_EQ(clock.SimulatedMs(), 100);
  EXPECT_EQ(clock.CarryMs(), 0);
  EXPECT_EQ(clock.Advance(25), 2);
  EXPECT_EQ(clock.CarryMs(), 5);
  EXPECT_EQ(clock.Advance(-3), 0);
  EXPECT_EQ(clock.Advance(4), 0);
  EXPECT_EQ(clock.Advance(1), 1);

  // The car clock follows in whole sub-steps.
  Car& car = Scene().Add({0, 0, 0});
  SubStepClock race;
  for (int frame = 0, expectedClock = 20; frame < 2; ++frame, expectedClock = 50) {
    const int32_t start = race.SimulatedMs();
    const int steps = race.Advance(25);
    car.ApplyControls(25, start);
    for (int i = 0; i < steps; ++i) StepCars(track.world, std::span<Car* const>(std::array<Car*, 1>{&car}));
    car.PostStep();
    EXPECT_EQ(car.clockMs, expectedClock);
  }
}

// Counts the reset requests the queue delivers.
struct ResetRequests {
  static void OnMessage(const Message& m, void* user) {
    if (m.id == 6033) static_cast<ResetRequests*>(user)->players.push_back(m.data.AsInt());
  }
  std::vector<int> players;
};

TEST_F(CarStep, AirborneForMoreThanFiveSecondsAsksForAResetOnce) {
  MessageQueue* queue = MessageQueue::Acquire();
  ResetRequests requests;
  queue->AddListener(&ResetRequests::OnMessage, Message::CategoryOf(6033), &requests);
  Scene().Add({0, 0, 0});
  Car& car = Scene().Add({20, 0, 0});
  Scene().ParticipantOf(1).playerNumber = 2;
  car.Body().SetPosition({20, 300, 0});
  track.world.UpdateBody(car.Body());
  Scene().Run(490);
  queue->Process(10);
  EXPECT_TRUE(requests.players.empty());
  EXPECT_EQ(car.resetReason, 1);
  Scene().Run(100);
  queue->Process(10);
  Scene().Run(100);
  queue->Process(10);
  EXPECT_EQ(requests.players, std::vector<int>{2});
  EXPECT_TRUE(Scene().ParticipantOf(1).resetRequested);
  EXPECT_FALSE(Scene().ParticipantOf(0).resetRequested);
  queue->RemoveListener(&ResetRequests::OnMessage);
  MessageQueue::Release();
}

TEST_F(CarStep, ControlsAreClampedAndTheBrakeHoldWins) {
  Car& car = Scene().Add({0, 0, 0});
  car.controls = {-0.2f, 1.5f, 2.0f, 2.0f, 1.5f};
  car.ApplyControls(10, 0);
  EXPECT_EQ(car.controls.throttle, 0.0f);
  EXPECT_EQ(car.controls.brake, 1.0f);
  EXPECT_EQ(car.controls.handbrake, 1.0f);
  EXPECT_EQ(car.controls.nitro, 2.0f);
  EXPECT_EQ(car.controls.steering, 1.0f);
  car.controls.steering = -3.0f;
  car.ApplyControls(10, 0);
  EXPECT_EQ(car.controls.steering, -1.0f);
  car.SetBrakeInput(0.3f);
  EXPECT_EQ(car.controls.brake, 0.3f);
  car.brakeHold = 1;
  car.SetBrakeInput(0.3f);
  EXPECT_EQ(car.controls.brake, 1.0f);
}

TEST_F(CarStep, AControlStepOfNoTimeKeepsTheLastAcceleration) {
  Car& car = Scene().Add({0, 0, -100}, 0.0f, 10.0f);
  car.ApplyControls(10, 0);
  Scene().Run(1, [](int, int, CarControls& c) { c.brake = 1.0f; });
  car.PostStep();
  const Vector3 braking = car.acceleration;
  ASSERT_LT(braking.Dot(car.Body().transform.Row(2)), -1.0f);
  car.ApplyControls(0, car.clockMs);
  car.Body().linearVelocity = car.Body().linearVelocity * 0.5f;
  car.PostStep();
  EXPECT_EQ(car.acceleration.x, braking.x);
  EXPECT_EQ(car.acceleration.y, braking.y);
  EXPECT_EQ(car.acceleration.z, braking.z);
}

TEST_F(CarStep, StandingStillNearIdleTheBrakesHoldTheCar) {
  Car& car = Scene().Add({0, 0, 0});
  Engine& engine = car.GetDrivetrain().engine;
  const BodyParameters& p = car.Physics().body;
  const float full = p.brakeTorque * 0.5f * p.brakeBalance;
  struct Case {
    float rpm, throttle, brake, frontShare;
  };
  const Case cases[] = {
      {engine.idleRpm - 50.0f, 0.0f, 0.0f, 1.0f},    // below idle: held fully
      {engine.idleRpm + 250.0f, 0.0f, 0.0f, 0.5f},   // half way up the 500 rpm
      {engine.idleRpm + 600.0f, 0.0f, 0.0f, 0.0f},   // revving: not held
      {engine.idleRpm - 50.0f, 0.5f, 0.0f, 0.0f},    // the driver gives throttle
      {engine.idleRpm + 600.0f, 0.0f, 0.4f, 0.4f},   // the driver's own brake
  };
  for (const Case& c : cases) {
    engine.rpm = c.rpm;
    car.controls.throttle = c.throttle;
    car.controls.brake = c.brake;
    car.UpdateBrakes();
    EXPECT_NEAR(car.Wheel(0).brakeTorque, full * c.frontShare, 1e-3f) << c.rpm << " " << c.throttle;
    EXPECT_NEAR(car.Wheel(3).brakeTorque, (1.0f - p.brakeBalance) * p.brakeTorque * 0.5f * c.frontShare, 1e-3f);
  }
}

TEST_F(CarStep, WithTheWheelStraightTheFramesAreStraightAndTiltOnlyByCamber) {
  Car& car = Scene().Add({0, 0, 0});
  car.controls.steering = 0.0f;
  car.UpdateSteeringGeometry();
  for (int i = 0; i < 2; ++i) {
    const Matrix4& f = car.Wheel(i).local;
    EXPECT_EQ(f.m[2][0], 0.0f);
    EXPECT_EQ(f.m[2][2], 1.0f);
    const float d = car.restExtension[kFrontAxle] - car.suspensionStates[i].length;
    const CarAxleSuspension& s = car.Suspension(kFrontAxle);
    const float camber = s.camberAngle + (d >= 0 ? d * s.camberChangeUp : -d * s.camberChangeDown);
    EXPECT_NEAR(std::acos(f.m[1][1]), std::fabs(camber), 1e-5f) << i;
    // Axle, up and forward stay a right-handed orthonormal frame.
    EXPECT_NEAR(f.Row(0).Cross(f.Row(1)).Dot(f.Row(2)), 1.0f, 1e-5f);
  }
  car.controls.steering = 1.0f;
  car.UpdateSteeringGeometry();
  // Full lock: the inner (left) wheel turns by TurnAngleIn, the outer by
  // TurnAngleOut.
  EXPECT_NEAR(std::atan2(car.Wheel(0).local.m[2][0], car.Wheel(0).local.m[2][2]), car.Physics().tireTurnAngleIn, 1e-5f);
  EXPECT_NEAR(std::atan2(car.Wheel(1).local.m[2][0], car.Wheel(1).local.m[2][2]), car.Physics().tireTurnAngleOut,
              1e-5f);
}

}  // namespace
}  // namespace vv::test
