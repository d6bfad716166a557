#pragma once

// The game's key tables, its action-map files and its scripts name keys by
// Windows virtual-key codes. SDL reports physical keys as scancodes; this is
// the one translation between the two, together with the 32-bit flags word
// that accompanies a key message (repeat count, keyboard scan code,
// extended-key bit, previous state and transition bits).

#include <cstdint>

union SDL_Event;

namespace vv::platform {

// Virtual-key codes the program names.
inline constexpr uint8_t kVkBack = 0x08;
inline constexpr uint8_t kVkTab = 0x09;
inline constexpr uint8_t kVkReturn = 0x0D;
inline constexpr uint8_t kVkShift = 0x10;
inline constexpr uint8_t kVkControl = 0x11;
inline constexpr uint8_t kVkMenu = 0x12;  // Alt
inline constexpr uint8_t kVkEscape = 0x1B;
inline constexpr uint8_t kVkSpace = 0x20;
inline constexpr uint8_t kVkPrior = 0x21;  // page up
inline constexpr uint8_t kVkNext = 0x22;   // page down
inline constexpr uint8_t kVkEnd = 0x23;
inline constexpr uint8_t kVkHome = 0x24;
inline constexpr uint8_t kVkLeft = 0x25;
inline constexpr uint8_t kVkUp = 0x26;
inline constexpr uint8_t kVkRight = 0x27;
inline constexpr uint8_t kVkDown = 0x28;
inline constexpr uint8_t kVkInsert = 0x2D;
inline constexpr uint8_t kVkDelete = 0x2E;
inline constexpr uint8_t kVkNumpad0 = 0x60;
inline constexpr uint8_t kVkMultiply = 0x6A;
inline constexpr uint8_t kVkAdd = 0x6B;
inline constexpr uint8_t kVkSubtract = 0x6D;
inline constexpr uint8_t kVkDecimal = 0x6E;
inline constexpr uint8_t kVkDivide = 0x6F;
inline constexpr uint8_t kVkF1 = 0x70;

// Flag bits of a key message.
inline constexpr uint32_t kKeyFlagExtended = 1u << 24;
inline constexpr uint32_t kKeyFlagAltDown = 1u << 29;
inline constexpr uint32_t kKeyFlagWasDown = 1u << 30;  // auto-repeat, or any key-up
inline constexpr uint32_t kKeyFlagKeyUp = 1u << 31;

// One key message as the game's keyboard code sees it.
struct KeyMessage {
  uint8_t virtualKey = 0;
  uint32_t flags = 0;
  // The key is expected to type text (an SDL_TEXTINPUT follows it), so its
  // character comes with that event rather than with the key.
  bool typesText = false;
};

// The virtual key of an SDL scancode, 0 for keys the game has no code for.
uint8_t VirtualKeyFromScancode(int scancode);
// The flags word of a key message for that scancode.
uint32_t KeyMessageFlags(int scancode, bool down, bool repeat, bool altDown);

// The key message of an SDL_KEYDOWN or SDL_KEYUP event; false for other
// events and for keys without a virtual-key code.
bool TranslateKeyEvent(const SDL_Event& event, KeyMessage* out);

}  // namespace vv::platform
