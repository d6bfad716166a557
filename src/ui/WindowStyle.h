#pragma once

// A named record that tells how a window's border is drawn. Windows use the
// manager's "default" style unless they pick another.

#include <cstdint>
#include <string>

namespace vv {

struct WindowStyle {
  std::string name;                      // compared without regard to case
  uint32_t pointerOverColor = 0xFFFF89FBu;
  uint32_t selectedColor = 0xFF45FF37u;
  uint8_t borders = 1;                   // the borders are drawn while non-zero
};

}  // namespace vv
