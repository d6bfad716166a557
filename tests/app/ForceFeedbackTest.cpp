/*
 * Drives the force effects of a fake wheel and checks both what ForceFeedback remembers and what
 * reaches the device. SetMode comes first, since effects play only in the active mode; after that
 * each kind of effect has its own slot that is created, updated, stopped or put aside. Counting
 * device calls before and after a step shows where a request must be ignored. Time comes from a
 * variable in the fixture, so the adding up of bumps can be tested without waiting.
 */
#include <gtest/gtest.h>

#include "app/ForceFeedback.h"
#include "app/ForceFeedbackMath.h"
#include "platform/FakeGameDevice.h"

namespace vv {
namespace {

using platform::FakeGameDevice;
using platform::HapticShape;

// The table holds sines by whole degree, times 1000 and cut to integers, so 359 degrees gives -17.
// Any angle is first brought into one turn: -450 becomes 270, whose sine is -1000, and 10000 *
// -1000 / 1000 is -10000. For 4000 at 210 degrees the sine is -500, giving -2000.
TEST(ForceFeedbackMath, DirectionalForceTakesAnyAngle) {
  EXPECT_EQ(SineTable()[90], 1000);
  EXPECT_EQ(SineTable()[30], 500);
  EXPECT_EQ(SineTable()[359], -17);
  struct Case {
    int magnitude, angle, expected;
  } cases[] = {
      {10000, 90, 10000}, {10000, 30, 5000}, {10000, -90, -10000}, {10000, -30, -5000},
      {10000, 450, 10000}, {10000, -450, -10000}, {10000, -360, 0}, {4000, 210, -2000},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectionalForce(c.magnitude, c.angle), c.expected) << c.angle;
}

// The window runs from the latest bump, not from the first of a series. The bump at 1240 is 240 ms
// after the first but still adds up, because the second came at 1090. The last one arrives 151 ms
// after its predecessor and starts afresh.
TEST(ForceFeedbackMath, BumpsCloseTogetherAddUpToTheLimit) {
  BumpAccumulator bumps;
  EXPECT_EQ(bumps.Add(4000, 1000), 4000);
  EXPECT_EQ(bumps.Add(4000, 1090), 8000);   // within 100 ms
  EXPECT_EQ(bumps.Add(4000, 1240), 10000);  // within 150 ms of the second: 12000 capped
  EXPECT_EQ(bumps.Add(3000, 1440), 3000);   // 200 ms later: its own magnitude
  EXPECT_EQ(bumps.Add(1000, 1590), 4000);   // exactly 150 ms still counts
  EXPECT_EQ(bumps.Add(1000, 1741), 1000);
  // The first bump ever, even at time 0, has nothing to add to.
  BumpAccumulator fresh;
  EXPECT_EQ(fresh.Add(2000, 0), 2000);
}

class ForceFeedbackTest : public ::testing::Test {
 protected:
  // The members are built in the order they are declared, so the clock value and the wheel exist
  // before forces takes the wheel's address and a lambda that reads now. They are destroyed in
  // reverse, so forces goes before the wheel it points to. Keep that order.
  ForceFeedbackTest() : wheel(platform::DeviceKind::kDriving, 1), forces(&wheel, [this] { return now; }) {
    forces.SetMode(true, 75);
  }
  // When the effect is missing this records a failure and returns an empty one, so the test can go
  // on without following a null pointer.
  const FakeGameDevice::Effect& Effect(HapticShape shape) {
    const FakeGameDevice::Effect* e = wheel.Find(shape);
    EXPECT_NE(e, nullptr);
    static FakeGameDevice::Effect none;
    return e ? *e : none;
  }

