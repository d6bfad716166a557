#include <gtest/gtest.h>

#include <cmath>

#include "FatalTrap.h"
#include "RunningGearTestSupport.h"
#include "car/CarParameters.h"

namespace vv {
namespace {

using test::RunningGear;

float DrivenWheelSpin(Car& car) { return car.Wheel(2).spin; }

TEST_F(RunningGear, DemoRowIsWiredAsRearWheelDrive) {
  Car& c = MakeCar();
  Drivetrain& d = c.GetDrivetrain();
  const CarParameters p = TunedRow();
  EXPECT_EQ(d.layout, Drivetrain::kRearWheelDrive);
  EXPECT_EQ(d.engine.children[0], &d.gearbox);
  EXPECT_EQ(d.gearbox.children[0], &d.differentials[0]);
  EXPECT_EQ(d.differentials[0].children[0], static_cast<DrivetrainPart*>(&c.Wheel(2)));
  EXPECT_EQ(d.differentials[0].children[1], static_cast<DrivetrainPart*>(&c.Wheel(3)));
  EXPECT_EQ(static_cast<DrivetrainPart&>(c.Wheel(0)).parent, nullptr);
  EXPECT_EQ(d.differentials[0].ratio, p.gearbox.endRatio);
  EXPECT_EQ(d.differentials[0].maxTorque, p.rearDifferential.maxTorque);
  EXPECT_EQ(d.gearbox.drivenRadius, p.tires.axle[kRearAxle].radius);
  EXPECT_EQ(d.engine.minimumRpm, p.engine.zeroPowerRpm + 100);
  EXPECT_EQ(d.engine.revLimit, p.engine.redLineRpm + p.engine.rpmLimit);
  EXPECT_FLOAT_EQ(d.engine.speedLimit, p.speedLimit / 3.6f);
  // Neutral turns with first gear's ratio; the tree's ratios multiply down
  // to a driven wheel.
  EXPECT_EQ(d.gearbox.ratio, p.gearbox.gear[1].a);
  EXPECT_FLOAT_EQ(d.engine.totalRatio, p.gearbox.gear[1].a * p.gearbox.endRatio);
  // Shift speeds rise with the gears, below the search's end.
  for (int g = 2; g < d.gearbox.numGears; ++g) EXPECT_GT(d.gearbox.UpShiftSpeed(g), d.gearbox.UpShiftSpeed(g - 1));
  EXPECT_LT(d.gearbox.UpShiftSpeed(d.gearbox.numGears - 1), 400.0f);
  EXPECT_EQ(d.gearbox.UpShiftSpeed(0), p.engine.peakTorqueRpm);
}

TEST_F(RunningGear, InNeutralTheEngineRevsFreelyAndNoClutchTorquePasses) {
  Car& c = MakeCar();
  Drivetrain& d = c.GetDrivetrain();
  c.controls.throttle = 1.0f;
  const float idle = d.engine.rpm;
  for (int step = 0; step < 20; ++step) {
    d.engine.SetThrottle(1.0f);
    d.engine.PreStep();
    d.Update();
    EXPECT_EQ(d.clutchMaxTorque, 0.0f);
    EXPECT_FALSE(d.coupled);
    EXPECT_FLOAT_EQ(d.engine.acceleration, d.engine.torque / d.engine.inertia);
    for (int i = 0; i < 4; ++i) c.Wheel(i).IntegrateSpin(0.01f);
    d.PostStep(0.01f);
  }
  EXPECT_GT(d.engine.rpm, idle + 1000);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c.Wheel(i).spin, 0.0f) << i;
}

// The engine at its minimum and the driven side turning a little faster
// (a car rolling to a stop, or standing after one): the throttle revs it
// past the gearbox side, which does not take it back, so the automatic
// finds first gear.
TEST_F(RunningGear, InNeutralTheEngineRevsFromBelowTheWheelsSpeed) {
  for (const float wheelRpm : {0.0f, 650.0f}) {
    Car& c = MakeCar();
    Drivetrain& d = c.GetDrivetrain();
    ASSERT_EQ(d.gearbox.currentGear, Gearbox::kNeutral);
    d.engine.rpm = d.engine.minimumRpm;
    d.engine.spin = d.engine.rpm * Engine::kRpmToRadPerSecond;
    const float wheelSpin = wheelRpm * Engine::kRpmToRadPerSecond / d.engine.totalRatio;
    c.Wheel(2).spin = c.Wheel(3).spin = wheelSpin;
    d.differentials[0].spin = wheelSpin;
    d.gearbox.spin = wheelSpin * d.differentials[0].ratio;
    c.controls.throttle = 1.0f;
    for (int step = 0; step < 100; ++step) StepDrivetrain();
    EXPECT_GT(d.engine.rpm, d.engine.peakTorqueRpm) << wheelRpm;
    EXPECT_EQ(d.gearbox.ChooseGear(), 1) << wheelRpm;
  }
}

TEST_F(RunningGear, ReleasedThrottleNeverTakesTheEngineBelowItsMinimum) {
  Car& c = MakeCar();
  Drivetrain& d = c.GetDrivetrain();
  c.Body().linearVelocity = {0, 0, 10};
  d.gearbox.requestedGear = 1;
  d.MatchSpeed(10.0f);
  ASSERT_GT(d.gearbox.currentGear, 0);
  // Hard brakes on the driven wheels pull the engine down through the
  // clutch.
  c.Wheel(2).frictionTorque = c.Wheel(3).frictionTorque = -20000.0f;
  bool reachedMinimum = false;
  for (int step = 0; step < 300; ++step) {
    const bool atMinimum = d.engine.rpm == d.engine.minimumRpm;
    StepDrivetrain();
    if (atMinimum) {
      reachedMinimum = true;
      EXPECT_EQ(d.clutch, 0.0f) << step;  // the clutch is fully open there
    }
    ASSERT_GE(d.engine.rpm, d.engine.minimumRpm) << step;
  }
  EXPECT_TRUE(reachedMinimum);
  EXPECT_EQ(d.engine.minimumRpm, 600.0f);  // ZeroPowerRpm + 100
}

TEST_F(RunningGear, AShiftFromNeutralOnlyEngages) {
  Car& c = MakeCar();
  Gearbox& g = c.GetDrivetrain().gearbox;
  g.Shift(1);
  EXPECT_EQ(g.currentGear, 1);
  EXPECT_EQ(g.shiftState, Gearbox::kEngaging);
  EXPECT_EQ(g.ShiftFactor(), 0.0f);
  EXPECT_EQ(g.GetEngagedGear(), 0);
  float elapsed = 0.0f;
  while (g.shiftState != Gearbox::kIdle && elapsed < 1.0f) {
    g.Integrate(0.01f);
    elapsed += 0.01f;
  }
  EXPECT_NEAR(elapsed, g.clutchEngageTime, 0.011f);
  EXPECT_EQ(g.GetEngagedGear(), 1);
  EXPECT_EQ(audio.gears, std::vector<int>{1});
}

TEST_F(RunningGear, AShiftReleasesChangesAndEngages) {
  Car& c = MakeCar();
  Gearbox& g = c.GetDrivetrain().gearbox;
  g.Shift(1);
  for (int i = 0; i < 100; ++i) g.Integrate(0.01f);
  g.Shift(2);
  EXPECT_EQ(g.shiftState, Gearbox::kReleasing);
  g.Integrate(g.clutchReleaseTime * 0.5f);
  EXPECT_NEAR(g.ShiftFactor(), 0.5f, 1e-5f);
  EXPECT_EQ(g.currentGear, 1);  // still in until the clutch is open
  g.Integrate(g.clutchReleaseTime * 0.5f);
  EXPECT_EQ(g.currentGear, 2);
  EXPECT_EQ(g.shiftState, Gearbox::kEngaging);
  EXPECT_EQ(g.GetEngagedGear(), 0);
  g.Integrate(g.clutchEngageTime * 0.75f);
  EXPECT_EQ(g.GetEngagedGear(), 2);

  // Asked for another gear while the clutch closes, it opens again from
  // where it is rather than jumping.
  const float before = g.ShiftFactor();
  g.Shift(3);
  EXPECT_EQ(g.shiftState, Gearbox::kReleasing);
  EXPECT_NEAR(g.ShiftFactor(), before, 1e-5f);
  EXPECT_EQ(audio.gears, (std::vector<int>{1, 2}));
}

TEST_F(RunningGear, GearsOutsideTheBoxAreIgnored) {
  Car& c = MakeCar();
  Gearbox& g = c.GetDrivetrain().gearbox;
  ASSERT_EQ(g.numGears, 6);
  for (int gear : {7, -2, 100, 0}) {
    SCOPED_TRACE(gear);
    g.Shift(gear);
    EXPECT_EQ(g.requestedGear, 0);
    EXPECT_EQ(g.currentGear, 0);
    EXPECT_EQ(g.shiftState, Gearbox::kIdle);
  }
  g.Shift(-1);
  EXPECT_EQ(g.currentGear, -1);
  EXPECT_TRUE(audio.gears == std::vector<int>{-1});
}

TEST_F(RunningGear, AutomaticCountsSpinningWheelsForAtMostFifteenPercent) {
  Car& c = MakeCar();
  Drivetrain& d = c.GetDrivetrain();
  const float shifts[] = {0, 40, 80, 85, 150, 200};
  for (int g = 1; g <= 5; ++g) d.gearbox.SetUpShiftSpeed(g, shifts[g]);
  d.gearbox.requestedGear = 1;
  d.engine.rpm = 3000;
  const struct {
    float car, wheels;
    int gear;
  } cases[] = {
      {20, 30, 3},    // 23 m/s = 82.8 km/h, not 108
      {20, 20, 2},    // 72 km/h
      {20, 10, 2},    // slower wheels do not count
      {25, 20, 4},    // 90 km/h
      {-5, 30, 1},    // rolling back counts as standing
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.car << " " << k.wheels);
    c.Body().linearVelocity = {0, 0, k.car};
    d.differentials[0].spin = k.wheels / d.gearbox.drivenRadius;
    EXPECT_EQ(d.gearbox.ChooseGear(), k.gear);
  }
  // Stopped in first with the engine below idle: neutral; from neutral
  // first gear once the engine revs past its torque peak.
  c.Body().linearVelocity = {};
  d.differentials[0].spin = 0;
  d.engine.rpm = d.engine.idleRpm - 100;
  EXPECT_EQ(d.gearbox.ChooseGear(), 0);
  d.gearbox.requestedGear = 0;
  EXPECT_EQ(d.gearbox.ChooseGear(), 0);
  d.engine.rpm = d.engine.peakTorqueRpm + 1;
  EXPECT_EQ(d.gearbox.ChooseGear(), 1);
}

