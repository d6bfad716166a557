// The local player's controls on the demo car: digital ramps and
// self-centring, the analogue filter, the steering scale by speed, the
// launch delay, the automatic gearbox with reverse and shift blocks, and
// the nitro button's limits.

#include <bit>
#include <cmath>

#include "PlayerTestSupport.h"
#include "app/KeyboardController.h"
#include "core/PropertyDb.h"
#include "game/race/SteeringSettings.h"

namespace vv::test {
namespace {

constexpr float kDt = 0.01f;
constexpr int kLeft = 0, kRight = 1, kAccelerate = 2, kBrake = 3, kNitro = 8;

// The self-centring factor computed as the game must: on the bit patterns.
float CentringFactor(float dt) {
  const int32_t one = 0x3f800000;
  const int32_t base = std::bit_cast<int32_t>(1.0f - 0.99f);
  return std::bit_cast<float>(int32_t(std::nearbyint(float(base - one) * dt)) + one);
}

TEST_F(PlayerTest, TheSteeringTableIsReadWithItsThreeForcedValues) {
  const SteeringSettings& s = BindSteeringSettings();
  PropertyDb* table = GetPropertyDb()->GetTable("Data.Physics.Car.Steering_PC");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetNumProperties(), 12);
  EXPECT_EQ(table->GetPropertyType("SteeringLimitRate") | table->GetPropertySize("SteeringLimitRate") << 8, 0x100bu);
  EXPECT_EQ(table->GetPropertyType("Sensitivity") | table->GetPropertySize("Sensitivity") << 8, 0x407u);
  // The demo table holds 8, 2 and 4: the game's feel wins.
  EXPECT_FLOAT_EQ(s.centeringSpeed, 0.99f);
  EXPECT_FLOAT_EQ(s.minDigitalSpeed, 1.5f);
  EXPECT_FLOAT_EQ(s.maxDigitalSpeed, 3.5f);
  EXPECT_FLOAT_EQ(s.maxAnalogSpeed, 5.528f);
  EXPECT_FLOAT_EQ(s.steeringLimitSpeed[3], 300.0f);
}

// Each race's players read the steering table of the database loaded then,
// not the one of the first race in the process; a database without the
// table brings the defaults back.
TEST_F(PlayerTest, EachRaceReadsTheSteeringTableOfItsOwnDatabase) {
  EXPECT_FLOAT_EQ(BindSteeringSettings().sensitivity, 0.5f);
  const std::string demo = DemoDatabaseSource();
  const auto with = [&demo](const std::string& from, const std::string& to) {
    std::string text = demo;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  struct Case {
    std::string source;
    float sensitivity, limitAt90;
  } cases[] = {
      {with("Sensitivity = float(0.5)", "Sensitivity = float(0.8)"), 0.8f, 0.25f},
      {with("Steering_PC = {", "Steering_Other = {"), 0.5f, 0.75f},
      {with("SteeringLimitRate = vector4(0.6, 0.25,", "SteeringLimitRate = vector4(0.6, 0.5,"), 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    player.reset();
    FreePropertyDb();
    LoadDbSource(c.source.c_str());
    player = std::make_unique<DemoPlayer>(2);
    const SteeringSettings& s = SteeringSettingsInForce();
    EXPECT_FLOAT_EQ(s.sensitivity, c.sensitivity);
    EXPECT_FLOAT_EQ(s.steeringLimitRate[1], c.limitAt90);
    EXPECT_FLOAT_EQ(s.minDigitalSpeed, 1.5f);
  }
}

TEST_F(PlayerTest, DigitalSteeringRampsFromTheCentreToFullLockAndSelfCentres) {
  PlaceCar();
  struct Case {
    const char* what;
    bool left, right;
    float from;
    float expected;
  } cases[] = {
      {"right from the centre", false, true, 0.0f, 1.5f * kDt},
      {"left from the centre", true, false, 0.0f, -1.5f * kDt},
      {"right from full left lock", false, true, -1.0f, -1.0f + 3.5f * kDt},
      {"released", false, false, 0.5f, 0.5f * CentringFactor(kDt)},
      {"both held", true, true, 0.5f, 0.5f * CentringFactor(kDt)},
  };
  for (const Case& c : cases) {
    player->ClearControls();
    player->digitalSteering = true;
    player->digitalLeft = c.left;
    player->digitalRight = c.right;
    player->steering = c.from;
    player->ComputeControls(kDt);
    EXPECT_FLOAT_EQ(player->steering, c.expected) << c.what;
    EXPECT_FLOAT_EQ(player->steeringRate, (c.expected - c.from) / kDt) << c.what;
  }
  // Keeps 1% a second, by the bit pattern and not by the exact power.
  EXPECT_NE(CentringFactor(kDt), std::pow(0.01f, kDt));
}

TEST_F(PlayerTest, DigitalThrottleBrakeAndNitroRampAtTheirRates) {
  PlaceCar();
  input.Hold(kAccelerate, 0, 1000);
  input.Hold(kBrake, 0, 1000);
  Frame(0);
  EXPECT_FLOAT_EQ(player->throttle, 2 * 4.0f * kDt);
  EXPECT_FLOAT_EQ(player->brake, 2 * 5.0f * kDt);
  EXPECT_FLOAT_EQ(player->handbrake, 0.0f);
}

// The keyboard drives with its default keys: the player's controls are
// control positions, which the keyboard's layout turns into the arrows (and
// Control for nitro); the key bound to the action with the throttle
// position's number (Delete) does nothing of the kind.
TEST_F(PlayerTest, TheKeyboardsDefaultKeysDrive) {
  using namespace platform;
  PlaceCar();
  KeyboardController keyboard;
  keyboard.ResetActionMap();
  player->input = &keyboard;
  struct Case {
    uint8_t key;
    bool throttle, brake, left, right, nitro;
  } cases[] = {
      {kVkUp, true, false, false, false, false},    {kVkDown, false, true, false, false, false},
      {kVkLeft, false, false, true, false, false},  {kVkRight, false, false, false, true, false},
      {kVkControl, false, false, false, false, true}, {kVkDelete, false, false, false, false, false},
      {kVkSpace, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    KeyboardController::ClearKeyTables();
    player->ClearControls();
    KeyboardController::KeyboardHookProc(0, {c.key, 0, false});
    player->SampleInput(1000, 20);
    EXPECT_EQ(player->throttleButton, c.throttle) << int(c.key);
    EXPECT_EQ(player->brakeButton, c.brake) << int(c.key);
    EXPECT_EQ(player->digitalLeft, c.left) << int(c.key);
    EXPECT_EQ(player->digitalRight, c.right) << int(c.key);
    EXPECT_EQ(player->nitroButton, c.nitro) << int(c.key);
  }
  KeyboardController::ClearKeyTables();
  player->input = &input;
}

TEST_F(PlayerTest, TheNitroButtonWaitsForTheStartAndIsOffInStuntLaunches) {
  PlaceCar();
  input.Hold(kNitro, -1000, 100000);
  struct Case {
    int32_t raceTime;
    int32_t launchMode;
    bool on;
  } cases[] = {{-101, 1, false}, {-100, 1, false}, {-99, 1, true}, {5000, 1, true}, {5000, 2, false}};
  for (const Case& c : cases) {
    player->launchMode = c.launchMode;
    input.SetTime(c.raceTime);
    player->Update(c.raceTime, 20);
    EXPECT_EQ(player->nitroButton, c.on) << c.raceTime << " mode " << c.launchMode;
  }
}

TEST_F(PlayerTest, SpeedScalesTheSteeringAndTheAnalogueRate) {
  const SteeringSettings& s = BindSteeringSettings();
  EXPECT_FLOAT_EQ(s.Interpolate(s.steeringSpeedRate, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(s.Interpolate(s.steeringLimitRate, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(s.Interpolate(s.steeringLimitRate, 10.0f), 0.8f);
  EXPECT_FLOAT_EQ(s.Interpolate(s.steeringLimitRate, 55.0f), 0.425f);
  EXPECT_FLOAT_EQ(s.Interpolate(s.steeringSpeedRate, 350.0f), s.steeringSpeedRate[3]);
  EXPECT_FLOAT_EQ(s.Interpolate(s.steeringLimitRate, 350.0f), 0.18f);

  Car& car = PlaceCar();
  player->steering = 0.5f;
  Player::ApplyControlsToCar(*player, kDt);
  EXPECT_FLOAT_EQ(car.controls.steering, 0.5f);
  car.Body().linearVelocity = {0, 0, 350.0f / 3.6f};
  Player::ApplyControlsToCar(*player, kDt);
  EXPECT_FLOAT_EQ(car.controls.steering, 0.09f);
}

// A tap of an arrow key at road speeds turns the car by a corner's worth,
// not round: the heading a 0.3 s tap leaves once the car runs straight
// again, the throttle held.
TEST_F(PlayerTest, AShortTapOfAnArrowKeyTurnsTheCarAControllableAngle) {
  for (float kmh : {60.0f, 90.0f, 120.0f}) {
    player.reset();
    player = std::make_unique<DemoPlayer>(2);
    ScriptedInputController keys;
    player->input = &keys;
    Car& car = PlaceCar(kmh / 3.6f);
    keys.Hold(kAccelerate, 0, 5000);
    keys.Hold(kRight, 1000, 1300);
    const auto heading = [&car] {
      const Vector3 nose = car.Body().transform.Row(2);
      return std::atan2(nose.x, nose.z) * 57.29578f;
    };
    float before = 0.0f;
    for (int32_t t = 0; t < 4000; t += 20) {
      if (t == 1000) before = heading();
      Frame(t);
    }
    const float turned = std::fabs(heading() - before);
    EXPECT_GE(turned, 15.0f) << kmh << " km/h";
    EXPECT_LE(turned, 30.0f) << kmh << " km/h";
  }
}

TEST_F(PlayerTest, AnalogueSteeringFollowsTheCurveAtALimitedRate) {
  PlaceCar();
  input.Axis(0, 0, 1000, 1.0f);
  Frame(0);
  // The full frame's change spread over two sub-steps; each sub-step moves
  // at most the maximum analogue rate.
  EXPECT_FLOAT_EQ(player->steeringTarget, 1.0f);
  EXPECT_NEAR(player->steering, 2 * 5.528f * kDt, 1e-5f);
  for (int32_t t = 20; t < 400; t += 20) Frame(t);
  EXPECT_FLOAT_EQ(player->steering, 1.0f);
}

// A frame of no time has nothing to spread: the target stays and the
// steering stays a number.
TEST_F(PlayerTest, AFrameOfNoTimeSpreadsNothing) {
  PlaceCar();
  input.Axis(0, 0, 1000, 1.0f);
  input.SetTime(0);
  player->Update(0, 0);
  player->ComputeControls(kDt);
  EXPECT_FLOAT_EQ(player->steeringTarget, 0.0f);
  EXPECT_TRUE(std::isfinite(player->steering));
  EXPECT_FLOAT_EQ(player->steering, 0.0f);
}

TEST_F(PlayerTest, AWheelSteersWithoutFilter) {
  ScriptedInputController wheel(kControllerTypeWheel);
  player->input = &wheel;
  PlaceCar();
  wheel.Axis(0, 0, 1000, -0.7f);
  wheel.SetTime(0);
  player->Update(0, 20);
  player->ComputeControls(kDt);
  EXPECT_FLOAT_EQ(player->steering, -0.7f);
}

TEST_F(PlayerTest, TheLaunchDelayComesFromTheEngineSpeedDuringTheHold) {
  Car& car = PlaceCar();
  const float best = 1.25f * car.GetDrivetrain().gearbox.UpShiftSpeed(0);
  struct Case {
    float rpm;
    int32_t delay;
  } cases[] = {{best, 0}, {best + 2000.0f, 300}, {best + 5000.0f, 300}, {best - 1000.0f, 300},
               {best + 500.0f, 75}, {best - 200.0f, 60}};
  player->overrideBits = Player::kOverrideHold;
  for (const Case& c : cases) {
    car.GetDrivetrain().engine.rpm = c.rpm;
    Player::ApplyControlsToCar(*player, kDt);
    EXPECT_EQ(player->launchDelayMs, c.delay) << c.rpm - best;
    EXPECT_EQ(car.GetDrivetrain().gearbox.requestedGear, Gearbox::kNeutral);
  }
  // After the start signal the pedals swap until the race time passes the
  // delay, then first gear goes in with downshifts blocked.
  player->overrideBits = 0;
  player->throttle = 1.0f;
  player->brake = 0.0f;
  car.clockMs = 50;
  Player::ApplyControlsToCar(*player, kDt);
  EXPECT_FLOAT_EQ(car.controls.throttle, 0.0f);
  EXPECT_FLOAT_EQ(car.controls.brake, 1.0f);
  car.clockMs = 60;
  Player::ApplyControlsToCar(*player, kDt);
  EXPECT_EQ(player->launchDelayMs, 0);
  EXPECT_EQ(car.GetDrivetrain().gearbox.requestedGear, 1);
  EXPECT_FLOAT_EQ(player->downshiftBlock, 0.6f);
  EXPECT_FLOAT_EQ(car.controls.throttle, 1.0f);
}

TEST_F(PlayerTest, BrakingAtStandstillEngagesReverseAndEasingOffLeavesIt) {
  Car& car = PlaceCar();
  input.Axis(2, 0, 500, 1.0f);
  input.Axis(2, 500, 1000, 0.1f);
  Frame(0);
  EXPECT_TRUE(player->reverse);
  EXPECT_EQ(car.GetDrivetrain().gearbox.requestedGear, Gearbox::kReverse);
  EXPECT_FLOAT_EQ(car.controls.throttle, 1.0f);  // the brake drives backwards
  for (int32_t t = 20; t < 500; t += 20) Frame(t);
  EXPECT_LT(car.Body().linearVelocity.Dot(car.Body().transform.Row(2)), -0.5f);
  Frame(500);
  EXPECT_FALSE(player->reverse);
}

TEST_F(PlayerTest, ShiftsAreBlockedForSixTenthsOfASecondAfterTheOtherWay) {
  Car& car = PlaceCar(25.0f);
  Gearbox& gearbox = car.GetDrivetrain().gearbox;
  gearbox.Shift(1);
  Player::ApplyControlsToCar(*player, kDt);
  const int up = gearbox.requestedGear;
  ASSERT_GT(up, 1);
  EXPECT_FLOAT_EQ(player->downshiftBlock, 0.6f);
  // Slow enough for a lower gear: held until the block runs out.
  car.Body().linearVelocity = car.Body().transform.Row(2) * 4.0f;
  int steps = 0;
  while (gearbox.requestedGear == up && steps < 200) {
    Player::ApplyControlsToCar(*player, kDt);
    ++steps;
  }
  EXPECT_GE(steps, 59);
  EXPECT_LE(steps, 61);
  EXPECT_LT(gearbox.requestedGear, up);
  EXPECT_FLOAT_EQ(player->upshiftBlock, 0.6f);
}

TEST_F(PlayerTest, AManualGearboxShiftsByRequestWithinItsGears) {
  ScriptedInputController pad(kControllerTypeGamepad, true);
  player->input = &pad;
  player->automaticGearbox = false;
  Car& car = PlaceCar();
  Gearbox& gearbox = car.GetDrivetrain().gearbox;
  pad.Hold(6, 0, 20);
  pad.Hold(6, 40, 60);
  pad.Hold(5, 100, 120);
  Frame(0);
  EXPECT_FALSE(player->forceAutomatic);
  EXPECT_EQ(gearbox.requestedGear, 1);
  Frame(20);
  Frame(40);
  EXPECT_EQ(gearbox.requestedGear, 2);
  Frame(100);
  EXPECT_EQ(gearbox.requestedGear, 1);
  // A device without shift buttons drives the automatic.
  player->input = &input;
  Frame(120);
  EXPECT_TRUE(player->forceAutomatic);
}

TEST_F(PlayerTest, LockedControlsAreClearedEveryFrame) {
  PlaceCar();
  input.Hold(kAccelerate, 0, 1000);
  input.Hold(kRight, 0, 1000);
  Frame(0);
  EXPECT_GT(player->throttle, 0.0f);
  player->controlsLocked = true;
  Frame(20);
  input.SetTime(40);
  player->Update(40, 20);
  EXPECT_FLOAT_EQ(player->throttle, 0.0f);
  EXPECT_FLOAT_EQ(player->steering, 0.0f);
  EXPECT_FALSE(player->throttleButton);
}

TEST_F(PlayerTest, RumbleFollowsSpeedAndNitro) {
  Car& car = PlaceCar(30.0f);
  player->UpdateRumble();
  EXPECT_NEAR(player->vibration, 0.05f * 0.25f, 1e-4f);
  car.controls.nitro = 1.0f;
  player->nitroAmount = 1.0f;
  player->vibration = 0.0f;
  player->UpdateRumble();
  EXPECT_NEAR(player->vibration, 0.05f * 0.5f, 1e-4f);
  Player::race.replayPlayback = true;
  player->UpdateRumble();
  EXPECT_NEAR(player->vibration, 0.05f * 0.5f, 1e-4f);
}

}  // namespace
}  // namespace vv::test
