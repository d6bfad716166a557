// The forces a player's wheel gets from the car every 20 ms: side jolts and
// their decay, bumps of hits, the pause in the air, the constant force,
// spring, damper and rumble, the one-effect rotation and the sound's jolt.

#include <gtest/gtest.h>

#include <cmath>

#include "RecordingController.h"
#include "RunningGearTestSupport.h"
#include "app/SettingsStore.h"
#include "car/GameRaceState.h"

namespace vv::test {
namespace {

// Stands in for the race while a test holds the game. Holding stays false and only HoldingAny
// reports the hold, so a stop of the forces can't come from Holding.
struct HeldGame : GameRaceState {
  ResetTimes GetResetTimes() const override { return {}; }
  int32_t PreRace() const override { return 0; }
  bool Holding() const override { return false; }
  bool HoldingAny() const override { return held; }
  int32_t GameKind() const override { return 0; }
  int32_t RulesKind() const override { return 0; }
  void StepRules(Participant&, TrackServices&, int32_t, int32_t) override {}
  void StepObjectRecorder(int32_t) override {}
  bool held = true;
};

class SteeringFeedbackTest : public RunningGear {
 protected:
  // The driver sits in the car and all four wheels touch the ground, because a driver outside
  // makes the wheel go slack and two front wheels in the air pause the forces. Tests for those
  // states undo this themselves.
  void SetUp() override {
    RunningGear::SetUp();
    MakeCar();
    car->driver.inCar = true;
    for (int i = 0; i < 4; ++i) car->Wheel(i).contact = 1;
  }
  // One frame of `ms` for the car.
  void Frame(int32_t ms, RecordingController& c) { car->steeringFeedback.Update(*car, c, ms); }
  void Frame(int32_t ms = 20) { Frame(ms, wheel); }
  // A hit whose impulse per mass along the body's x axis is x.
  void SideHit(float x) {
    // The feedback sees an impulse and a normal, so x is split: its size times the body's mass
    // goes into the impulse, which cancels the division by mass, and its sign goes into the
    // normal.
    car->strongestImpulse = std::fabs(x) * car->Body().mass;
    car->strongestNormal = {x < 0 ? -1.0f : 1.0f, 0, 0};
  }
  float J() const { return car->steeringFeedback.sideJolt; }