TEST_F(RunningGear, FullThrottleClimbsThroughTheGearsAtTheShiftSpeeds) {
  Car& c = MakeCar();
  Drivetrain& d = c.GetDrivetrain();
  Gearbox& g = d.gearbox;
  c.controls.throttle = 1.0f;
  g.Shift(1);
  int requested = 1;
  float previousKmh = 0.0f;
  for (int step = 0; step < 3000; ++step) {
    // A constant road load, and the car rolling with its driven wheels.
    c.Wheel(2).reactionTorque = c.Wheel(3).reactionTorque = -60.0f;
    const float speed = DrivenWheelSpin(c) * c.Wheel(2).radius;
    c.Body().linearVelocity = {0, 0, speed};
    const float kmh = d.differentials[0].spin * g.drivenRadius * 3.6f;
    if (g.shiftState == Gearbox::kIdle) {
      const int chosen = g.ChooseGear();
      if (chosen != requested) {
        ASSERT_EQ(chosen, requested + 1) << "at " << kmh << " km/h";
        EXPECT_LT(previousKmh, g.UpShiftSpeed(requested));
        EXPECT_GE(kmh, g.UpShiftSpeed(requested));
        g.Shift(chosen);
        requested = chosen;
      }
    }
    previousKmh = kmh;
    StepDrivetrain();
  }
  // Every gear whose shift speed the engine can reach before the speed
  // limit.
  int reachable = 1;
  while (reachable < g.numGears && g.UpShiftSpeed(reachable) < 190.0f) ++reachable;
  EXPECT_GE(requested, reachable);
  EXPECT_GE(requested, 4);
  EXPECT_EQ(g.currentGear, requested);
  EXPECT_EQ(audio.gears.size(), size_t(requested));  // one sound per change
}

