#include "app/KeyboardController.h"

#include <stdexcept>

#include "app/InputManager.h"

namespace vv {

namespace {

using namespace platform;

// One keyboard for the program.
struct KeyboardState {
  uint8_t keyStates[kVirtualKeyCount] = {};  // bit 7 down, bit 0 toggled on every press
  uint8_t pressCounts[kVirtualKeyCount] = {};
  KeyboardHook hook;
  // The key whose character the next text event brings (0: none).
  uint8_t textKey = 0;
};

KeyboardState& Keyboard() {
  static KeyboardState state;
  return state;
}

// The keys a remap may bind, in the order they are looked for.
constexpr uint8_t kRemapKeys[] = {
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R',
    'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
    kVkSpace, kVkControl, kVkEscape, kVkUp, kVkDown, kVkLeft, kVkRight, kVkShift, kVkHome, kVkEnd,
    kVkPrior, kVkNext, kVkInsert, kVkDelete, kVkMultiply, kVkAdd, kVkSubtract, kVkDecimal, kVkDivide,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
};

// The character a key types by itself on every layout.
int ControlCharacter(uint8_t key) {
  switch (key) {
    case kVkBack: return 0x08;
    case kVkTab: return 0x09;
    case kVkReturn: return 0x0D;
    case kVkEscape: return 0x1B;
    default: return 0;
  }
}

InputManager* TextEntryManager() {
  InputManager* manager = InputManager::Instance();
  return manager && manager->IsTextEntry() ? manager : nullptr;
}

bool ValidKey(int key) { return key > 0 && key < kVirtualKeyCount; }

}  // namespace

KeyboardController::KeyboardController() : InputController(kControllerTypeKeyboard, "Keyboard") {}

KeyboardController::~KeyboardController() {
  if (active_) RemoveHook();
}

uint8_t KeyboardController::KeyState(int key) { return ValidKey(key) ? Keyboard().keyStates[key] : 0; }
uint8_t KeyboardController::PressCount(int key) { return ValidKey(key) ? Keyboard().pressCounts[key] : 0; }
bool KeyboardController::WasKeyPressed(int key) { return PressCount(key) != 0; }

uint8_t KeyboardController::TakePresses(int key) {
  if (!ValidKey(key)) return 0;
  const uint8_t count = Keyboard().pressCounts[key];
  Keyboard().pressCounts[key] = 0;
  return count;
}

int KeyboardController::AnyKeyPressed() {
  for (uint8_t key : kRemapKeys)
    if (Keyboard().pressCounts[key]) return key;
  return 0;
}

void KeyboardController::ClearKeyTables() {
  KeyboardState& k = Keyboard();
  std::fill(std::begin(k.keyStates), std::end(k.keyStates), 0);
  ClearPressCounts();
  k.textKey = 0;
}

void KeyboardController::ClearPressCounts() {
  std::fill(std::begin(Keyboard().pressCounts), std::end(Keyboard().pressCounts), 0);
}

void KeyboardController::KeyboardHookProc(int code, const KeyMessage& message) {
  if (code < 0) return;
  KeyboardState& k = Keyboard();
  const uint8_t key = message.virtualKey;
  if (message.flags & kKeyFlagKeyUp) {
    k.keyStates[key] &= uint8_t(~kKeyDown);
    return;
  }
  const bool repeat = (message.flags & kKeyFlagWasDown) != 0;
  if (!repeat) {
    k.keyStates[key] = uint8_t((k.keyStates[key] ^ kKeyToggled) | kKeyDown);
    // A count that wrapped to 0 would lose the press.
    if (k.pressCounts[key] < 255) ++k.pressCounts[key];
  }
  k.textKey = 0;
  InputManager* manager = TextEntryManager();
  if (!manager || (repeat && !manager->RepeatsText())) return;
  if (int c = ControlCharacter(key)) {
    manager->PushEvent({c, key, 0, c});
  } else if (message.typesText) {
    k.textKey = key;  // its character comes with the text event
  } else {
    manager->PushEvent({0, key, int32_t(message.flags), 0});
  }
}

void KeyboardController::HandleText(const char16_t* units, size_t count) {
  KeyboardState& k = Keyboard();
  const int key = k.textKey;
  k.textKey = 0;
  InputManager* manager = TextEntryManager();
  if (!manager) return;
  for (size_t i = 0; i < count; ++i) {
    const int unit = units[i];
    manager->PushEvent({unit <= 0xFF ? unit : '?', key, 0, unit});
  }
}

void KeyboardController::ResetState() { ClearPressCounts(); }
void KeyboardController::EndFrame() { ClearPressCounts(); }

bool KeyboardController::MenuButtonPressed(int button) {
  return !Remapping() && WasKeyPressed(DefaultKeyboardKey(button));
}

// The press count of the key bound to the action in the device's own map.
bool KeyboardController::KeyPressedOf(int action) const {
  if (action < 0 || action >= kActionCount) return false;
  const ActionBinding& b = map_.Row(action);
  return b.kind == kBindingKey && WasKeyPressed(b.code);
}

bool KeyboardController::ActionPressed(int action) { return KeyPressedOf(action); }

bool KeyboardController::ActionHeld(int action) {
  if (action < 0 || action >= kActionCount) return false;
  const ActionBinding& b = map_.Row(action);
  return b.kind == kBindingKey && (KeyState(b.code) & kKeyDown) != 0;
}

bool KeyboardController::RawButtonPressed(int position) {
  int action = ControlLayout::ActionAt(map_.layout, position);
  return action >= 0 && ActionPressed(action);
}

bool KeyboardController::RawButtonHeld(int position) {
  int action = ControlLayout::ActionAt(map_.layout, position);
  return action >= 0 && ActionHeld(action);
}

bool KeyboardController::GetAxis(int kind, float* value) {
  switch (kind) {
    case 0:
      *value = GetSteering();
      return false;
    case 1:
      *value = RawButtonHeld(2) ? 1.0f : 0.0f;
      return false;
    case 2:
      *value = RawButtonHeld(3) ? 1.0f : 0.0f;
      return false;
    default:
      return InputController::GetAxis(kind, value);
  }
}

void KeyboardController::RemapBegin(int row) { map_.remapRow = row >= 0 && row < kActionCount ? row : -1; }

int KeyboardController::Remap() {
  if (!Remapping()) return kRemapError;
  int key = AnyKeyPressed();
  if (!key) return kRemapPending;
  if (key != kVkEscape) {
    const int row = map_.remapRow;
    map_.Row(row) = ActionBinding{row, key, kBindingKey, 0, 0};
    map_.ResolveDuplicates(row);
  }
  RemapEnd();
  return kRemapDone;
}

bool KeyboardController::Init(int mode) {
  mode_ = mode;
  ClearKeyTables();
  KeyboardState& k = Keyboard();
  if (!k.hook.IsInstalled() && !k.hook.Install(this))
    throw std::runtime_error("KeyboardController::Unable to hook keyboard");
  active_ = true;
  LoadOrResetActionMap();
  return true;
}

void KeyboardController::Shutdown() {
  RemoveHook();
  active_ = false;
}

void KeyboardController::RemoveHook() { Keyboard().hook.Remove(); }

}  // namespace vv
