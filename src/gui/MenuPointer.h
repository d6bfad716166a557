#pragma once

// The mouse in the menus: once a frame the front end hands the pointer to
// the window manager in virtual units (x x 640 / width, y x 480 / height of
// the window): the hover test at the pointer, then each left press as a
// click on the window under it. Buttons take clicks; the script menus'
// items stay keyboard and pad only.

#include "ui/Window.h"

namespace vv {

class PointerState;
class WindowManager;

// The pointer's place in virtual units for a window of that size.
GuiPoint VirtualPointer(int x, int y, int width, int height);

// Routes the pointer's place and presses; with `clicks` false (a modal box
// open) the presses are dropped, so that none fires after the box closes.
void RouteMenuPointer(WindowManager& manager, PointerState& pointer, int width, int height, bool clicks);

}  // namespace vv