TEST_F(RunningGear, FourWheelDriveDrivesBothAxles) {
  test::LoadEditedDemoDatabase({{"FrontTraction = bool(false)", "FrontTraction = bool(true)"}});
  Car& c = MakeCar();
  Drivetrain& d = c.GetDrivetrain();
  const CarParameters p = TunedRow();
  ASSERT_EQ(d.layout, Drivetrain::kFourWheelDrive);
  EXPECT_EQ(d.differentials[0].children[0], &d.differentials[1]);
  EXPECT_EQ(d.differentials[0].children[1], &d.differentials[2]);
  EXPECT_EQ(d.differentials[0].ratio, p.gearbox.endRatio);
  EXPECT_EQ(d.differentials[0].maxTorque, p.rearDifferential.maxTorque);
  EXPECT_EQ(d.differentials[1].ratio, 1.0f);
  EXPECT_EQ(d.differentials[1].maxTorque, p.frontDifferential.maxTorque);
  EXPECT_EQ(d.differentials[2].maxTorque, p.rearDifferential.maxTorque);
  EXPECT_EQ(d.gearbox.drivenRadius, p.tires.axle[kRearAxle].radius);

  c.controls.throttle = 1.0f;
  d.gearbox.Shift(1);
  for (int step = 0; step < 100; ++step) {
    for (int i = 0; i < 4; ++i) c.Wheel(i).reactionTorque = -20.0f;
    StepDrivetrain();
  }
  for (int i = 0; i < 4; ++i) EXPECT_GT(c.Wheel(i).spin, 5.0f) << i;
  EXPECT_NEAR(c.Wheel(0).spin, c.Wheel(2).spin, 0.05f * c.Wheel(2).spin);
  EXPECT_FLOAT_EQ(d.differentials[0].spin, 0.5f * (d.differentials[1].spin + d.differentials[2].spin));
}