  RecordingController wheel;
};

TEST_F(SteeringFeedbackTest, ATickComesEvery20MillisecondsOfFrames) {
  Frame(15);
  EXPECT_TRUE(wheel.calls.empty());
  Frame(15);
  // 15 + 15 = 30 ms gives one tick of 20 and carries 10 over.
  EXPECT_EQ(car->steeringFeedback.tickRemainderMs, 10);
  EXPECT_EQ(wheel.Of("SetDamper").size(), 1u);
  // A long frame still runs one tick.
  Frame(70);
  EXPECT_EQ(wheel.Of("SetDamper").size(), 2u);
  // 10 + 70 = 80 ms would hold four ticks. One runs and the remainder is 0, so the other whole
  // periods are dropped and not made up in later frames.
  EXPECT_EQ(car->steeringFeedback.tickRemainderMs, 0);
}

TEST_F(SteeringFeedbackTest, NothingWithoutActiveFeedbackOrMagnitude) {
  wheel.active = false;
  Frame(40);
  EXPECT_TRUE(wheel.calls.empty());
  wheel.active = true;
  // The frame runs between Acquire and Release, while the test still holds the store whose
  // magnitude it set to 0.
  SettingsStore* settings = SettingsStore::Acquire();
  settings->Control().forceMagnitude = 0;
  Frame(40);
  SettingsStore::Release();
  EXPECT_TRUE(wheel.calls.empty());
  EXPECT_EQ(car->steeringFeedback.tickRemainderMs, 0);
}

TEST_F(SteeringFeedbackTest, WhileTheGameIsHeldEveryForceStopsAndTheJoltIsDropped) {
  // The race type is installed before Acquire and taken out again after Release, so that later
  // tests don't get a held game.
  GameRaceState::Install<HeldGame>();
  GameRaceState::Acquire();
  car->chassisSound.forceFeedbackJolt = 255;
  // With the device paused beforehand, the expected list also shows that the forces are resumed
  // before they are stopped. The vectors are compared whole, so the order of the calls counts.
  wheel.paused = true;
  Frame(40);
  GameRaceState::Release();
  GameRaceState::Install(nullptr);
  const std::vector<RecordingController::Call> expected = {
      {"ResumeForces"}, {"StopDamper"}, {"StopBump"}, {"StopConstantForce"}, {"StopSpring"}, {"StopPeriodic"}};
  EXPECT_EQ(wheel.calls, expected);
  EXPECT_EQ(car->chassisSound.forceFeedbackJolt, 0);
  EXPECT_EQ(car->steeringFeedback.tickRemainderMs, 0);  // no time gathered
}

TEST_F(SteeringFeedbackTest, ASideHitJoltsTheWheelAndFadesAway) {
  struct Case {
    float x, jolt;
  } cases[] = {{2.0f, 4285.7f}, {-2.0f, -4285.7f}, {0.5f, 0.0f}, {10.0f, 10000.0f}, {-12.0f, -10000.0f}};
  // The expected jolts agree with 10000 x (|x| - 0.5) / 3.5, limited to 10000 and given the sign
  // of x: 2 gives 10000 x 1.5 / 3.5 = 4285.7, 0.5 gives 0, and 10 would give 27143 and is limited.
  for (const Case& c : cases) {
    car->steeringFeedback.Reset();
    SideHit(c.x);
    Frame();
    EXPECT_NEAR(J(), c.jolt, 0.05f) << c.x;
  }
  // A second hit adds, up to the limit.
  car->steeringFeedback.Reset();
  SideHit(2.0f);
  Frame();
  // No new SideHit is needed here. Impacts are taken only once the jolt timer has reached 45 ms,
  // so the same hit is still there and counts again: 4285.7, 8571.4, then 12857 cut to 10000.
  Frame();
  EXPECT_NEAR(J(), 8571.4f, 0.1f);
  Frame();
  EXPECT_EQ(J(), 10000.0f);

  // Quiet ticks: 0.99, then 0.99 x 0.97 ...
  car->steeringFeedback.Reset();
  SideHit(2.0f);
  Frame();
  // The hit is cleared by hand, since it would otherwise be added again on the next tick instead
  // of letting the jolt fade.
  car->strongestImpulse = 0.0f;
  const float j0 = J();
  Frame();
  EXPECT_NEAR(J(), j0 * 0.99f, 0.01f);
  Frame();
  // The factor itself shrinks by 0.97 from tick to tick, so the fade starts slowly and speeds up.
  EXPECT_NEAR(J(), j0 * 0.99f * 0.99f * 0.97f, 0.01f);
  // ... and to 0 once below 10.
  int ticks = 0;
  // At that rate a jolt of 4285.7 falls below 10 after about 20 quiet ticks. The limit of 100 ends
  // the loop if the jolt never reaches 0.
  while (J() != 0.0f && ticks < 100) {
    Frame();
    ++ticks;
    if (J() != 0.0f) {
      EXPECT_GE(std::fabs(J()), 10.0f);
    }
  }
  EXPECT_EQ(J(), 0.0f);
  EXPECT_LT(ticks, 100);

  // A jolt pushes the constant force and the spring's centre its way.
  SideHit(2.0f);
  wheel.calls.clear();
  Frame();
  ASSERT_EQ(wheel.Of("SetDirectionalForce").size(), 1u);
  // The car stands still with no side force on its tires, so the jolt is the whole force: 4285.7
  // rounds to 4286. The magnitude stays positive and the direction carries the sign, 270 for a
  // positive jolt and 90 for a negative one.
  EXPECT_EQ(wheel.Of("SetDirectionalForce")[0], (RecordingController::Call{"SetDirectionalForce", 4286, 270}));
  EXPECT_EQ(wheel.Of("SetSpring")[0].a, 4286);
  car->steeringFeedback.Reset();
  SideHit(-2.0f);
  wheel.calls.clear();
  Frame();
  EXPECT_EQ(wheel.Of("SetDirectionalForce")[0], (RecordingController::Call{"SetDirectionalForce", 4286, 90}));
}

TEST_F(SteeringFeedbackTest, HardImpactsBumpEvery45Milliseconds) {
  struct Case {
    const char* what;
    float ragdoll, hit;
    bool seated;
    int bump;  // 0: none
  } cases[] = {
      {"the thrown driver lands hard", 6.0f, 0.0f, true, 5000},
      {"a soft landing", 1.5f, 0.0f, true, 0},
      {"the car's hit is harder", 3.0f, 4.0f, true, 2500},
      {"a hit beyond 10", 0.0f, 12.0f, true, 10000},
      {"the car's hit does not count with the driver out", 3.0f, 8.0f, false, 1250},
  };
  // The bumps agree with 1250 x (impact - 2), limited to 10000, where the impact is the harder of
  // the two: 6 gives 5000, 4 gives 2500, 3 gives 1250, and 12 would give 12500. An impact of 1.5
  // makes no call at all, yet it is taken like the others.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    car->steeringFeedback.Reset();
    car->driver.inCar = c.seated;
    // A timer at exactly 45 is enough, so a single frame decides each case.
    car->steeringFeedback.joltTimerMs = 45;
    car->strongestRagdollImpact = c.ragdoll;
    car->strongestImpulse = c.hit * car->Body().mass;
    wheel.calls.clear();
    Frame();
    const auto bumps = wheel.Of("Bump");
    ASSERT_EQ(bumps.size(), c.bump ? 1u : 0u);
    if (c.bump) {
      EXPECT_EQ(bumps[0].a, c.bump);
    }
    // The impacts are taken.
    EXPECT_EQ(car->strongestRagdollImpact, 0.0f);
    EXPECT_EQ(car->strongestImpulse, 0.0f);
    EXPECT_EQ(car->steeringFeedback.joltTimerMs, 0);
  }
  // Before 45 ms nothing is taken and the timer grows by the frame.
  car->driver.inCar = true;
  car->steeringFeedback.Reset();
  car->strongestRagdollImpact = 6.0f;
  wheel.calls.clear();
  Frame(25);
  EXPECT_TRUE(wheel.Of("Bump").empty());
  EXPECT_EQ(car->steeringFeedback.joltTimerMs, 25);
  Frame(25);
  EXPECT_EQ(car->steeringFeedback.joltTimerMs, 50);
  // The timer is tested before the frame is added to it. The second frame starts at 25 and only
  // brings it to 50, so the bump comes with the third.
  Frame(25);
  EXPECT_EQ(wheel.Of("Bump").size(), 1u);
}

TEST_F(SteeringFeedbackTest, WithTheDriverOutTheWheelGoesSlack) {
  car->driver.inCar = false;
  SideHit(3.0f);
  // Both a fresh hit and an old jolt are present, and neither may reach the wheel: the jolt is set
  // to 0, not faded.
  car->steeringFeedback.sideJolt = 500.0f;
  wheel.paused = true;
  Frame();
  const std::vector<RecordingController::Call> expected = {
      {"ResumeForces"}, {"StopConstantForce"}, {"StopSpring"}, {"StopPeriodic"}, {"StopDamper"}};
  EXPECT_EQ(wheel.calls, expected);
  EXPECT_EQ(J(), 0.0f);
}

TEST_F(SteeringFeedbackTest, SpringStiffensAndDamperFadesWithSpeed) {
  struct Case {
    float speed;
    int coefficient, damper;
  } cases[] = {{0.0f, 0, 8000}, {7.5f, 2250, 4000}, {15.0f, 4500, 0}, {25.0f, 7500, 0}, {30.0f, 7500, 0}};
  // The spring's coefficient is 300 per m/s up to 7500 at 25 m/s, and the damper is 8000 x (1 -
  // speed / 15), never below 0: at 7.5 m/s that is 2250 and 4000. The spring has the same
  // coefficient on both sides.
  for (const Case& c : cases) {
    car->Body().linearVelocity = {0, 0, c.speed};
    wheel.calls.clear();
    Frame();
    const auto spring = wheel.Of("SetSpring");
    ASSERT_EQ(spring.size(), 1u);
    EXPECT_EQ(spring[0].b, c.coefficient) << c.speed;
    EXPECT_EQ(spring[0].b, spring[0].c);
    EXPECT_EQ(wheel.Of("SetDamper")[0].a, c.damper) << c.speed;
  }
}

TEST_F(SteeringFeedbackTest, TheSpringCentresOnTheFrontSuspensionsDifference) {
  car->suspensionStates[0].length = 0.1f, car->suspensionStates[0].maxLength = 0.4f;
  car->suspensionStates[1].length = 0.3f, car->suspensionStates[1].maxLength = 0.4f;
  Frame();
  // Lengths count as shares of the travel: 0.3 / 0.4 - 0.1 / 0.4 = 0.5, and 9000 x 0.5 = 4500. The
  // second frame has a difference of 1, whose 9000 is cut to 5000.
  EXPECT_EQ(wheel.Of("SetSpring")[0].a, 4500);
  car->suspensionStates[1].length = 0.4f;
  car->suspensionStates[0].length = 0.0f;
  Frame();
  EXPECT_EQ(wheel.Of("SetSpring")[1].a, 5000);  // limited
}

TEST_F(SteeringFeedbackTest, TheFrontTiresSideForcesPushTheWheelFadingWhenTheTailSlides) {
  car->Body().linearVelocity = {0, 0, 10.0f};
  car->Wheel(0).tire.lateralForce = -1500.0f;
  car->Wheel(1).tire.lateralForce = -1000.0f;
  car->Wheel(2).tire.lateralSpeed = 8.0f;
  car->Wheel(3).tire.lateralSpeed = 6.0f;  // R / 2 = 7: x (1 - 2 / 12)
  Frame();
  // (1500 + 1000) x 10 / 12 = 2083. A negative sum pushes towards 270, the same way as a positive
  // side jolt.
  EXPECT_EQ(wheel.Of("SetDirectionalForce")[0], (RecordingController::Call{"SetDirectionalForce", 2083, 270}));
  // Slow, the force fades in with speed; a front wheel in the air adds none.
  car->Body().linearVelocity = {0, 0, 1.5f};
  car->Wheel(1).contact = 0;
  Frame();
  EXPECT_EQ(wheel.Of("SetDirectionalForce")[1].a, 625);  // 1500 x 0.5 x (1 - 2 / 12)
}

TEST_F(SteeringFeedbackTest, TheForcesPauseOnceWithBothFrontWheelsInTheAir) {
  car->Wheel(0).contact = car->Wheel(1).contact = 0;
  // Only the first of the five frames may send the pause; the device then counts as paused and is
  // left alone.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(wheel.Of("PauseForces").size(), 1u);
  EXPECT_TRUE(wheel.Of("ResumeForces").empty());
  EXPECT_TRUE(wheel.paused);
  // One front wheel on the ground is enough to resume, and the second frame must not resume again.
  car->Wheel(1).contact = 1;
  Frame();
  Frame();
  EXPECT_EQ(wheel.Of("ResumeForces").size(), 1u);
  EXPECT_FALSE(wheel.paused);
}

TEST_F(SteeringFeedbackTest, TheGroundUnderTheWheelsPicksTheRumble) {
  car->Body().linearVelocity = {0, 0, 10.0f};
  for (int i = 0; i < 4; ++i) car->Wheel(i).normalLoad = car->Body().mass * 9.81f * 0.25f;
  // Two spare surface ids are pointed at tire kinds 5 and 3, so the cases can name kinds other
  // than asphalt and grass.
  track.surfaces[5].dynamics = 5;
  track.surfaces[6].dynamics = 3;
  struct Case {
    int32_t surfaces[4];
    RecordingController::Call call;
  } cases[] = {
      {{0, 0, 0, 0}, {"StopPeriodic"}},
      {{0, 0, 1, 0}, {"PlayPeriodic", 5, 1000, 50}},  // grass under one wheel: 2000 x 10 m/s x 0.05
      {{5, 1, 0, 0}, {"PlayPeriodic", 6, 1000, 50}},
      {{6, 6, 6, 6}, {"PlayPeriodic", 7, 4000, 50}},  // no rumble of its own
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) car->wheelSurfaceIds[i] = c.surfaces[i];
    wheel.calls.clear();
    Frame();
    const auto stop = wheel.Of("StopPeriodic"), play = wheel.Of("PlayPeriodic");
    // A tick either plays the rumble or stops it, never both. Four wheels on surface 6 give 4 x
    // 1000 = 4000, while in the mixed case wheel 0's surface picks effect 6 over the grass under
    // wheel 1.
    ASSERT_EQ(stop.size() + play.size(), 1u) << c.call.op << c.call.a;
    EXPECT_EQ(stop.empty() ? play[0] : stop[0], c.call);
  }
}

