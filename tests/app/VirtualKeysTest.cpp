/*
 * Checks how SDL key events become virtual keys and packed message flags, with no window or SDL
 * start-up. The first test hands scancodes straight to the two lookup functions; the second builds
 * SDL events by hand and passes them through TranslateKeyEvent, which fills a KeyMessage.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/VirtualKeys.h"

namespace vv::platform {
namespace {

// The low bits hold 1 and the scan code starts at bit 16, so A gives 0x1E0001. Up and keypad 8
// share 0x48 and differ only by the extended flag. A scancode without a virtual key, or outside
// SDL's range, gives key 0 and flags 1.
TEST(VirtualKeys, ScancodesGiveVirtualKeysAndScanCodes) {
  struct Case {
    int scancode;
    int key;
    uint32_t downFlags;  // flags of a first key-down
  } cases[] = {
      {SDL_SCANCODE_A, 'A', 1 | 0x1E << 16},
      {SDL_SCANCODE_0, '0', 1 | 0x0B << 16},
      {SDL_SCANCODE_SPACE, kVkSpace, 1 | 0x39 << 16},
      {SDL_SCANCODE_UP, kVkUp, 1 | 0x48 << 16 | kKeyFlagExtended},
      {SDL_SCANCODE_KP_8, 0x68, 1 | 0x48 << 16},
      {SDL_SCANCODE_LCTRL, kVkControl, 1 | 0x1D << 16},
      {SDL_SCANCODE_RCTRL, kVkControl, 1 | 0x1D << 16 | kKeyFlagExtended},
      {SDL_SCANCODE_KP_ENTER, kVkReturn, 1 | 0x1C << 16 | kKeyFlagExtended},
      {SDL_SCANCODE_KP_DIVIDE, kVkDivide, 1 | 0x35 << 16 | kKeyFlagExtended},
      {SDL_SCANCODE_F12, 0x7B, 1 | 0x58 << 16},
      {SDL_SCANCODE_MUTE, 0, 1},
      {-1, 0, 1},
      {SDL_NUM_SCANCODES, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VirtualKeyFromScancode(c.scancode), c.key) << c.scancode;
    EXPECT_EQ(KeyMessageFlags(c.scancode, true, false, false), c.downFlags) << c.scancode;
  }
  const uint32_t base = 1 | 0x1E << 16;
  EXPECT_EQ(KeyMessageFlags(SDL_SCANCODE_A, true, true, false), base | kKeyFlagWasDown);
  // A release carries the was-down flag even though the repeat argument is false.
  EXPECT_EQ(KeyMessageFlags(SDL_SCANCODE_A, false, false, true), base | kKeyFlagWasDown | kKeyFlagKeyUp | kKeyFlagAltDown);
}

// Ctrl or Alt suppresses text, Shift does not. Keypad 1 needs Num Lock to type; keypad plus does
// not.
TEST(VirtualKeys, KeyEventsKnowWhetherTextFollows) {
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    uint16_t mod;
    bool text;
  } cases[] = {
      {SDL_SCANCODE_A, 'a', KMOD_NONE, true},
      {SDL_SCANCODE_A, 'a', KMOD_LSHIFT, true},
      {SDL_SCANCODE_A, 'a', KMOD_RCTRL, false},
      {SDL_SCANCODE_A, 'a', KMOD_LALT, false},
      {SDL_SCANCODE_SEMICOLON, 0xF6, KMOD_NONE, true},  // a letter of another layout
      {SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NUM, true},
      {SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NONE, false},
      {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, KMOD_NONE, true},
      {SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, false},
      {SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, false},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, false},
  };
  for (const Case& c : cases) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym = {c.scancode, c.sym, c.mod, 0};
    KeyMessage m;
    ASSERT_TRUE(TranslateKeyEvent(e, &m)) << c.scancode;
    EXPECT_EQ(m.typesText, c.text) << c.scancode << " " << c.mod;
    // The same key's release announces no text, so a stroke counts once.
    e.type = SDL_KEYUP;
    ASSERT_TRUE(TranslateKeyEvent(e, &m));
    EXPECT_FALSE(m.typesText);
    EXPECT_TRUE(m.flags & kKeyFlagKeyUp);
  }
  SDL_Event other{};
  other.type = SDL_KEYDOWN;
  other.key.keysym.scancode = SDL_SCANCODE_MUTE;
  KeyMessage m;
  // Refused because the key maps to no virtual key; below, because of the event type alone.
  EXPECT_FALSE(TranslateKeyEvent(other, &m));
  other.type = SDL_MOUSEMOTION;
  EXPECT_FALSE(TranslateKeyEvent(other, &m));
}

}  // namespace
}  // namespace vv::platform