TEST_F(RunningGear, ResetPhysicsRewiresTheDrivetrainAndSetsTheWheelsUpAgain) {
  Car& c = MakeCar();
  Drivetrain& d = c.GetDrivetrain();
  // The editor makes the car front-wheel drive with bigger front tires.
  FreePropertyDb();
  test::LoadEditedDemoDatabase({{"FrontTraction = bool(false)", "FrontTraction = bool(true)"},
                                {"RearTraction = bool(true)", "RearTraction = bool(false)"},
                                {"FrontRadius = float(0.31)", "FrontRadius = float(0.35)"}});
  c.ResetPhysics();
  EXPECT_EQ(d.layout, Drivetrain::kFrontWheelDrive);
  EXPECT_EQ(d.differentials[0].children[0], static_cast<DrivetrainPart*>(&c.Wheel(0)));
  EXPECT_EQ(d.differentials[0].children[1], static_cast<DrivetrainPart*>(&c.Wheel(1)));
  for (int i = 0; i < 4; ++i) {
    const DrivetrainPart* parent = static_cast<DrivetrainPart&>(c.Wheel(i)).parent;
    EXPECT_EQ(parent, i < 2 ? &d.differentials[0] : nullptr) << i;
  }
  EXPECT_EQ(d.differentials[0].maxTorque, TunedRow().frontDifferential.maxTorque);
  EXPECT_EQ(d.gearbox.drivenRadius, 0.35f);
  EXPECT_EQ(c.Wheel(0).radius, 0.35f);
  EXPECT_EQ(c.Wheel(0).hub.y, 0.35f - c.Physics().centerOfMass.y);
  // Driven through the front wheels now.
  c.controls.throttle = 1.0f;
  d.gearbox.Shift(1);
  for (int step = 0; step < 20; ++step) StepDrivetrain();
  EXPECT_GT(c.Wheel(0).spin, 1.0f);
  EXPECT_EQ(c.Wheel(2).spin, 0.0f);
}