TEST_F(SteeringFeedbackTest, AOneEffectDeviceTakesTheEffectsInTurn) {
  RecordingController stick(kControllerTypeJoystick, true);
  // Each tick sends one effect, and the turn repeats after eight: four constant forces, two
  // springs, one damper, one rumble. The eighth frame starts with the jolt timer at 140 ms, still
  // short of this device's 150, so no bump call takes a turn.
  for (int i = 0; i < 8; ++i) Frame(20, stick);
  EXPECT_EQ(stick.Of("SetDirectionalForce").size(), 4u);
  EXPECT_EQ(stick.Of("SetSpring").size(), 2u);
  EXPECT_EQ(stick.Of("SetDamper").size(), 1u);
  EXPECT_EQ(stick.Of("StopPeriodic").size(), 1u);  // asphalt
  EXPECT_EQ(stick.calls.size(), 8u);
  EXPECT_EQ(car->steeringFeedback.rotation, 0u);
  // Its bumps come 150 ms apart and end the tick; a quiet one stops the bump.
  stick.calls.clear();
  car->steeringFeedback.joltTimerMs = 150;
  car->strongestRagdollImpact = 6.0f;
  Frame(20, stick);
  EXPECT_EQ(stick.calls, (std::vector<RecordingController::Call>{{"Bump", 5000}}));
  stick.calls.clear();
  car->steeringFeedback.joltTimerMs = 150;
  Frame(20, stick);
  EXPECT_EQ(stick.calls, (std::vector<RecordingController::Call>{{"StopBump"}}));
  // Touching down again only resumes.
  stick.calls.clear();
  stick.paused = true;
  Frame(20, stick);
  EXPECT_EQ(stick.calls, (std::vector<RecordingController::Call>{{"ResumeForces"}}));
}

TEST_F(SteeringFeedbackTest, TheEngineSoundsJoltShakesAWheelAndBumpsOtherDevices) {
  RecordingController pad(kControllerTypeGamepad);
  car->chassisSound.forceFeedbackJolt = 255;
  Frame(20, wheel);
  // The jolt is the last call of the tick, after the regular effects, and is set to 0 once it has
  // been sent.
  EXPECT_EQ(wheel.calls.back(), (RecordingController::Call{"PlayPeriodic", 0, 255, 20}));
  EXPECT_EQ(car->chassisSound.forceFeedbackJolt, 0);
  car->chassisSound.forceFeedbackJolt = 255;
  Frame(20, pad);
  EXPECT_EQ(pad.calls.back(), (RecordingController::Call{"Bump", 255}));
  // A tick that ends at the pause keeps it for later.
  car->chassisSound.forceFeedbackJolt = 255;
  car->Wheel(0).contact = car->Wheel(1).contact = 0;
  Frame(20, pad);
  EXPECT_EQ(pad.calls.back().op, "PauseForces");
  EXPECT_EQ(car->chassisSound.forceFeedbackJolt, 255);
}

}  // namespace
}  // namespace vv::test
