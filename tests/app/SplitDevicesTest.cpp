// The devices of a split screen: the keyboard's second layout (W A S D) is a
// player's device of its own, listed with the others and remapped like
// them; while a split screen plays, each device answers only for its own
// player; the game-device count follows pads pulled out and plugged in.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "InputTestUtil.h"
#include "app/DirectInputController.h"
#include "platform/FakeGameDevice.h"
#include "platform/FakeGamePads.h"
#include "platform/VirtualKeys.h"

namespace vv::test {
namespace {

using platform::kVkUp;

class SplitDevices : public InGameFolder {
 protected:
  void SetUp() override {
    InGameFolder::SetUp();
    manager_ = InputManager::Acquire();
    Start(2);
  }
  void TearDown() override {
    manager_->Shutdown();
    InputManager::Release();
    KeyboardController::ClearKeyTables();
    InGameFolder::TearDown();
  }
  void Start(int pads) {
    pads_ = pads;
    manager_->SetGameDeviceOpener([this](int limit) { return platform::OpenFakePads(pads_, limit); });
    ASSERT_EQ(manager_->Init(), 1);
  }
  KeyboardController& First() { return *static_cast<KeyboardController*>(manager_->Device(0)); }
  KeyboardController& Second() { return *static_cast<KeyboardController*>(manager_->Device(manager_->DeviceCount() - 1)); }
  static void Down(uint8_t key) { KeyboardController::KeyboardHookProc(0, {key, 0, false}); }
  static void Up(uint8_t key) { KeyboardController::KeyboardHookProc(0, {key, platform::kKeyFlagKeyUp, false}); }
  void Frame() {
    manager_->Poll();
    manager_->Poll();  // the pads see what the system read the poll before
  }