TEST_F(RunningGear, MatchSpeedPutsTheAutomaticsGearInWithTheEngineTurningWithIt) {
  Car& c = MakeCar();
  Drivetrain& d = c.GetDrivetrain();
  Gearbox& g = d.gearbox;
  c.Body().linearVelocity = {0, 0, 20};
  g.requestedGear = 1;  // first gear engaged, as a placement does
  d.MatchSpeed(20.0f);
  int expected = 1;
  while (expected < g.numGears && 72.0f >= g.UpShiftSpeed(expected)) ++expected;
  EXPECT_GT(expected, 1);
  EXPECT_EQ(g.currentGear, expected);
  EXPECT_EQ(audio.gears, std::vector<int>{expected});
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c.Wheel(i).spin, 20.0f / c.Wheel(i).radius) << i;
  const float wheelSpin = 20.0f / g.drivenRadius;
  EXPECT_FLOAT_EQ(d.engine.spin, wheelSpin * d.differentials[0].ratio * g.GearRatio(expected));
  EXPECT_FLOAT_EQ(d.engine.rpm, d.engine.spin * Engine::kRadPerSecondToRpm);
  EXPECT_EQ(d.engine.acceleration, 0.0f);
  // Matched again at the same speed, nothing changes and no sound plays.
  d.MatchSpeed(20.0f);
  EXPECT_EQ(audio.gears.size(), 1u);
  // At a crawl the engine turns no slower than its minimum.
  c.Body().linearVelocity = {0, 0, 0.5f};
  d.MatchSpeed(0.5f);
  EXPECT_EQ(d.engine.rpm, d.engine.minimumRpm);
}

TEST_F(RunningGear, TheLockTorqueReadsItsCurvesBetweenEntries) {
  Car& c = MakeCar();
  Differential& diff = c.GetDrivetrain().differentials[0];
  const struct {
    float throttle, brake, speed, lock;
  } cases[] = {
      // Rear curves: throttle entries 5 and 6 are 0.7 and 0.8, brake's
      // last 0.75, speed entry 1 is 1.0.
      {0.55f, 0, 0, 0.75f},
      {0, 1.0f, 0, 0.75f},
      {0, 2.0f, 0, 0.75f},
      {0, 0, 0, 0},                 // nothing at or below 0
      {0, 0, 1 / 0.36f, 1.0f},      // 1 m/s reads entry 1 of the speed curve
      {0, 0, 100, 0.6f},            // beyond the end, the last entry
      {-1, -1, 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.throttle << " " << k.brake << " " << k.speed);
    c.controls.throttle = k.throttle;
    c.controls.brake = k.brake;
    c.Body().linearVelocity = {0, 0, k.speed};
    EXPECT_NEAR(diff.GetLockTorque(), k.lock * diff.maxTorque, 1e-3f);
  }
}

