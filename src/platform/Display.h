#pragma once

// The displays (adapters) of the machine and their modes, as the window
// system reports them.

#include <string>
#include <vector>

namespace vv::platform {

// Colour layouts of a display mode. The values order the mode list: a larger
// value sorts first, so 16-bit modes come before 32-bit ones.
enum class DisplayFormat : int {
  Unknown = 0,
  R8G8B8 = 20,
  X8R8G8B8 = 22,
  R5G6B5 = 23,
  X1R5G5B5 = 24,
  R3G3B2 = 27,
};

struct RawDisplayMode {
  int width = 0;
  int height = 0;
  int refreshRate = 0;   // 0: the display's default
  DisplayFormat format = DisplayFormat::Unknown;
};

struct DisplayInfo {
  int index = 0;
  std::string name;
  std::vector<RawDisplayMode> modes;
  RawDisplayMode desktop;
};

// Starts SDL's video subsystem when needed; without a window system (and no
// driver asked for in SDL_VIDEODRIVER) it falls back to the headless driver.
// False when there is no video driver at all.
bool InitVideo();

// One entry per display. A display that lists no usable mode (the headless
// driver lists a single empty one) gets its desktop mode as its only mode;
// a desktop of unknown layout counts as 32-bit.
std::vector<DisplayInfo> QueryDisplays();

}  // namespace vv::platform