  InputManager* manager_ = nullptr;
  int pads_ = 0;
};

TEST_F(SplitDevices, TheSecondLayoutIsAPlayersDeviceAfterThePads) {
  ASSERT_EQ(manager_->DeviceCount(), 4);
  KeyboardController& second = Second();
  EXPECT_EQ(second.Layout(), KeyboardLayout::kSecond);
  EXPECT_EQ(second.Type(), kControllerTypeKeyboard);
  EXPECT_EQ(second.Name(), "Keyboard 2");
  // Its map is a file of its own beside the first layout's.
  EXPECT_NE(ActionMap::FileName(second.Guid()), ActionMap::FileName(First().Guid()));
  EXPECT_TRUE(std::filesystem::exists(ActionMap::FileName(second.Guid())));
  struct Row {
    int action;
    const char* name;
  } rows[] = {{kButtonUp, "W"}, {kButtonDown, "S"},   {kButtonLeft, "A"},   {kButtonRight, "D"},
              {kButtonB, "Q"},  {kButtonSelect, "TAB"}, {kButtonY, "F"},  {kButtonStart, "1"}};
  for (const Row& r : rows) EXPECT_STREQ(second.GetBindings().Name(r.action), r.name) << r.action;

  // W drives the second player only, and never moves the menus.
  Down('W');
  EXPECT_TRUE(second.ActionHeld(kButtonUp));
  EXPECT_TRUE(second.ActionPressed(kButtonUp));
  EXPECT_FALSE(First().ActionHeld(kButtonUp));
  EXPECT_FALSE(second.MenuButtonPressed(kButtonUp));
  EXPECT_FALSE(manager_->IsMenuButtonPressed(kButtonUp));
  Up('W');

  // Remapped like any device, and kept for the next start.
  second.RemapBegin(kButtonUp);
  KeyboardController::ClearPressCounts();
  Down('K');
  EXPECT_EQ(second.Remap(), kRemapDone);
  Up('K');
  EXPECT_STREQ(second.GetBindings().Name(kButtonUp), "K");
  EXPECT_EQ(First().GetBindings().Row(kButtonUp).code, kVkUp);
  ASSERT_TRUE(second.SaveActionMap());
  Start(2);
  EXPECT_STREQ(Second().GetBindings().Name(kButtonUp), "K");
}

TEST_F(SplitDevices, OnASplitScreenEachDeviceAnswersForItsOwnPlayer) {
  auto* pad = static_cast<DirectInputController*>(manager_->Device(1));
  // A is the first layout's shift up and the second's steering left.
  for (const bool split : {false, true, false}) {
    manager_->SetSplitPlay(split);
    KeyboardController::ClearPressCounts();
    Down('A');
    Down(kVkUp);
    Frame();
    EXPECT_TRUE(Second().ActionHeld(kButtonLeft)) << split;
    EXPECT_EQ(First().ActionHeld(kButtonRightTrigger), !split) << split;
    EXPECT_EQ(First().ActionPressed(kButtonRightTrigger), !split) << split;
    EXPECT_TRUE(First().ActionHeld(kButtonUp)) << split;
    // A pad answers for the keyboard's keys only outside a split screen.
    EXPECT_EQ(pad->ActionHeld(kButtonUp), !split) << split;
    Up('A');
    Up(kVkUp);
  }
}

TEST_F(SplitDevices, TheCountFollowsPadsPulledOutAndPluggedIn) {
  EXPECT_EQ(manager_->GameDeviceCount(), 4);
  auto* first = static_cast<platform::FakeGameDevice*>(manager_->GameControllers()->Device(0));
  first->attached = false;
  Frame();
  EXPECT_EQ(manager_->GameDeviceCount(), 3);
  // A look for pads finds two more plugged in; the settings' pad is found
  // again by its identity.
  SettingsStore::Instance()->Control().controller = 2;
  std::memcpy(SettingsStore::Instance()->Control().guid, manager_->Device(2)->Guid(), kGuidBytes);
  pads_ = 4;
  manager_->RescanGameDevices();
  EXPECT_EQ(manager_->DeviceCount(), 6);
  EXPECT_EQ(manager_->GameDeviceCount(), 6);
  EXPECT_EQ(Second().Layout(), KeyboardLayout::kSecond);
  EXPECT_EQ(SettingsStore::Instance()->Control().controller, 2);
}

// The menus read the keyboard themselves and then every pad: a pad's own
// menu presses are its buttons only, never the keyboard keys it answers for
// in a race, so one key press moves the menus once however many pads there
// are.
TEST_F(SplitDevices, APadsOwnMenuPressesAreItsButtonsOnly) {
  using platform::kVkReturn;
  auto* pad = manager_->Device(1);
  KeyboardController::ClearPressCounts();
  Down(kVkReturn);
  Down(kVkUp);
  Frame();
  EXPECT_TRUE(pad->MenuButtonPressed(kButtonUp)) << "a pad answers for the keyboard in a race";
  for (int i = 1; i <= 2; ++i)
    for (const int button : {int(kButtonStart), int(kButtonUp)})
      EXPECT_FALSE(manager_->Device(i)->OwnMenuButtonPressed(button)) << i << " " << button;
  Up(kVkReturn);
  Up(kVkUp);
  // A fake pad's start is its pause: the menus' back.
  ASSERT_TRUE(platform::SetFakePadStart(1, true));
  manager_->Poll();
  EXPECT_TRUE(manager_->Device(2)->OwnMenuButtonPressed(kButtonSelect));
  EXPECT_FALSE(pad->OwnMenuButtonPressed(kButtonSelect));
  ASSERT_TRUE(platform::SetFakePadStart(1, false));
}

// The play-tests' pads: "pad2" in VELVANE_KEYS holds the second fake pad's
// start, which its pause (the start prompt's join) answers.
TEST_F(SplitDevices, AFakePadsStartIsItsPauseButton) {
  auto* second = manager_->Device(2);
  constexpr int kStartPosition = 11;
  Frame();
  EXPECT_FALSE(second->RawButtonPressed(kStartPosition));
  ASSERT_TRUE(platform::SetFakePadStart(1, true));
  manager_->Poll();  // one poll: the press is this frame's edge
  EXPECT_TRUE(second->RawButtonPressed(kStartPosition));
  EXPECT_FALSE(manager_->Device(1)->RawButtonPressed(kStartPosition));
  ASSERT_TRUE(platform::SetFakePadStart(1, false));
  EXPECT_FALSE(platform::SetFakePadStart(2, true)) << "there is no third pad";
}

}  // namespace
}  // namespace vv::test