  int64_t now = 5000;
  FakeGameDevice wheel;
  ForceFeedback forces;
};

// The strength is a percentage scaled to 10000: 75 gives 7500, and 120 is held to 10000. Leaving
// the active mode stops what plays and hands centring back to the device.
TEST_F(ForceFeedbackTest, ModeDecidesCentringGainAndWhetherAnythingPlays) {
  EXPECT_FALSE(wheel.autoCenter);
  EXPECT_EQ(wheel.gain, 7500);
  forces.SetConstantForce(3000);
  EXPECT_TRUE(Effect(HapticShape::kConstant).playing);

  forces.SetMode(false, 75);  // the menus
  EXPECT_TRUE(wheel.autoCenter);
  EXPECT_FALSE(Effect(HapticShape::kConstant).playing);
  int calls = wheel.DeviceCalls();
  forces.SetSpring(0, 10000, 5000);
  forces.Bump(5000);
  forces.PlayPeriodic(0, 5000, 100);
  // None of the three requests reached the device while the mode was off.
  EXPECT_EQ(wheel.DeviceCalls(), calls);
  // With the device centring itself the actuators go off, and on again in a race.
  forces.ActuatorStep();
  EXPECT_FALSE(wheel.actuators);
  forces.SetMode(true, 120);
  // SetMode alone is not relied on to switch the actuators; the check comes after the next
  // ActuatorStep.
  forces.ActuatorStep();
  EXPECT_TRUE(wheel.actuators);
  EXPECT_EQ(wheel.gain, 10000);
}

// A device without force feedback must see no call at all, not even for gain or on shutdown. A
// ForceFeedback built without a device takes the same calls and ignores them.
TEST_F(ForceFeedbackTest, DeviceWithoutActuatorsIsNeverTouched) {
  FakeGameDevice pad;
  ForceFeedback none(&pad);
  none.SetMode(true, 100);
  none.SetSpring(0, 10000, 5000);
  none.Bump(1000);
  none.ActuatorStep();
  none.Shutdown();
  EXPECT_EQ(pad.DeviceCalls(), 0);
  ForceFeedback absent;  // no device at all
  absent.SetMode(true, 100);
  absent.Bump(1000);
}

// The bumps fall at 5000, 5100, 5250 and 5450. The second adds up to 8000, the third would reach
// 12000 and is held to 10000, and the fourth comes 200 ms later and counts alone. A jolt of 150 ms
// with a period of 75 ms is two full swings.
TEST_F(ForceFeedbackTest, BumpsAccumulateIntoOneSquareJolt) {
  forces.Bump(4000);
  now += 100;
  forces.Bump(4000);
  const auto& bump = Effect(HapticShape::kSquare);
  EXPECT_EQ(bump.params.magnitude, 8000);
  EXPECT_EQ(bump.params.durationMs, 150);
  EXPECT_EQ(bump.params.periodMs, 75);
  EXPECT_EQ(bump.params.fadeMs, 20);
  now += 150;
  forces.Bump(4000);
  EXPECT_EQ(Effect(HapticShape::kSquare).params.magnitude, 10000);
  now += 200;
  forces.Bump(4000);
  EXPECT_EQ(Effect(HapticShape::kSquare).params.magnitude, 4000);
  // Every bump starts the effect again, yet all four reuse the same one on the device.
  EXPECT_EQ(Effect(HapticShape::kSquare).starts, 4);
  EXPECT_EQ(wheel.effects.size(), 1u);
}

TEST_F(ForceFeedbackTest, UnchangedSpringDoesNotTouchTheDevice) {
  forces.SetSpring(100, 8000, 5000);
  const auto& spring = Effect(HapticShape::kSpring);
  EXPECT_EQ(spring.params.offset, 100);
  EXPECT_EQ(spring.params.saturation, 8000);
  EXPECT_EQ(spring.params.coefficient, 5000);
  int calls = wheel.DeviceCalls();
  forces.SetSpring(100, 8000, 5000);
  EXPECT_EQ(wheel.DeviceCalls(), calls);
  forces.SetSpring(100, 8000, 6000);
  // Creating the spring counts as a start but not as an update, so the one changed value gives one
  // update and a second start.
  EXPECT_EQ(Effect(HapticShape::kSpring).updates, 1);
  EXPECT_EQ(Effect(HapticShape::kSpring).starts, 2);
  // Stopped, the same values start it again.
  forces.StopSpring();
  // The shortcut for unchanged values must apply only while the spring is playing, or this call
  // would leave it stopped.
  forces.SetSpring(100, 8000, 6000);
  EXPECT_TRUE(forces.Playing(ForceFeedback::kSpring));
}

// Pause has to remember which effects were playing. The spring was stopped beforehand, so Resume
// must not start it. A force set during the pause is dropped, not kept for later, and the old 2000
// comes back.
TEST_F(ForceFeedbackTest, PauseHoldsEverythingAndResumeRestartsWhatPlayed) {
  forces.SetConstantForce(2000);
  forces.SetDamper(3000);
  forces.SetSpring(0, 10000, 4000);
  forces.StopSpring();
  forces.Pause();
  EXPECT_TRUE(forces.Paused());
  EXPECT_FALSE(Effect(HapticShape::kConstant).playing);
  int calls = wheel.DeviceCalls();
  forces.SetConstantForce(9000);
  EXPECT_EQ(wheel.DeviceCalls(), calls);
  forces.Resume();
  EXPECT_FALSE(forces.Paused());
  EXPECT_TRUE(Effect(HapticShape::kConstant).playing);
  EXPECT_EQ(Effect(HapticShape::kConstant).params.magnitude, 2000);
  EXPECT_TRUE(Effect(HapticShape::kDamper).playing);
  EXPECT_FALSE(Effect(HapticShape::kSpring).playing);
}

// The negative damper works against the other effects, so starting it ends the rumble and sets the
// spring and damper aside. Its strength of 2000 is stored as a coefficient of -2000. StopPeriodic
// then brings the spring and damper back with their earlier values.
TEST_F(ForceFeedbackTest, NegativeDamperPutsSpringAndDamperAsideUntilItStops) {
  forces.SetSpring(0, 10000, 4000);
  forces.SetDamper(3000);
  forces.PlayPeriodic(5, 2500, 0);  // rumble
  EXPECT_TRUE(forces.Playing(ForceFeedback::kRumble));
  EXPECT_EQ(forces.Parameters(ForceFeedback::kRumble).periodMs, 65);
  forces.PlayPeriodic(ForceFeedback::kNegativeDamperKind, 2000, 0);
  EXPECT_FALSE(forces.Playing(ForceFeedback::kRumble));
  EXPECT_FALSE(forces.Playing(ForceFeedback::kSpring));
  EXPECT_FALSE(forces.Playing(ForceFeedback::kDamper));
  EXPECT_TRUE(forces.Playing(ForceFeedback::kNegativeDamper));
  EXPECT_EQ(forces.Parameters(ForceFeedback::kNegativeDamper).coefficient, -2000);
  // A pause in between does not bring them back early.
  forces.Pause();
  forces.Resume();
  EXPECT_FALSE(forces.Playing(ForceFeedback::kSpring));
  EXPECT_TRUE(forces.Playing(ForceFeedback::kNegativeDamper));
  forces.StopPeriodic();
  EXPECT_FALSE(forces.Playing(ForceFeedback::kNegativeDamper));
  EXPECT_TRUE(forces.Playing(ForceFeedback::kSpring));
  EXPECT_TRUE(forces.Playing(ForceFeedback::kDamper));
  EXPECT_EQ(forces.Parameters(ForceFeedback::kSpring).coefficient, 4000);
}

// Kinds 0 to 4 are shapes of one shared effect, while 6 has a slot of its own. The requested
// period of 400 is cut to 150. Starting a shake stops the periodic effect, and kinds outside the
// known range, here 8 and -1, never reach the device.
TEST_F(ForceFeedbackTest, PeriodicShapesAndVibrationsExcludeEachOther) {
  struct Case {
    int kind;
    HapticShape shape;
  } cases[] = {{0, HapticShape::kSine}, {1, HapticShape::kSquare}, {2, HapticShape::kTriangle},
               {3, HapticShape::kSawUp}, {4, HapticShape::kSawDown}};
  for (const Case& c : cases) {
    forces.PlayPeriodic(c.kind, 3000, 400);
    EXPECT_EQ(forces.Parameters(ForceFeedback::kPeriodic).shape, c.shape);
    EXPECT_EQ(forces.Parameters(ForceFeedback::kPeriodic).periodMs, 150);  // at most 150
  }
  // A new shape is a new effect: only one periodic effect exists.
  EXPECT_EQ(wheel.effects.size(), 1u);
  forces.PlayPeriodic(6, 5000, 0);  // shake
  EXPECT_FALSE(forces.Playing(ForceFeedback::kPeriodic));
  EXPECT_TRUE(forces.Playing(ForceFeedback::kShake));
  EXPECT_EQ(forces.Parameters(ForceFeedback::kShake).shape, HapticShape::kSquare);
  EXPECT_EQ(forces.Parameters(ForceFeedback::kShake).periodMs, 100);
  int calls = wheel.DeviceCalls();
  forces.PlayPeriodic(8, 5000, 0);
  forces.PlayPeriodic(-1, 5000, 0);
  EXPECT_EQ(wheel.DeviceCalls(), calls);
}

// -90 degrees has a sine of -1000, so 8000 becomes -8000. 390 degrees is the same as 30, whose
// sine of 500 gives 4000.
TEST_F(ForceFeedbackTest, DirectionalForceIsAConstantForceAtTheAngle) {
  forces.SetDirectionalForce(8000, -90);
  EXPECT_EQ(forces.Parameters(ForceFeedback::kConstant).magnitude, -8000);
  forces.SetDirectionalForce(8000, 390);
  EXPECT_EQ(forces.Parameters(ForceFeedback::kConstant).magnitude, 4000);
}

// The remembered parameters follow what the device accepted, so after a failed update they still
// say 2000. An effect that could not be created leaves nothing behind that blocks the next try,
// which succeeds once the device works again.
TEST_F(ForceFeedbackTest, FailedEffectCallsKeepThePreviousParameters) {
  forces.SetConstantForce(2000);
  wheel.effectCallsFail = true;
  forces.SetConstantForce(5000);
  EXPECT_EQ(forces.Parameters(ForceFeedback::kConstant).magnitude, 2000);
  forces.SetDamper(1000);  // cannot even be made
  EXPECT_FALSE(forces.Playing(ForceFeedback::kDamper));
  wheel.effectCallsFail = false;
  forces.SetDamper(1000);
  EXPECT_TRUE(forces.Playing(ForceFeedback::kDamper));
}

// The gain was 7500 from the fixture's 75 percent. Shutdown raises it to full and frees the
// effects, so the device is not left weakened for whoever uses it next.
TEST_F(ForceFeedbackTest, ShutdownGivesFullGainAndReleasesEffects) {
  forces.SetConstantForce(2000);
  forces.Bump(1000);
  forces.Shutdown();
  EXPECT_EQ(wheel.gain, 10000);
  EXPECT_TRUE(wheel.effects.empty());
}

}  // namespace
}  // namespace vv