TEST_F(RunningGear, TheLimitedSlipPassesTorqueUpToItsLock) {
  Car& c = MakeCar();
  Differential& diff = c.GetDrivetrain().differentials[0];
  WheelObject& a = c.Wheel(2);
  WheelObject& b = c.Wheel(3);
  a.tire.relaxationFraction = b.tire.relaxationFraction = 5.0f;
  a.reactionTorque = -400.0f;  // a gripping wheel and one in the air
  b.reactionTorque = 0.0f;
  c.controls.throttle = 1.0f;  // the lock is the whole MaxTorque
  const float outputs = a.inertia + b.inertia;
  const float open = 400.0f / outputs;  // half the outputs' difference, unlocked
  // Closing the gap within 0.01 s takes 800 N m.
  const struct {
    float maxTorque, passed;
  } cases[] = {{0, 0}, {50, 50}, {800, 800}, {5000, 800}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.maxTorque);
    diff.maxTorque = k.maxTorque;
    diff.Solve(300.0f, 2.0f, 0.01f);
    EXPECT_NEAR(diff.acceleration, (300.0f - 400.0f) / (outputs + 2.0f), 1e-3f);
    const float split = 0.5f * (diff.outputAcceleration[1] - diff.outputAcceleration[0]);
    EXPECT_NEAR(split, open - k.passed * 0.5f / outputs, 1e-2f);
    EXPECT_NEAR(diff.outputAcceleration[0] + diff.outputAcceleration[1], 2.0f * diff.acceleration, 1e-3f);
  }
  // While the tires' slips still relax at a crawl, their reaction counts
  // for less: 0.45 q + 0.1 of it.
  a.tire.relaxationFraction = b.tire.relaxationFraction = 0.5f;
  a.reactionTorque = b.reactionTorque = -400.0f;
  diff.Solve(0.0f, 2.0f, 0.01f);
  EXPECT_NEAR(diff.acceleration, 2.0f * -400.0f * 0.325f / (outputs + 2.0f), 1e-3f);
}

TEST_F(RunningGear, ARowWithAGearCountOutsideTheTablesIsRefused) {
  for (const char* count : {"0", "7", "-1"}) {
    SCOPED_TRACE(count);
    test::LoadEditedDemoDatabase({{"NumGears = int(6)", std::string("NumGears = int(") + count + ")"}});
    // No replay records: a refused car is never finished, so it never
    // gives them back.
    EXPECT_FATAL(Car(participant, CarServices{&audio, nullptr}, 0, nullptr),
                 std::string("Car data Velvane2.Cars.Car[0]: NumGears is ") + count + "; a gearbox has 1 to 6 gears");
    FreePropertyDb();
  }
}

TEST_F(RunningGear, ARowWithoutSizesOrInertiasForItsSpinsIsRefused) {
  const char* const edits[][2] = {
      {"RearRadius = float(0.31)", "RearRadius = float(0)"},
      {"FrontMass = float(15)", "FrontMass = float(0)"},
      {"RearMomentOfInertia = float(0.85)", "RearMomentOfInertia = float(0)"},
      {"InertiaEngine = vector2(0.15, 0.12)", "InertiaEngine = vector2(0, 0)"},
      {"EndRatio = vector2(3.9, 3.7)", "EndRatio = vector2(0, 0)"},
      {"ClutchReleaseTime = vector2(0.2, 0.1)", "ClutchReleaseTime = vector2(0, 0)"},
      {"Inertia = float(0.05)", "Inertia = float(0)"},
      {"Gear3 = vector4(1.45, 0.012, 1.4, 0.01)", "Gear3 = vector4(0, 0.012, 0, 0.01)"},
      {"GearR = vector4(-3.2, 0.02, -3.2, 0.02)", "GearR = vector4(-3.2, 0, -3.2, 0)"},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit[1]);
    test::LoadEditedDemoDatabase({{edit[0], edit[1]}});
    EXPECT_FATAL(Car(participant, CarServices{&audio, nullptr}, 0, nullptr),
                 "Car data Velvane2.Cars.Car[0]: the tires' Radius, Mass and MomentOfInertia, InertiaEngine, EndRatio, "
                 "the clutch times, the differentials' Inertia and the gears' inertias must be positive and no gear "
                 "ratio 0");
    FreePropertyDb();
  }
}

}  // namespace
}  // namespace vv
