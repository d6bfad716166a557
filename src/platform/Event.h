#pragma once

// One event of the window system, in the program's own small form: what
// happened to the window, a key (by its virtual-key code and message flags),
// typed text, or the mouse. Callers above the platform never see the window
// system's own event records.

#include <cstddef>
#include <cstdint>

#include "platform/VirtualKeys.h"

namespace vv::platform {

enum class WindowChange : uint8_t {
  kOther,
  kShown,
  kHidden,
  kMinimized,
  kMaximized,
  kRestored,
  kFocusGained,
  kFocusLost,
  kEnter,  // the mouse came over the window
  kClose,  // the player asked to close the window
};

enum class MouseButton : uint8_t { kOther, kLeft, kMiddle, kRight };

struct Event {
  enum Type : uint8_t {
    kOther,  // an event the program has no use for
    kQuit,
    kWindow,
    kKeyDown,
    kKeyUp,
    kText,
    kMouseDown,
    kMouseUp,
    kMouseMove,
  };
  // One text event holds at most 31 bytes of UTF-8, so at most 31 units.
  static constexpr size_t kTextCapacity = 32;

  Type type = kOther;
  WindowChange window = WindowChange::kOther;  // kWindow
  KeyMessage key;                              // kKeyDown, kKeyUp
  bool shift = false;                          // kKeyDown, kKeyUp: a shift key is held
  char16_t text[kTextCapacity] = {};           // kText: UTF-16 units
  uint8_t textLength = 0;
  MouseButton button = MouseButton::kOther;  // kMouseDown, kMouseUp
  int x = 0, y = 0;                          // mouse events, in the window's pixels
};

}  // namespace vv::platform
