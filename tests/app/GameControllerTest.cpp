/*
 * Drives the input manager from end to end with two fake game devices: a test sets a raw axis or
 * button and checks the action, steering value, remapped row or force that comes out. The fixture
 * supplies the function that builds the devices and the clock. A raw value passes the device's
 * dead zone, then the controller's binding row and response curve, and reaches the manager's own
 * action state one poll later. So tests change the fake device first, poll next and check last.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "InputTestUtil.h"
#include "app/DirectInputController.h"
#include "app/SettingsStore.h"
#include "platform/FakeGameDevice.h"

namespace vv::test {
namespace {

using platform::DeviceKind;
using platform::FakeGameDevice;
using platform::HapticShape;

// The input manager with fake game controllers: a force-feedback wheel whose
// pedal rests at +10000, and a gamepad laid out as the controller database
// gives it (left stick X, triggers on axes 4 and 5 resting at -10000).
class GameControllers : public InputTest {
 protected:
  // The force settings are in place before Start, so Init already sees them; the 80 comes back in
  // the force test as a device gain of 80 x 100 = 8000.
  void SetUp() override {
    InputTest::SetUp();
    ControlSettings& control = settings_->Control();
    saved_ = control;
    control.forceFeedback = 1;
    control.forceMagnitude = 80;
    Start(2);
  }
  void TearDown() override {
    settings_->Control() = saved_;
    InputTest::TearDown();
  }

  // Builds fresh devices, runs Init again and fetches the controllers anew, so a test can call it
  // a second time to play a restart. With one device, index 2 is the keyboard's second layout and
  // the cast leaves padController_ null.
  void Start(int pads) {
    manager_->SetGameDeviceOpener(
        [this, pads](int limit) {
          EXPECT_EQ(limit, DirectInputSystem::kMaxDevices);
          std::vector<std::unique_ptr<platform::GameDevice>> devices;
          auto wheel = std::make_unique<FakeGameDevice>(DeviceKind::kDriving, 1, "Microsoft SideWinder Force Wheel", 0xAB);
          // An entry holds the action, whether it is an axis, the axis or button number and the
          // rest value. The raw axes are set to the same rest values, since a pedal left at 0
          // would lie halfway between its ends and read as half pressed.
          wheel->defaults = {{0, true, 0, 0}, {2, true, 2, 10000}, {3, true, 3, 10000}, {4, false, 0, 0}};
          wheel->raw.axes[2] = wheel->raw.axes[3] = 10000;
          auto pad = std::make_unique<FakeGameDevice>(DeviceKind::kGamepad, 0, "Pad", 0xCD);
          pad->defaults = {{0, true, 0, 0},   {2, true, 5, -10000}, {3, true, 4, -10000}, {4, false, 0, 0},
                           {5, false, 1, 0},  {7, false, 5, 0},     {8, false, 4, 0},     {11, false, 7, 0}};
          pad->raw.axes[4] = pad->raw.axes[5] = -10000;
          // The plain pointers are taken before ownership moves to the caller. A device that is
          // not pushed dies when the lambda returns, so pad_ can be used after Start(2) but not
          // after Start(1).
          wheel_ = wheel.get();
          pad_ = pad.get();
          if (pads > 0) devices.push_back(std::move(wheel));
          if (pads > 1) devices.push_back(std::move(pad));
          return devices;
        },
        [this] { return now_; });
    ASSERT_EQ(manager_->Init(), 1);
    keyboard_ = static_cast<KeyboardController*>(manager_->Device(0));
    wheelController_ = dynamic_cast<DirectInputController*>(manager_->Device(1));
    padController_ = dynamic_cast<DirectInputController*>(manager_->Device(2));
  }
  // One frame: devices polled, then the frame's edges ended.
  void Frame() {
    // EndFrame is left to the tests, so a press found here still shows in WasActionPressed
    // afterwards.
    manager_->Poll();
    manager_->Poll();  // the controllers see what the system read the poll before
  }

  ControlSettings saved_;
  int64_t now_ = 1000;
  FakeGameDevice* wheel_ = nullptr;
  FakeGameDevice* pad_ = nullptr;
  DirectInputController* wheelController_ = nullptr;
  DirectInputController* padController_ = nullptr;
};

TEST_F(GameControllers, NoControllerLibraryOrDeviceLeavesTheKeyboardAlone) {
  manager_->SetGameDeviceOpener([](int) { return std::vector<std::unique_ptr<platform::GameDevice>>(); });
  ASSERT_EQ(manager_->Init(), 1);
  EXPECT_EQ(manager_->DeviceCount(), 2);  // the keyboard's two layouts
  EXPECT_EQ(manager_->GameDeviceCount(), 2);
  EXPECT_EQ(manager_->GameControllers(), nullptr);
  manager_->Poll();
  EXPECT_FALSE(manager_->WasActionPressed(kButtonA));
}

TEST_F(GameControllers, TwoPadsComeAfterTheKeyboardWithTheirOwnDefaults) {
  ASSERT_EQ(manager_->DeviceCount(), 4);  // the keyboard, the pads, the keyboard's second layout
  EXPECT_EQ(manager_->GameDeviceCount(), 4);
  EXPECT_EQ(wheelController_->Type(), kControllerTypeWheel);
  EXPECT_EQ(padController_->Type(), kControllerTypeGamepad);
  EXPECT_EQ(wheelController_->Name(), "Microsoft SideWinder Force Wheel");
  EXPECT_TRUE(wheelController_->IsSideWinderForce());
  EXPECT_FALSE(padController_->IsSideWinderForce());
  EXPECT_EQ(padController_->Guid()[0], 0xCD);
  EXPECT_TRUE(std::filesystem::exists(ActionMap::FileName(padController_->Guid())));

  EXPECT_EQ(wheelController_->GetSensitivity(), 90);
  EXPECT_EQ(wheelController_->GetDeadZone(), 0);
  EXPECT_EQ(padController_->GetSensitivity(), 80);
  EXPECT_EQ(padController_->GetDeadZone(), 50);
  EXPECT_EQ(padController_->GetSaturation(), 90);
  EXPECT_EQ(pad_->DeadZone(), 500);

  // Steering is one axis split into two rows that both start at 0. A pedal gets one row from its
  // rest value to the far end, and LEFT or RIGHT in the name tells whether the value falls or
  // rises. Button names count from one, so code 1 is BUTTON 2.
  struct Row {
    DirectInputController* controller;
    int row, kind, code, from, to;
    const char* name;
  } rows[] = {
      {wheelController_, kButtonLeft, kBindingAxis, 0, 0, -10000, "X-AXIS LEFT"},
      {wheelController_, kButtonRight, kBindingAxis, 0, 0, 10000, "X-AXIS RIGHT"},
      {wheelController_, kButtonUp, kBindingAxis, 2, 10000, -10000, "Z-AXIS LEFT"},
      {wheelController_, kButtonDown, kBindingAxis, 3, 10000, -10000, "RX-AXIS LEFT"},
      {padController_, kButtonUp, kBindingAxis, 5, -10000, 10000, "RZ-AXIS RIGHT"},
      {padController_, kButtonB, kBindingButton, 1, 0, 0, "BUTTON 2"},
      {padController_, kButtonRightTrigger, kBindingButton, 5, 0, 0, "BUTTON 6"},
      {padController_, kButtonSelect, kBindingButton, 7, 0, 0, "BUTTON 8"},
      {padController_, kButtonStart, kBindingKey, platform::kVkReturn, 0, 0, "RETURN"},  // keyboard default stays
  };
  for (const Row& r : rows) {
    const ActionMap& map = r.controller->GetBindings();
    const ActionBinding& b = map.Row(r.row);
    EXPECT_EQ(b.kind, r.kind) << r.name;
    EXPECT_EQ(b.code, r.code) << r.name;
    EXPECT_EQ(b.from, r.from) << r.name;
    EXPECT_EQ(b.to, r.to) << r.name;
    EXPECT_STREQ(map.Name(r.row), r.name);
  }
}

TEST_F(GameControllers, TheSettingsControllerIsFoundByItsGuid) {
  ControlSettings& control = settings_->Control();
  // The fill matches the GUID byte the fake pad is built with. Init looks that device up and
  // stores its index, here 2; when the pad is missing it stores 0 and clears the GUID.
  std::fill(std::begin(control.guid), std::end(control.guid), 0xCD);
  Start(2);
  EXPECT_EQ(control.controller, 2);
  Start(1);  // the pad is gone: back to the keyboard
  EXPECT_EQ(control.controller, 0);
  EXPECT_EQ(control.guid[0], 0);
}

TEST_F(GameControllers, SecondStartReadsTheSavedMaps) {
  // Start makes a new controller, so the 33 has to come from the saved file. The count of 4 shows
  // that a second Init replaces the devices and does not append to them.
  padController_->SetSensitivity(33);
  padController_->SaveActionMap();
  Start(2);
  EXPECT_EQ(padController_->GetSensitivity(), 33);
  EXPECT_EQ(manager_->DeviceCount(), 4);
}

// The pad's steering with its defaults: sensitivity 80 (curve of linearity
// 20), dead zone 50 (500 of the device's 10000), saturation 90.
TEST_F(GameControllers, SteeringAndPedalsFollowDeadZoneSaturationAndCurve) {
  // The input becomes an index from 0 to 1023 and the result is rounded to four decimals. For 0.5
  // the index is 767, d is 256 / 511 = 0.501 and the result 0.4259. Index 1023 is held to 1022 so
  // that full travel gives exactly 1.
  auto curveAt = [](double v) {  // the curve of linearity 20 at 0..1
    long i = std::min(std::lround((v + 1) * 511.5), 1023L);
    double d = (std::min(i, 1022L) - 511) / 511.0;
    return std::lround((0.2 * d * d * d + 0.8 * d) * 10000) * 0.0001;
  };
  // For 5500 the dead zone leaves 5263, or 0.5263. The saturation stretches that about the middle,
  // 0.0263 / 0.9 + 0.5 = 0.5292, and the curve gives 0.4541. For 9600 the same steps give 0.9579
  // and then 1.009, which is held to 1.
  struct Case {
    int axis;
    double steering;
  } cases[] = {
      {0, 0.0},
      {400, 0.0},  // inside the dead zone
      {5500, curveAt((5263 / 10000.0 - 0.5) / 0.9 + 0.5)},  // (5500 - 500) / 9500 of the range
      {-5500, -curveAt((5263 / 10000.0 - 0.5) / 0.9 + 0.5)},
      {9600, 1.0},  // saturation 90 reaches the end early
  };
  for (const Case& c : cases) {
    pad_->raw.axes[0] = c.axis;
    Frame();
    // An input of 0 rounds up to index 512, which the curve turns into 0.0016 and not 0, so
    // steering gets to zero by setting one half against the other.
    if (c.axis == 0 || c.axis == 400) {
      // Both halves read the centre of the curve, which cancels out.
      EXPECT_NEAR(padController_->GetSteering(), 0.0, 1e-6) << c.axis;
      continue;
    }
    EXPECT_NEAR(padController_->GetSteering(), c.steering, 1e-5) << c.axis;
  }
  float value = 0;
  EXPECT_TRUE(padController_->GetAxis(0, &value));
  EXPECT_FLOAT_EQ(value, 1.0f);

  // The right trigger at half travel: binding value 0.5, index 767.
  pad_->raw.axes[5] = 0;
  Frame();
  EXPECT_NEAR(padController_->GetAccelerate(), curveAt(0.5), 1e-6);
  EXPECT_TRUE(padController_->GetAxis(1, &value));
  EXPECT_FALSE(manager_->IsActionDown(kButtonUp));  // 0.5 is not beyond half
  // After the dead zone 7000 is 6842 and 2000 is 1579, which puts the accelerator at 0.84 of its
  // range and the brake at 0.58.
  pad_->raw.axes[5] = 7000;
  pad_->raw.axes[4] = 2000;
  Frame();
  EXPECT_TRUE(manager_->IsActionDown(kButtonUp));
  EXPECT_TRUE(manager_->WasActionPressed(kButtonUp));
  EXPECT_EQ(manager_->LastActiveDevice(), 2);
  // Kind 4: the accelerator beats the smaller brake.
  EXPECT_TRUE(padController_->GetAxis(4, &value));
  EXPECT_NEAR(value, padController_->GetAccelerate(), 1e-6);
  manager_->EndFrame();
  Frame();
  EXPECT_TRUE(manager_->IsActionDown(kButtonUp));
  EXPECT_FALSE(manager_->WasActionPressed(kButtonUp));
}

TEST_F(GameControllers, AnAxisRangeOfNoLengthReadsZero) {
  ActionBinding& row = padController_->GetBindings().Row(kButtonUp);
  // Raw 4000 becomes 3684 after the dead zone, so without a check for equal ends the value would
  // be 684 / 0.
  row.from = row.to = 3000;
  pad_->raw.axes[5] = 4000;
  Frame();
  EXPECT_EQ(padController_->BindingValue(row), 0.0f);
  // Read as the pedal at rest, not as an endless value.
  EXPECT_FLOAT_EQ(padController_->GetAccelerate(), manager_->GameControllers()->Curve(1).Pedal(0));
  EXPECT_FALSE(manager_->IsActionDown(kButtonUp));
}

TEST_F(GameControllers, ButtonsPressOnceAndRawButtonsFollowTheLayout) {
  pad_->raw.buttons[1] = platform::kButtonDown;
  // The controller's own press lasts from one poll to the next, while the manager's lasts until
  // EndFrame. Frame polls twice and would lose it, so this test polls singly.
  manager_->Poll();
  EXPECT_TRUE(padController_->ActionPressed(kButtonB));
  EXPECT_TRUE(padController_->RawButtonPressed(8));  // position 8 is B
  EXPECT_TRUE(padController_->ActionHeld(kButtonB));
  manager_->Poll();
  EXPECT_FALSE(padController_->ActionPressed(kButtonB));
  EXPECT_TRUE(padController_->RawButtonHeld(8));
  EXPECT_FALSE(wheelController_->ActionHeld(kButtonB));
}

TEST_F(GameControllers, KeyboardAnswersForThePadUnlessThePadBindsItsKey) {
  Press(SDL_SCANCODE_A);  // the keyboard's shift up
  EXPECT_TRUE(padController_->ActionPressed(kButtonRightTrigger));
  manager_->EndFrame();
  // Now the pad has its own use for A, so the keyboard's meaning of that key no longer reaches the
  // pad's right trigger. The keyboard's own answer stays the same.
  padController_->GetBindings().Row(kButtonY) = ActionBinding{kButtonY, 'A', kBindingKey, 0, 0};
  Press(SDL_SCANCODE_A);
  EXPECT_FALSE(padController_->ActionPressed(kButtonRightTrigger));
  EXPECT_TRUE(padController_->ActionPressed(kButtonY));
  EXPECT_TRUE(keyboard_->ActionPressed(kButtonRightTrigger));
}

TEST_F(GameControllers, RemappingAPedalBindsItFromRestToTheOtherEnd) {
  // RemapBegin takes a snapshot and Remap compares the polled state with it. Axis 2 starts at
  // 10000, an end of the range, so its row runs from there to the opposite end; axis 6 starts at
  // 0, so its row runs from 0 to the end it moved towards.
  wheelController_->RemapBegin(kButtonUp);
  EXPECT_EQ(wheelController_->Remap(), kRemapPending);
  wheel_->raw.axes[2] = 4000;  // pressed past the middle
  manager_->Poll();
  EXPECT_EQ(wheelController_->Remap(), kRemapDone);
  const ActionBinding& b = wheelController_->GetBindings().Row(kButtonUp);
  EXPECT_EQ(b.kind, kBindingAxis);
  EXPECT_EQ(b.code, 2);
  EXPECT_EQ(b.from, 10000);
  EXPECT_EQ(b.to, -10000);
  EXPECT_EQ(wheelController_->Remap(), kRemapError);  // no remap under way

  // An axis from its middle: bound from 0 towards where it went.
  wheelController_->RemapBegin(kButtonExtra1);
  wheel_->raw.axes[6] = -8000;
  manager_->Poll();
  EXPECT_EQ(wheelController_->Remap(), kRemapDone);
  EXPECT_EQ(wheelController_->GetBindings().Row(kButtonExtra1).from, 0);
  EXPECT_EQ(wheelController_->GetBindings().Row(kButtonExtra1).to, -10000);
}

TEST_F(GameControllers, TwoAxesAtOnceRenewTheSnapshotOnceThenFail) {
  padController_->RemapBegin(kButtonX);
  // Two axes moving together leave it open which one is meant. The first time, the snapshot is
  // taken again at 9000, so the swing to -9000 counts as movement of both once more and ends the
  // remap.
  pad_->raw.axes[0] = 9000;
  pad_->raw.axes[1] = 9000;
  manager_->Poll();
  EXPECT_EQ(padController_->Remap(), kRemapPending);
  pad_->raw.axes[0] = -9000;
  pad_->raw.axes[1] = -9000;
  manager_->Poll();
  EXPECT_EQ(padController_->Remap(), kRemapError);
}

TEST_F(GameControllers, RemappingAButtonEmptiesItsOtherRowAndEscapeKeepsTheOld) {
  padController_->RemapBegin(kButtonX);
  pad_->raw.buttons[1] = platform::kButtonDown;  // B's button
  manager_->Poll();
  EXPECT_EQ(padController_->Remap(), kRemapDone);
  const ActionMap& map = padController_->GetBindings();
  EXPECT_STREQ(map.Name(kButtonX), "BUTTON 2");
  EXPECT_TRUE(map.Row(kButtonB).IsEmpty());
  EXPECT_STREQ(map.Name(kButtonB), "---");

  padController_->RemapBegin(kButtonY);
  Press(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(padController_->Remap(), kRemapDone);
  EXPECT_STREQ(map.Name(kButtonY), "C");
  // Clears the Escape press, which could otherwise end the next remap at once and leave the old
  // key.
  manager_->EndFrame();
  padController_->RemapBegin(kButtonY);
  Press(SDL_SCANCODE_Q);
  EXPECT_EQ(padController_->Remap(), kRemapDone);
  EXPECT_STREQ(map.Name(kButtonY), "Q");
}

TEST_F(GameControllers, ForcesPlayOnlyInARaceAndBumpsAccumulate) {
  manager_->Reset();  // as the front end does at its start
  wheelController_->Bump(4000);
  EXPECT_EQ(wheel_->Find(HapticShape::kSquare), nullptr);  // the menus
  EXPECT_TRUE(wheel_->autoCenter);

  // Mode 1 is a race: the device's own centring goes off and effects may play. Mode 0 turns
  // centring on again and stops the effects without removing them, so Find still returns them and
  // the playing flag is what to check.
  manager_->SetInputMode(1);
  EXPECT_FALSE(wheel_->autoCenter);
  EXPECT_EQ(wheel_->gain, 8000);
  // Bumps close in time add up: 4000, 8000, then 12000 held to 10000.
  wheelController_->Bump(4000);
  now_ += 100;
  wheelController_->Bump(4000);
  EXPECT_EQ(wheel_->Find(HapticShape::kSquare)->params.magnitude, 8000);
  now_ += 150;
  wheelController_->Bump(4000);
  EXPECT_EQ(wheel_->Find(HapticShape::kSquare)->params.magnitude, 10000);
  // 6000 x sin(-30 degrees) = -3000, so the sign of the angle gives the side.
  wheelController_->SetDirectionalForce(6000, -30);
  EXPECT_EQ(wheel_->Find(HapticShape::kConstant)->params.magnitude, -3000);
  wheelController_->PauseForces();
  EXPECT_TRUE(wheelController_->IsForcePaused());
  wheelController_->ResumeForces();
  EXPECT_TRUE(wheel_->Find(HapticShape::kConstant)->playing);

  // The pad has no actuators: nothing happens, nothing breaks.
  padController_->Bump(4000);
  padController_->SetSpring(0, 10000, 5000);
  EXPECT_TRUE(pad_->effects.empty());

  manager_->SetInputMode(0);
  EXPECT_TRUE(wheel_->autoCenter);
  EXPECT_FALSE(wheel_->Find(HapticShape::kConstant)->playing);

  // With the option off a race plays nothing either.
  settings_->Control().forceFeedback = 0;
  manager_->SetInputMode(1);
  wheelController_->SetConstantForce(5000);
  EXPECT_FALSE(wheel_->Find(HapticShape::kConstant)->playing);
}

TEST_F(GameControllers, ResetStateTakesTheControlSettings) {
  ControlSettings& control = settings_->Control();
  control.controllerSensitivity = 100;
  control.controllerDeadzone = 20;
  control.controllerSaturation = 100;
  control.controllerLayout = 4;
  // Reset hands the settings on: a dead zone of 20 becomes 200 on the device. The pad's map reads
  // layout 0 although controllerLayout is 4.
  manager_->Reset();
  EXPECT_EQ(padController_->GetSensitivity(), 100);
  EXPECT_EQ(pad_->DeadZone(), 200);
  EXPECT_EQ(padController_->GetBindings().layout, 0);
  // Sensitivity 100 is a straight line.
  pad_->raw.axes[5] = 0;
  Frame();
  EXPECT_NEAR(padController_->GetAccelerate(), 0.5, 0.001);
}

TEST_F(GameControllers, AnUnpluggedPadGoesQuiet) {
  pad_->raw.buttons[1] = platform::kButtonDown;
  Frame();
  // The raw button stays down, so what goes quiet is the controller's copy of the state. The pedal
  // and the steering read exactly 0, not the curve's centre value. Once the pad is attached again,
  // the same raw button counts as held.
  pad_->attached = false;
  EXPECT_EQ(padController_->Poll(), 0);
  EXPECT_FALSE(padController_->IsActive());
  manager_->Poll();
  EXPECT_FALSE(padController_->ActionPressed(kButtonB));
  // Its last state does not hold the button (or a pedal) down for ever.
  EXPECT_FALSE(padController_->ActionHeld(kButtonB));
  EXPECT_FALSE(manager_->IsActionDown(kButtonB));
  EXPECT_EQ(padController_->GetAccelerate(), 0.0f);
  EXPECT_EQ(padController_->GetSteering(), 0.0f);
  pad_->attached = true;
  Frame();
  EXPECT_TRUE(padController_->ActionHeld(kButtonB));
}

}  // namespace
}  // namespace vv::test
