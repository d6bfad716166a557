/*
 * Checks the keyboard device from SDL events to the manager's answers and the saved map file. The
 * fixture's helpers inject keys and text, and a frame ends only when a test calls EndFrame, so
 * whatever is injected between two such calls belongs to one frame. Tests that need more
 * controllers add fake pads behind the two keyboard devices. The last fixture leaves starting to
 * the test, so a map file can be prepared or damaged before Init reads it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "InputTestUtil.h"
#include "app/SettingsStore.h"
#include "platform/VirtualKeys.h"

namespace vv {
namespace {

using test::ReadWholeFile;
constexpr const char* kKeyboardFile = "Savegame/am00000000000000000000000000000000.dat";

std::string DefaultFile() {
  ActionMap defaults;
  auto bytes = defaults.Write();
  return std::string(bytes.begin(), bytes.end());
}

class Keyboard : public test::InputTest {};

TEST_F(Keyboard, InitWritesTheDefaultMapWhenThereIsNone) {
  EXPECT_EQ(manager_->DeviceCount(), 2);  // no game controller: the keyboard's two layouts
  EXPECT_EQ(keyboard_->Type(), kControllerTypeKeyboard);
  EXPECT_EQ(keyboard_->Name(), "Keyboard");
  EXPECT_TRUE(keyboard_->IsActive());
  EXPECT_EQ(ReadWholeFile(kKeyboardFile), DefaultFile());
}

// Press sends the key down and up with no EndFrame between them. The press is remembered until the
// frame ends, although the held state already reads as up.
TEST_F(Keyboard, APressAndReleaseInOneFrameCounts) {
  Press(SDL_SCANCODE_SPACE);
  EXPECT_TRUE(manager_->WasActionPressed(kButtonA));
  EXPECT_FALSE(manager_->IsActionDown(kButtonA));
  EXPECT_TRUE(manager_->IsMenuButtonPressed(kButtonA));
  EXPECT_FALSE(manager_->WasActionPressed(kButtonB));
  manager_->EndFrame();
  EXPECT_FALSE(manager_->WasActionPressed(kButtonA));
}

// Repeated key-down events add no press, not even in a later frame. The toggle bit flips on each
// fresh press: the first sets it, the release keeps it and the second clears it, which leaves 0
// once the key is up.
TEST_F(Keyboard, HoldingAKeyIsOnePressHoweverLongItRepeats) {
  Key(SDL_SCANCODE_UP, true);
  for (int i = 0; i < 5; ++i) Key(SDL_SCANCODE_UP, true, 0, 0, true);
  EXPECT_EQ(KeyboardController::PressCount(platform::kVkUp), 1);
  EXPECT_EQ(KeyboardController::KeyState(platform::kVkUp), KeyboardController::kKeyDown | KeyboardController::kKeyToggled);
  EXPECT_TRUE(manager_->IsActionDown(kButtonUp));
  manager_->EndFrame();
  Key(SDL_SCANCODE_UP, true, 0, 0, true);
  EXPECT_FALSE(manager_->WasActionPressed(kButtonUp));
  EXPECT_TRUE(manager_->IsActionDown(kButtonUp));
  Key(SDL_SCANCODE_UP, false);
  EXPECT_EQ(KeyboardController::KeyState(platform::kVkUp), KeyboardController::kKeyToggled);
  Press(SDL_SCANCODE_UP);
  EXPECT_EQ(KeyboardController::KeyState(platform::kVkUp), 0);  // toggled back
  manager_->Reset();
  EXPECT_FALSE(KeyboardController::WasKeyPressed(platform::kVkUp));
}

TEST_F(Keyboard, RawButtonsAndTheDigitalDirectionFollowTheLayout) {
  keyboard_->SetLayout(3);  // only layout 0 exists
  EXPECT_EQ(keyboard_->GetBindings().layout, 0);
  Press(SDL_SCANCODE_SPACE);
  EXPECT_TRUE(keyboard_->RawButtonPressed(4));  // A
  EXPECT_FALSE(keyboard_->RawButtonPressed(8));
  EXPECT_FALSE(keyboard_->RawButtonPressed(15));

  Key(SDL_SCANCODE_LEFT, true);
  Key(SDL_SCANCODE_UP, true);
  float value = 0;
  EXPECT_TRUE(keyboard_->GetAxis(3, &value));
  // Left and up together are scaled to length 1: (-1, 1) becomes (-0.7071, 0.7071), so a diagonal
  // is no stronger than a single direction.
  EXPECT_NEAR(value, -std::sqrt(0.5f), 1e-6f);
  EXPECT_TRUE(keyboard_->GetAxis(4, &value));
  EXPECT_NEAR(value, std::sqrt(0.5f), 1e-6f);
  keyboard_->GetAxis(1, &value);
  EXPECT_EQ(value, 1.0f);  // accelerator held
  keyboard_->GetAxis(2, &value);
  EXPECT_EQ(value, 0.0f);
  EXPECT_FALSE(keyboard_->GetAxis(9, &value));
  EXPECT_EQ(value, 0.0f);
}

// A game controller that presses action 0 every frame.
class FakePad : public InputController {
 public:
  explicit FakePad(uint8_t guidByte = 0x5A) : InputController(kControllerTypeGamepad, "Pad") {
    active_ = true;
    guid_[15] = guidByte;
  }
  bool ActionPressed(int action) override { return action == kButtonA; }
  bool RawButtonPressed(int) override { return false; }
  bool RawButtonHeld(int) override { return false; }
  bool Init(int) override { return true; }
  void Shutdown() override {}
  void SetMode(int mode) override { modes.push_back(mode); }
  void ResetState() override { ++resets; }
  std::vector<int> modes;
  int resets = 0;
};

TEST_F(Keyboard, ModeChangesAndResetsReachEveryDevice) {
  auto owned = std::make_unique<FakePad>();
  // The manager takes ownership in AddDevice, so the raw pointer is kept beforehand to read the
  // pad's records later.
  FakePad* pad = owned.get();
  manager_->AddDevice(std::move(owned));
  manager_->SetInputMode(1);
  manager_->SetInputMode(1);  // unchanged: not forwarded
  manager_->SetInputMode(0);
  EXPECT_EQ(pad->modes, (std::vector<int>{1, 0}));
  Press(SDL_SCANCODE_SPACE);
  manager_->Reset();
  EXPECT_EQ(pad->resets, 1);
  EXPECT_FALSE(KeyboardController::WasKeyPressed(platform::kVkSpace));
}

// The pad comes after the keyboard's two layouts (devices 0 and 1).
TEST_F(Keyboard, TheLastDeviceToAnswerBecomesTheLastActive) {
  manager_->AddDevice(std::make_unique<FakePad>());
  Press(SDL_SCANCODE_SPACE);
  Press(SDL_SCANCODE_LCTRL);
  // Both the space key and the pad answer for A. The manager does not stop at the first device
  // that says yes, so the pad, at index 2, is recorded. For B only the keyboard answers, which
  // brings the index back to 0.
  EXPECT_TRUE(manager_->WasActionPressed(kButtonA));
  EXPECT_EQ(manager_->LastActiveDevice(), 2);
  EXPECT_TRUE(manager_->WasActionPressed(kButtonB));
  EXPECT_EQ(manager_->LastActiveDevice(), 0);
  EXPECT_TRUE(manager_->IsMenuButtonPressed(kButtonA));  // the pad's menu button is its action
  EXPECT_EQ(manager_->LastActiveDevice(), 2);
}

TEST_F(Keyboard, TheSettingsControllerIsFoundByItsGuid) {
  manager_->AddDevice(std::make_unique<FakePad>(0x5A));
  manager_->AddDevice(std::make_unique<FakePad>(0x5B));
  ControlSettings control;
  control.guid[15] = 0x5B;
  manager_->SelectSettingsController(control);
  EXPECT_EQ(control.controller, 3);  // after the keyboard's two layouts and the first pad
  EXPECT_EQ(control.guid[15], 0x5B);

  control.guid[15] = 0x42;  // no device has it
  std::strcpy(control.guidText, "42000000000000000000000000000000");
  manager_->SelectSettingsController(control);
  // With no match the choice falls back to device 0, and both forms of the guid are cleared so
  // that they no longer name an absent controller.
  EXPECT_EQ(control.controller, 0);
  EXPECT_EQ(control.guid[15], 0);
  EXPECT_STREQ(control.guidText, "");
}

std::vector<InputEvent> TakeEvents(InputManager& m) {
  std::vector<InputEvent> events;
  InputEvent e;
  while (m.PopEvent(&e)) events.push_back(e);
  return events;
}

// In text entry a key that types a character waits for the SDL text event after it, and the two
// become one queue entry: the key from the first, the character from the second. Keys without
// text, such as the arrow or Control+A, are queued at once with character 0.
TEST_F(Keyboard, TextEntryQueuesKeysAndHidesActions) {
  Press(SDL_SCANCODE_E, 'e');
  Text("e");
  EXPECT_EQ(manager_->EventCount(), 0);  // not in text entry

  manager_->SetTextEntry(true);
  Key(SDL_SCANCODE_E, true, 'e');
  Text("\xC3\xA9");  // é typed on the E key
  Key(SDL_SCANCODE_E, false, 'e');
  Key(SDL_SCANCODE_SPACE, true, ' ');
  Key(SDL_SCANCODE_SPACE, true, ' ', 0, true);  // auto-repeats type too
  Text(" ");
  Key(SDL_SCANCODE_LEFT, true, SDLK_LEFT);
  Key(SDL_SCANCODE_RETURN, true, SDLK_RETURN);
  Key(SDL_SCANCODE_A, true, 'a', KMOD_LCTRL);  // no character with Control
  Text("\xE2\x82\xAC");  // text without a key: the euro sign
  EXPECT_FALSE(manager_->WasActionPressed(kButtonA));
  EXPECT_FALSE(manager_->IsActionDown(kButtonA));
  EXPECT_TRUE(manager_->IsMenuButtonPressed(kButtonA));

  // Laid out like the lParam of a Windows key message: repeat count 1 in the low bits, the scan
  // code from bit 16, the extended-key flag in bit 24. The left arrow gives 0x014B0001.
  const int leftFlags = 1 | 0x4B << 16 | 1 << 24;
  const int ctrlAFlags = 1 | 0x1E << 16;
  // Space went down twice but only one text followed, so it has one entry. The euro sign does not
  // fit in a byte: the first field becomes '?' while the last keeps the full code point, and the
  // key is 0 because none was waiting.
  const std::vector<InputEvent> expected = {
      {0xE9, 'E', 0, 0xE9},
      {' ', ' ', 0, ' '},
      {0, 0x25, leftFlags, 0},
      {0x0D, 0x0D, 0, 0x0D},
      {0, 'A', ctrlAFlags, 0},
      {'?', 0, 0, 0x20AC},
  };
  EXPECT_EQ(TakeEvents(*manager_), expected);

  manager_->SetTextEntry(false);
  Key(SDL_SCANCODE_LEFT, true, SDLK_LEFT);
  EXPECT_EQ(manager_->EventCount(), 0);
}

TEST_F(Keyboard, AFullTextQueueDropsItsOldestEvent) {
  manager_->SetTextEntry(true);
  // One text more than the queue holds: 17 characters run from 'a' to 'q', and only the last 16
  // stay, so 'b' is now at the front.
  for (int i = 0; i < InputManager::kEventQueueSize + 1; ++i) {
    Key(SDL_SCANCODE_A, true, 'a', 0, i > 0);
    char text[2] = {char('a' + i), 0};
    Text(text);
  }
  std::vector<InputEvent> events = TakeEvents(*manager_);
  ASSERT_EQ(events.size(), 16u);
  EXPECT_EQ(events.front().character, 'b');
  EXPECT_EQ(events.back().character, 'q');
  manager_->PushEvent({'x', 'X', 0, 'x'});
  manager_->Reset();
  EXPECT_EQ(manager_->EventCount(), 0);
}

// A remap is begun for one row and then polled. It stays pending until a usable key is pressed,
// reports done once, and gives an error when none is running. A key serves only one row, so giving
// UP to the down button empties the up button's row.
TEST_F(Keyboard, RemapBindsTheFirstPressedKeyAndFreesItElsewhere) {
  EXPECT_EQ(keyboard_->Remap(), kRemapError);  // no row
  keyboard_->RemapBegin(kButtonDown);
  EXPECT_EQ(keyboard_->Remap(), kRemapPending);
  Press(SDL_SCANCODE_RETURN);  // not a key a binding may use
  EXPECT_EQ(keyboard_->Remap(), kRemapPending);
  EXPECT_FALSE(manager_->IsMenuButtonPressed(kButtonStart));  // menus wait for the remap
  Press(SDL_SCANCODE_UP);
  EXPECT_EQ(keyboard_->Remap(), kRemapDone);
  const ActionMap& map = keyboard_->GetBindings();
  EXPECT_EQ(map.Row(kButtonDown).code, platform::kVkUp);
  EXPECT_TRUE(map.Row(kButtonUp).IsEmpty());
  EXPECT_STREQ(map.Name(kButtonUp), "---");
  EXPECT_STREQ(map.Name(kButtonDown), "UP");
  EXPECT_EQ(keyboard_->Remap(), kRemapError);  // the remap is over
  // Presses last until the frame ends, so this clears UP before the next remap looks for a key.
  manager_->EndFrame();

  // Escape ends a remap and keeps the binding.
  keyboard_->RemapBegin(kButtonA);
  Press(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(keyboard_->Remap(), kRemapDone);
  EXPECT_EQ(map.Row(kButtonA).code, platform::kVkSpace);
}

// Rows 0 to 13 move to letters that all differ, because a repeated key would empty the row that
// had it first. Return and Down then no longer trigger their actions, and only the menu query
// still answers to them.
TEST_F(Keyboard, MenuButtonsKeepTheDefaultKeysWhateverTheMap) {
  const SDL_Scancode keys[] = {SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_T, SDL_SCANCODE_Y,
                               SDL_SCANCODE_U, SDL_SCANCODE_I, SDL_SCANCODE_O, SDL_SCANCODE_P, SDL_SCANCODE_S,
                               SDL_SCANCODE_D, SDL_SCANCODE_F, SDL_SCANCODE_G, SDL_SCANCODE_H};
  for (int row = 0; row < 14; ++row) {
    keyboard_->RemapBegin(row);
    Press(keys[row]);
    ASSERT_EQ(keyboard_->Remap(), kRemapDone);
    manager_->EndFrame();
  }
  Press(SDL_SCANCODE_RETURN);
  Press(SDL_SCANCODE_DOWN);
  EXPECT_TRUE(manager_->IsMenuButtonPressed(kButtonStart));
  EXPECT_TRUE(manager_->IsMenuButtonPressed(kButtonDown));
  EXPECT_FALSE(manager_->WasActionPressed(kButtonStart));
  EXPECT_FALSE(manager_->WasActionPressed(kButtonDown));
  Press(SDL_SCANCODE_P);
  EXPECT_TRUE(manager_->WasActionPressed(kButtonStart));
}

TEST_F(Keyboard, SettingsStayWithinTheirRange) {
  keyboard_->SetSensitivity(150);
  keyboard_->SetDeadZone(-3);
  keyboard_->SetSaturation(42);
  EXPECT_EQ(keyboard_->GetSensitivity(), 100);
  EXPECT_EQ(keyboard_->GetDeadZone(), 0);
  EXPECT_EQ(keyboard_->GetSaturation(), 42);
}

// The map file as the next start finds it.
class KeyboardStart : public test::InGameFolder {
 protected:
  // Acquires the manager once, however often a test starts it, so the single Release in TearDown
  // matches. Callers must take the returned pointer anew after each Shutdown and Start.
  KeyboardController* Start() {
    if (!manager_) manager_ = InputManager::Acquire();
    manager_->Init();
    return static_cast<KeyboardController*>(manager_->Device(0));
  }
  void TearDown() override {
    if (manager_) {
      manager_->Shutdown();
      InputManager::Release();
    }
    InGameFolder::TearDown();
  }
  InputManager* manager_ = nullptr;
};

TEST_F(KeyboardStart, ASavedMapIsLoadedAndADamagedOneIsReplacedByDefaults) {
  ActionMap custom;
  custom.Row(kButtonA) = {kButtonA, 'Q', kBindingKey, 0, 0};
  custom.saturation = 60;
  const uint8_t keyboardGuid[kGuidBytes] = {};
  ASSERT_TRUE(custom.Save(keyboardGuid));
  KeyboardController* keyboard = Start();
  EXPECT_STREQ(keyboard->GetBindings().Name(kButtonA), "Q");
  EXPECT_EQ(keyboard->GetSaturation(), 60);
  manager_->Shutdown();

  std::string damaged = ReadWholeFile(kKeyboardFile);
  // The rows begin at byte 16 and the code lies 4 bytes into a row, low byte first: 0x2C + 0x01 x
  // 256 = 300. No virtual key has that number, so the whole file is refused and the Q binding is
  // lost with it.
  damaged[16 + 4] = 0x2C;  // row 0's key code becomes 300
  damaged[16 + 5] = 0x01;
  folder_.Write(kKeyboardFile, damaged);
  keyboard = Start();
  EXPECT_STREQ(keyboard->GetBindings().Name(kButtonA), "SPACE");
  EXPECT_EQ(ReadWholeFile(kKeyboardFile), DefaultFile());
  manager_->Shutdown();

  folder_.Write(kKeyboardFile, DefaultFile().substr(0, 335));
  keyboard = Start();
  EXPECT_EQ(ReadWholeFile(kKeyboardFile), DefaultFile());
}

}  // namespace
}  // namespace vv
