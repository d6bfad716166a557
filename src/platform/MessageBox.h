#pragma once

namespace vv::platform {

// True when a window system is reachable (X11 or Wayland), so that a
// message box can be shown at all.
bool HasDisplay();

// A modal error box with an OK button; does nothing without a display.
void ShowErrorBox(const char* caption, const char* message);

}  // namespace vv::platform
