#include "app/KeyboardController.h"

#include <iterator>
#include <stdexcept>

#include "app/InputManager.h"

namespace vv {

namespace {

using namespace platform;

// One keyboard for the program.
struct KeyboardState {
  uint8_t keyStates[kVirtualKeyCount] = {};  // bit 7 down, bit 0 toggled on every press
  uint8_t pressCounts[kVirtualKeyCount] = {};
  // The keys pressed since the last frame in the order they came, so a slow
  // frame's Down then Enter is not read as Enter then Down.
  uint8_t pressOrder[64] = {};
  int pressOrderCount = 0;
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

// The second layout's map file is its own: a GUID no game controller has.
constexpr uint8_t kSecondLayoutGuid[kGuidBytes] = {'K', 'E', 'Y', 'B', 'O', 'A', 'R', 'D', ' ', 'P', 'L', 'A', 'Y', 'E', 'R', '2'};

KeyboardController::KeyboardController(KeyboardLayout layout)
    : InputController(kControllerTypeKeyboard, layout == KeyboardLayout::kFirst ? "Keyboard" : "Keyboard 2"),
      layout_(layout) {
  if (layout_ == KeyboardLayout::kSecond) std::copy(std::begin(kSecondLayoutGuid), std::end(kSecondLayoutGuid), guid_);
  map_.SetKeyboardDefaults(layout_);
}

KeyboardController::~KeyboardController() {
  if (active_ && layout_ == KeyboardLayout::kFirst) RemoveHook();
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
  Keyboard().pressOrderCount = 0;
}

int KeyboardController::PressesInOrder(uint8_t* keys, int capacity) {
  const KeyboardState& k = Keyboard();
  uint8_t seen[kVirtualKeyCount] = {};
  int count = 0;
  for (int i = 0; i < k.pressOrderCount && count < capacity; ++i) {
    const uint8_t key = k.pressOrder[i];
    // Presses taken between frames are left out.
    if (seen[key] >= k.pressCounts[key]) continue;
    ++seen[key];
    keys[count++] = key;
  }
  return count;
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
    if (k.pressOrderCount < int(std::size(k.pressOrder))) k.pressOrder[k.pressOrderCount++] = key;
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

// The second layout's keys would move the menus twice (and W A S D would
// move them while a name is typed): the menus listen to the first alone.
bool KeyboardController::MenuButtonPressed(int button) {
  return layout_ == KeyboardLayout::kFirst && !Remapping() && WasKeyPressed(DefaultKeyboardKey(button));
}

int KeyboardController::MenuButtonPresses(int button) {
  return layout_ == KeyboardLayout::kFirst && !Remapping() ? PressCount(DefaultKeyboardKey(button)) : 0;
}

int KeyboardController::OwnKey(int action) const {
  if (action < 0 || action >= kActionCount) return 0;
  const ActionBinding& b = map_.Row(action);
  if (b.kind != kBindingKey || b.code == 0) return 0;
  if (sharer_ && sharer_->GetBindingsOf().BindsKey(b.code)) return 0;
  return b.code;
}

// The press count of the key bound to the action in the device's own map.
bool KeyboardController::KeyPressedOf(int action) const {
  const int key = OwnKey(action);
  return key != 0 && WasKeyPressed(key);
}

bool KeyboardController::ActionPressed(int action) { return KeyPressedOf(action); }

bool KeyboardController::ActionHeld(int action) {
  const int key = OwnKey(action);
  return key != 0 && (KeyState(key) & kKeyDown) != 0;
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
  if (layout_ == KeyboardLayout::kFirst) {
    ClearKeyTables();
    KeyboardState& k = Keyboard();
    if (!k.hook.IsInstalled() && !k.hook.Install(this))
      throw std::runtime_error("KeyboardController::Unable to hook keyboard");
  }
  active_ = true;
  LoadOrResetActionMap();
  return true;
}

void KeyboardController::Shutdown() {
  if (layout_ == KeyboardLayout::kFirst) RemoveHook();
  active_ = false;
}

void KeyboardController::RemoveHook() { Keyboard().hook.Remove(); }

}  // namespace vv
