#pragma once

// The keyboard as an input device. A keyboard hook sees every key message
// the main thread's message pump takes in; it keeps the program-wide key
// states and the presses since the last frame, and while text entry is on
// turns keys and typed text into the input manager's events.
//
// The keyboard is two devices: the first player's keys, and a second
// layout (W A S D and the keys around them) so that two players can share
// it on a split screen. Both read the one key table; only the first owns
// the hook and answers the menus' buttons.

#include <cstddef>
#include <cstdint>

#include "app/InputController.h"
#include "platform/KeyboardHook.h"

namespace vv {

class KeyboardController : public InputController, private platform::KeyboardSink {
 public:
  static constexpr uint8_t kKeyDown = 0x80;  // bit of a key state
  static constexpr uint8_t kKeyToggled = 0x01;

  explicit KeyboardController(KeyboardLayout layout = KeyboardLayout::kFirst);
  ~KeyboardController() override;

  KeyboardLayout Layout() const { return layout_; }
  // While another keyboard layout plays beside this one (a split screen),
  // the keys that its map binds are its alone; null gives them back.
  void ShareKeysWith(const InputController* other) { sharer_ = other; }

  void ResetState() override;
  void ResetActionMap() override { map_.SetKeyboardDefaults(layout_); }
  void EndFrame() override;
  bool MenuButtonPressed(int button) override;
  int MenuButtonPresses(int button) override;
  bool ActionPressed(int action) override;
  bool ActionHeld(int action) override;
  bool RawButtonPressed(int position) override;
  bool RawButtonHeld(int position) override;
  bool GetAxis(int kind, float* value) override;
  float GetCursorX() override { return 1.0f; }
  float GetCursorY() override { return 1.0f; }
  void RemapBegin(int row) override;
  int Remap() override;
  void RemapEnd() override { map_.remapRow = -1; }
  // Installs the hook (throws std::runtime_error "KeyboardController::Unable
  // to hook keyboard" when it cannot), then loads or resets the map.
  bool Init(int mode) override;
  void Shutdown() override;

  // The program-wide key tables, by virtual key.
  static uint8_t KeyState(int virtualKey);
  static uint8_t PressCount(int virtualKey);
  // Whether the key was pressed since the last frame (false for key 0).
  static bool WasKeyPressed(int virtualKey);
  // The key's press count, which is cleared: for keys read between frames,
  // whose presses would otherwise be seen again until a frame ends.
  static uint8_t TakePresses(int virtualKey);
  // The first key pressed this frame among those a binding may use, in the
  // remap order, or 0.
  static int AnyKeyPressed();
  static void ClearKeyTables();
  static void ClearPressCounts();
  // The keys pressed since the last frame, oldest first, one entry a press
  // (the first 64), into `keys`; answers how many were written.
  static int PressesInOrder(uint8_t* keys, int capacity);

  // What the hook does with one key message: a negative code passes it on
  // untouched; otherwise the key tables follow it and, during text entry,
  // a key without a character becomes an event of its own.
  static void KeyboardHookProc(int code, const platform::KeyMessage& message);
  // Typed text (during text entry): one event per UTF-16 unit, carrying
  // the virtual key of the key that typed it.
  static void HandleText(const char16_t* units, size_t count);

 private:
  void OnKeyMessage(const platform::KeyMessage& message) override { KeyboardHookProc(0, message); }
  void OnText(const char16_t* units, size_t count) override { HandleText(units, count); }
  bool KeyPressedOf(int action) const;
  // The action's key, or 0 when it has none or the other layout took it.
  int OwnKey(int action) const;
  void RemoveHook();

  KeyboardLayout layout_;
  const InputController* sharer_ = nullptr;
};

}  // namespace vv
