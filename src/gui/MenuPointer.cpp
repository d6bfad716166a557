/*
 * Scales the pointer to the 640 x 480 menu space and gives the window manager the hover position
 * before the queued clicks.
 */
#include "gui/MenuPointer.h"

#include "app/PointerState.h"
#include "ui/WindowManager.h"

namespace vv {

GuiPoint VirtualPointer(int x, int y, int width, int height) {
  // A window without a size would divide by zero; its coordinates pass unscaled.
  if (width <= 0 || height <= 0) return {float(x), float(y)};
  return {float(x) * 640.0f / float(width), float(y) * 480.0f / float(height)};
}

void RouteMenuPointer(WindowManager& manager, PointerState& pointer, int width, int height, bool clicks) {
  if (!pointer.Known()) return;
  manager.UpdatePointer(VirtualPointer(pointer.X(), pointer.Y(), width, height));
  int x = 0, y = 0;
  while (pointer.TakePress(&x, &y))
    if (clicks) manager.ClickAt(VirtualPointer(x, y, width, height));
}

}  // namespace vv
