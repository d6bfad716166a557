/*
 * Turns SDL keyboard events into virtual-key codes and the flags words of key messages. A constant
 * list pairs physical keys with their codes; on first use it is spread into an array indexed by
 * scancode, which the lookups share and nothing writes afterwards. TranslateKeyEvent drives the
 * rest: it filters the event, looks up the code, builds the flags from the same entry and predicts
 * whether a text event will carry the character. A key outside the list has virtual key 0 and
 * yields no message.
 */
#include "platform/VirtualKeys.h"

#include <SDL.h>

#include <array>

namespace vv::platform {

namespace {

// Two keys can share a scan code, with `extended` telling them apart: the left arrow and keypad 4
// both send 0x4B, but only the arrow has the prefix.
struct KeyCodes {
  // Zero stands for "no entry" in Find, so a row must not use it as a code.
  uint8_t virtualKey = 0;
  uint8_t scan = 0;       // set-1 keyboard scan code
  bool extended = false;  // the key sends the 0xE0 prefix
};

// Rows may stand in any order, since Table places each one by its scancode.
struct Row {
  SDL_Scancode scancode;
  KeyCodes codes;
};

// Keys by physical position. Left and right modifiers share the generic
// virtual key, as key messages report them.
constexpr Row kRows[] = {
    {SDL_SCANCODE_A, {'A', 0x1E}}, {SDL_SCANCODE_B, {'B', 0x30}}, {SDL_SCANCODE_C, {'C', 0x2E}},
    {SDL_SCANCODE_D, {'D', 0x20}}, {SDL_SCANCODE_E, {'E', 0x12}}, {SDL_SCANCODE_F, {'F', 0x21}},
    {SDL_SCANCODE_G, {'G', 0x22}}, {SDL_SCANCODE_H, {'H', 0x23}}, {SDL_SCANCODE_I, {'I', 0x17}},
    {SDL_SCANCODE_J, {'J', 0x24}}, {SDL_SCANCODE_K, {'K', 0x25}}, {SDL_SCANCODE_L, {'L', 0x26}},
    {SDL_SCANCODE_M, {'M', 0x32}}, {SDL_SCANCODE_N, {'N', 0x31}}, {SDL_SCANCODE_O, {'O', 0x18}},
    {SDL_SCANCODE_P, {'P', 0x19}}, {SDL_SCANCODE_Q, {'Q', 0x10}}, {SDL_SCANCODE_R, {'R', 0x13}},
    {SDL_SCANCODE_S, {'S', 0x1F}}, {SDL_SCANCODE_T, {'T', 0x14}}, {SDL_SCANCODE_U, {'U', 0x16}},
    {SDL_SCANCODE_V, {'V', 0x2F}}, {SDL_SCANCODE_W, {'W', 0x11}}, {SDL_SCANCODE_X, {'X', 0x2D}},
    {SDL_SCANCODE_Y, {'Y', 0x15}}, {SDL_SCANCODE_Z, {'Z', 0x2C}},
    {SDL_SCANCODE_1, {'1', 0x02}}, {SDL_SCANCODE_2, {'2', 0x03}}, {SDL_SCANCODE_3, {'3', 0x04}},
    {SDL_SCANCODE_4, {'4', 0x05}}, {SDL_SCANCODE_5, {'5', 0x06}}, {SDL_SCANCODE_6, {'6', 0x07}},
    {SDL_SCANCODE_7, {'7', 0x08}}, {SDL_SCANCODE_8, {'8', 0x09}}, {SDL_SCANCODE_9, {'9', 0x0A}},
    {SDL_SCANCODE_0, {'0', 0x0B}},
    {SDL_SCANCODE_RETURN, {kVkReturn, 0x1C}},
    {SDL_SCANCODE_ESCAPE, {kVkEscape, 0x01}},
    {SDL_SCANCODE_BACKSPACE, {kVkBack, 0x0E}},
    {SDL_SCANCODE_TAB, {kVkTab, 0x0F}},
    {SDL_SCANCODE_SPACE, {kVkSpace, 0x39}},
    {SDL_SCANCODE_MINUS, {0xBD, 0x0C}},
    {SDL_SCANCODE_EQUALS, {0xBB, 0x0D}},
    {SDL_SCANCODE_LEFTBRACKET, {0xDB, 0x1A}},
    {SDL_SCANCODE_RIGHTBRACKET, {0xDD, 0x1B}},
    {SDL_SCANCODE_BACKSLASH, {0xDC, 0x2B}},
    {SDL_SCANCODE_NONUSHASH, {0xDE, 0x2B}},
    {SDL_SCANCODE_SEMICOLON, {0xBA, 0x27}},
    {SDL_SCANCODE_APOSTROPHE, {0xDE, 0x28}},
    {SDL_SCANCODE_GRAVE, {0xC0, 0x29}},
    {SDL_SCANCODE_COMMA, {0xBC, 0x33}},
    {SDL_SCANCODE_PERIOD, {0xBE, 0x34}},
    {SDL_SCANCODE_SLASH, {0xBF, 0x35}},
    {SDL_SCANCODE_CAPSLOCK, {0x14, 0x3A}},
    {SDL_SCANCODE_F1, {0x70, 0x3B}}, {SDL_SCANCODE_F2, {0x71, 0x3C}}, {SDL_SCANCODE_F3, {0x72, 0x3D}},
    {SDL_SCANCODE_F4, {0x73, 0x3E}}, {SDL_SCANCODE_F5, {0x74, 0x3F}}, {SDL_SCANCODE_F6, {0x75, 0x40}},
    {SDL_SCANCODE_F7, {0x76, 0x41}}, {SDL_SCANCODE_F8, {0x77, 0x42}}, {SDL_SCANCODE_F9, {0x78, 0x43}},
    {SDL_SCANCODE_F10, {0x79, 0x44}}, {SDL_SCANCODE_F11, {0x7A, 0x57}}, {SDL_SCANCODE_F12, {0x7B, 0x58}},
    {SDL_SCANCODE_F13, {0x7C, 0x64}}, {SDL_SCANCODE_F14, {0x7D, 0x65}}, {SDL_SCANCODE_F15, {0x7E, 0x66}},
    {SDL_SCANCODE_F16, {0x7F, 0x67}}, {SDL_SCANCODE_F17, {0x80, 0x68}}, {SDL_SCANCODE_F18, {0x81, 0x69}},
    {SDL_SCANCODE_F19, {0x82, 0x6A}}, {SDL_SCANCODE_F20, {0x83, 0x6B}}, {SDL_SCANCODE_F21, {0x84, 0x6C}},
    {SDL_SCANCODE_F22, {0x85, 0x6D}}, {SDL_SCANCODE_F23, {0x86, 0x6E}}, {SDL_SCANCODE_F24, {0x87, 0x76}},
    {SDL_SCANCODE_PRINTSCREEN, {0x2C, 0x37, true}},
    {SDL_SCANCODE_SCROLLLOCK, {0x91, 0x46}},
    {SDL_SCANCODE_PAUSE, {0x13, 0x45}},
    {SDL_SCANCODE_INSERT, {kVkInsert, 0x52, true}},
    {SDL_SCANCODE_HOME, {kVkHome, 0x47, true}},
    {SDL_SCANCODE_PAGEUP, {kVkPrior, 0x49, true}},
    {SDL_SCANCODE_DELETE, {kVkDelete, 0x53, true}},
    {SDL_SCANCODE_END, {kVkEnd, 0x4F, true}},
    {SDL_SCANCODE_PAGEDOWN, {kVkNext, 0x51, true}},
    {SDL_SCANCODE_RIGHT, {kVkRight, 0x4D, true}},
    {SDL_SCANCODE_LEFT, {kVkLeft, 0x4B, true}},
    {SDL_SCANCODE_DOWN, {kVkDown, 0x50, true}},
    {SDL_SCANCODE_UP, {kVkUp, 0x48, true}},
    {SDL_SCANCODE_NUMLOCKCLEAR, {0x90, 0x45, true}},
    {SDL_SCANCODE_KP_DIVIDE, {kVkDivide, 0x35, true}},
    {SDL_SCANCODE_KP_MULTIPLY, {kVkMultiply, 0x37}},
    {SDL_SCANCODE_KP_MINUS, {kVkSubtract, 0x4A}},
    {SDL_SCANCODE_KP_PLUS, {kVkAdd, 0x4E}},
    {SDL_SCANCODE_KP_ENTER, {kVkReturn, 0x1C, true}},
    {SDL_SCANCODE_KP_1, {0x61, 0x4F}}, {SDL_SCANCODE_KP_2, {0x62, 0x50}}, {SDL_SCANCODE_KP_3, {0x63, 0x51}},
    {SDL_SCANCODE_KP_4, {0x64, 0x4B}}, {SDL_SCANCODE_KP_5, {0x65, 0x4C}}, {SDL_SCANCODE_KP_6, {0x66, 0x4D}},
    {SDL_SCANCODE_KP_7, {0x67, 0x47}}, {SDL_SCANCODE_KP_8, {0x68, 0x48}}, {SDL_SCANCODE_KP_9, {0x69, 0x49}},
    {SDL_SCANCODE_KP_0, {kVkNumpad0, 0x52}},
    {SDL_SCANCODE_KP_PERIOD, {kVkDecimal, 0x53}},
    {SDL_SCANCODE_NONUSBACKSLASH, {0xE2, 0x56}},
    {SDL_SCANCODE_APPLICATION, {0x5D, 0x5D, true}},
    {SDL_SCANCODE_LCTRL, {kVkControl, 0x1D}},
    {SDL_SCANCODE_LSHIFT, {kVkShift, 0x2A}},
    {SDL_SCANCODE_LALT, {kVkMenu, 0x38}},
    {SDL_SCANCODE_LGUI, {0x5B, 0x5B, true}},
    {SDL_SCANCODE_RCTRL, {kVkControl, 0x1D, true}},
    {SDL_SCANCODE_RSHIFT, {kVkShift, 0x36}},
    {SDL_SCANCODE_RALT, {kVkMenu, 0x38, true}},
    {SDL_SCANCODE_RGUI, {0x5C, 0x5C, true}},
};

// The lambda runs at the first call and the local static keeps its result; C++ makes other threads
// wait while one initialises it.
const std::array<KeyCodes, SDL_NUM_SCANCODES>& Table() {
  static const auto table = [] {
    // The empty braces zero the whole array, which is what marks unlisted scancodes as unknown.
    std::array<KeyCodes, SDL_NUM_SCANCODES> t{};
    for (const Row& row : kRows) t[row.scancode] = row.codes;
    return t;
  }();
  return table;
}

// Null covers both a number outside the array and a scancode without a row. Any other result
// points into the static table, so it stays valid after the call.
const KeyCodes* Find(int scancode) {
  // Has to precede the lookup, because the array's operator[] does not check its index.
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return nullptr;
  const KeyCodes& codes = Table()[scancode];
  return codes.virtualKey ? &codes : nullptr;
}

// Whether the key, with these modifiers, types a printable character, which
// SDL then delivers as SDL_TEXTINPUT right after the key-down.
bool TypesText(const SDL_Keysym& key) {
  // With one of these held the key is treated as a command, so its message must not wait for a
  // text event.
  if (key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return false;
  SDL_Keycode sym = key.sym;
  // Printable ASCII. Enter, Tab, Escape and Backspace lie below 0x20, and Delete is 0x7F, just
  // past the end.
  if (sym >= 0x20 && sym < 0x7F) return true;
  // Characters beyond ASCII, such as accented letters. SDL sets the mask bit in keycodes made from
  // scancodes (arrows, function keys), which are large numbers too but type nothing.
  if (sym >= 0xA0 && !(sym & SDLK_SCANCODE_MASK)) return true;
  switch (sym) {
    // Keypad keycodes carry the mask bit as well, so those that type are listed by name.
    case SDLK_KP_DIVIDE:
    case SDLK_KP_MULTIPLY:
    case SDLK_KP_MINUS:
    case SDLK_KP_PLUS:
      return true;
    case SDLK_KP_0: case SDLK_KP_1: case SDLK_KP_2: case SDLK_KP_3: case SDLK_KP_4:
    case SDLK_KP_5: case SDLK_KP_6: case SDLK_KP_7: case SDLK_KP_8: case SDLK_KP_9:
    case SDLK_KP_PERIOD:
      // Without Num Lock these keys act as navigation keys and type nothing.
      return (key.mod & KMOD_NUM) != 0;
    default:
      return false;
  }
}

}  // namespace

uint8_t VirtualKeyFromScancode(int scancode) {
  const KeyCodes* codes = Find(scancode);
  return codes ? codes->virtualKey : 0;
}

// Pressing A (scan code 0x1E) gives 0x001E0001, its auto-repeat 0x401E0001 and its release
// 0xC01E0001. A scancode without a row still gets the count and state bits, with the scan code
// left at zero.
uint32_t KeyMessageFlags(int scancode, bool down, bool repeat, bool altDown) {
  uint32_t flags = 1;  // repeat count: SDL reports every repeat on its own
  if (const KeyCodes* codes = Find(scancode)) {
    // One byte fills bits 16 to 23, so it cannot run into the extended bit at 24.
    flags |= uint32_t(codes->scan) << 16;
    if (codes->extended) flags |= kKeyFlagExtended;
  }
  if (altDown) flags |= kKeyFlagAltDown;
  // A release implies that the key was down, hence the bit is set for key-ups as well as repeats.
  if (!down || repeat) flags |= kKeyFlagWasDown;
  if (!down) flags |= kKeyFlagKeyUp;
  return flags;
}

// `out` is written only when the answer is true; on false it keeps its old contents.
bool TranslateKeyEvent(const SDL_Event& event, KeyMessage* out) {
  // SDL_Event is a union, so `event.key` may be read only once the type is known to be a key
  // event.
  if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return false;
  const SDL_KeyboardEvent& key = event.key;
  uint8_t vk = VirtualKeyFromScancode(key.keysym.scancode);
  if (!vk) return false;
  bool down = event.type == SDL_KEYDOWN;
  out->virtualKey = vk;
  // The Alt bit comes from the modifier state stored in the event, not from the keyboard's state
  // at the time of this call.
  out->flags = KeyMessageFlags(key.keysym.scancode, down, key.repeat != 0, (key.keysym.mod & KMOD_ALT) != 0);
  out->typesText = down && TypesText(key.keysym);
  return true;
}

}  // namespace vv::platform
