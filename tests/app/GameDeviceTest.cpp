/*
 * Checks the layer between raw hardware numbers and the controllers: scaling SDL's axis values to
 * -10000..10000, shaping them by dead zone and saturation, choosing an effect the device can play,
 * and reading devices through SDL. The first tests need no hardware, as they call plain functions
 * or use the fake device. The others attach a virtual SDL joystick, open it through
 * OpenGameDevices and compare what the device reports with what the joystick was given.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/FakeGameDevice.h"
#include "platform/GameDevice.h"

namespace vv::platform {
namespace {

// The sign is kept and the size becomes (value - dead zone) x 10000 / (saturation - dead zone):
// 5500 with a dead zone of 1000 gives 4500 x 10000 / 9000 = 5000. A value equal to the dead zone
// is still 0.
TEST(GameDevice, AxisShapeFollowsDeadZoneAndSaturation) {
  struct Case {
    int32_t value, deadZone, saturation, expected;
  } cases[] = {
      {0, 0, 10000, 0},          {5000, 0, 10000, 5000},    {-5000, 0, 10000, -5000},
      {500, 1000, 10000, 0},     {1000, 1000, 10000, 0},    {5500, 1000, 10000, 5000},
      {-5500, 1000, 10000, -5000}, {9000, 0, 9000, 10000},  {4500, 0, 9000, 5000},
      {12000, 0, 10000, 10000},  {-12000, 0, 10000, -10000},
      // A saturation at the dead zone switches there instead of dividing by zero.
      {2000, 2000, 2000, 0},     {2001, 2000, 2000, 10000}, {2001, 3000, 1000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShapeAxis(c.value, c.deadZone, c.saturation), c.expected)
        << c.value << " dz " << c.deadZone << " sat " << c.saturation;
}

// SDL's range has one more step below zero than above. 32767 x 10000 / 32768 is 9999.69, so
// cutting that off would leave the positive end one short.
TEST(GameDevice, SdlAxisEndsReachTheFullRange) {
  EXPECT_EQ(ScaleSdlAxis(-32768), -10000);
  EXPECT_EQ(ScaleSdlAxis(32767), 10000);
  EXPECT_EQ(ScaleSdlAxis(0), 0);
  EXPECT_EQ(ScaleSdlAxis(16384), 5000);
}

TEST(GameDevice, PollAppliesTheDevicePropertiesAndFailsWithoutTouchingTheState) {
  FakeGameDevice device;
  device.SetDeadZone(1000);
  device.SetSaturation(95000);  // beyond the range: no saturation
  EXPECT_EQ(device.Saturation(), 10000);
  device.raw.axes = {5500, -10000, 900, 0, 0, 0, 0, 0};
  device.raw.buttons[127] = kButtonDown;
  DeviceState state;
  ASSERT_TRUE(device.Poll(&state));
  EXPECT_EQ(state.axes[0], 5000);
  EXPECT_EQ(state.axes[1], -10000);
  EXPECT_EQ(state.axes[2], 0);
  EXPECT_TRUE(state.ButtonDown(127));
  EXPECT_FALSE(state.ButtonDown(128));

  // With raw at 0 a successful poll would give 0, so the 5000 below shows that a failed one leaves
  // the caller's last state in place.
  device.raw.axes[0] = 0;
  device.attached = false;
  EXPECT_FALSE(device.Poll(&state));
  EXPECT_EQ(state.axes[0], 5000);
}

// The second argument tells whether the device offers a square wave. 9000 x 4 / pi would be 11459,
// so that magnitude is held to 10000.
TEST(GameDevice, SquareWavePlaysAsTheSineOfItsFundamentalWhereNotOffered) {
  HapticEffect square;
  square.shape = HapticShape::kSquare;
  square.magnitude = 3000;
  square.periodMs = 75;
  HapticEffect sine = NearestOffered(square, false);
  EXPECT_EQ(sine.shape, HapticShape::kSine);
  EXPECT_EQ(sine.magnitude, 3820);  // 3000 x 4 / pi
  EXPECT_EQ(sine.periodMs, 75);
  square.magnitude = 9000;
  EXPECT_EQ(NearestOffered(square, false).magnitude, 10000);
  EXPECT_EQ(NearestOffered(square, true), square);
}

// SDL's own virtual joystick stands in for a wheel plugged in.
class SdlVirtualWheel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) GTEST_SKIP() << SDL_GetError();
    index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_WHEEL, 8, 16, 0);
    if (index_ < 0) GTEST_SKIP() << SDL_GetError();
    joystick_ = SDL_JoystickOpen(index_);
    ASSERT_NE(joystick_, nullptr);
  }
  // GoogleTest runs TearDown after a skip in SetUp too, so both members are checked first. The
  // joystick is closed before its device is detached.
  void TearDown() override {
    if (joystick_) SDL_JoystickClose(joystick_);
    if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  int index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};

TEST_F(SdlVirtualWheel, IsFoundAndReadInTheDeviceRange) {
  auto devices = OpenGameDevices(2);
  ASSERT_EQ(devices.size(), 1u);
  GameDevice& wheel = *devices[0];
  EXPECT_EQ(wheel.Identity().kind, DeviceKind::kDriving);
  EXPECT_FALSE(wheel.HasActuators());
  SDL_JoystickGUID guid = SDL_JoystickGetGUID(joystick_);
  EXPECT_EQ(0, memcmp(wheel.Identity().guid.data(), guid.data, 16));

  // Values set on a virtual joystick show after the next joystick update, and the test leaves that
  // update to Poll.
  SDL_JoystickSetVirtualAxis(joystick_, 0, -32768);
  SDL_JoystickSetVirtualAxis(joystick_, 7, 16384);
  SDL_JoystickSetVirtualButton(joystick_, 15, 1);
  DeviceState state;
  ASSERT_TRUE(wheel.Poll(&state));
  EXPECT_EQ(state.axes[0], -10000);
  EXPECT_EQ(state.axes[7], 5000);
  EXPECT_TRUE(state.ButtonDown(15));
  EXPECT_FALSE(state.ButtonDown(0));
  // Without force feedback, effects are refused rather than crashing.
  EXPECT_LT(wheel.CreateEffect(HapticEffect{}), 0);
  EXPECT_FALSE(wheel.SetGain(5000));

  SDL_JoystickDetachVirtual(index_);
  // Keeps TearDown from detaching the same device twice.
  index_ = -1;
  SDL_JoystickUpdate();
  EXPECT_FALSE(wheel.Attached());
  EXPECT_FALSE(wheel.Poll(&state));
}

TEST_F(SdlVirtualWheel, AnUnknownDeviceGetsGenericDefaults) {
  auto devices = OpenGameDevices(2);
  ASSERT_EQ(devices.size(), 1u);
  auto defaults = devices[0]->DefaultAssignments();
  ASSERT_EQ(defaults.size(), 11u);
  EXPECT_TRUE(defaults[0].axis);
  EXPECT_EQ(defaults[0].action, 0);
  EXPECT_EQ(defaults[1].action, 1);
  EXPECT_EQ(defaults[1].object, 1);
  EXPECT_FALSE(defaults[10].axis);
  EXPECT_EQ(defaults[10].action, 12);
  EXPECT_EQ(defaults[10].object, 8);
}

TEST(SdlVirtualPad, TakesItsDefaultsFromTheControllerDatabase) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 1);
  ASSERT_GE(index, 0);
  {
    // The block closes the devices before the joystick is detached and the subsystem shut down.
    auto devices = OpenGameDevices(2);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->Identity().kind, DeviceKind::kGamepad);
    // SDL lays a virtual pad out in its own button order (A, B, X, Y, back,
    // guide, start, sticks, shoulders) with the triggers on axes 4 and 5.
    auto defaults = devices[0]->DefaultAssignments();
    // The triggers rest at -10000, the released end, and not at 0 like a stick. Buttons 5 and 7,
    // the guide and the left stick, get no action.
    struct Expected {
      int action;
      bool axis;
      int object, rest;
    } expected[] = {{0, true, 0, 0},    {2, true, 5, -10000}, {3, true, 4, -10000}, {4, false, 0, 0},
                    {5, false, 1, 0},   {6, false, 3, 0},     {7, false, 10, 0},    {8, false, 9, 0},
                    {9, false, 2, 0},   {10, false, 4, 0},    {11, false, 6, 0},    {12, false, 8, 0}};
    ASSERT_EQ(defaults.size(), std::size(expected));
    for (size_t i = 0; i < defaults.size(); ++i) {
      EXPECT_EQ(defaults[i].action, expected[i].action) << i;
      EXPECT_EQ(defaults[i].axis, expected[i].axis) << i;
      EXPECT_EQ(defaults[i].object, expected[i].object) << i;
      EXPECT_EQ(defaults[i].restValue, expected[i].rest) << i;
    }
  }
  SDL_JoystickDetachVirtual(index);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
}  // namespace vv::platform
