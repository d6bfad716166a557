#pragma once

#include <cstdint>

namespace vv {

// One typed key for the text-entry widgets, queued by the keyboard hook
// while text entry is on.
struct InputEvent {
  int32_t character = 0;   // ASCII (Latin-1) character, 0 when the key gives none
  int32_t virtualKey = 0;  // 0 for text that came without a key
  int32_t flags = 0;       // the key message's flags, only for keys without a character
  int32_t unit = 0;        // UTF-16 unit, 0 when none

  bool operator==(const InputEvent&) const = default;
};

}  // namespace vv
