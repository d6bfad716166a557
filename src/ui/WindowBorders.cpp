/*
 * Frames a rectangle with up to nine named resources. DrawWindowBorders checks the window's style
 * and passes its absolute rectangle to DrawBorderPieces, which measures the pieces, lays them out
 * and draws those found.
 */
#include "ui/WindowBorders.h"

#include "ui/GuiDraw.h"
#include "ui/GuiResource.h"
#include "ui/Window.h"
#include "ui/WindowManager.h"
#include "ui/WindowStyle.h"

namespace vv {

void DrawWindowBorders(const Window& window) {
  const WindowStyle* style = window.GetWindowStyle();
  if (!style || !style->borders) return;
  const GuiPoint a = window.GetAbsolutePosition();
  DrawBorderPieces(a.x, a.y, window.GetWidth(), window.GetHeight(), nullptr);
}

void DrawBorderPieces(float x, float y, float W, float H, const uint32_t* color) {
  WindowManager* manager = WindowManager::Current();
  if (!manager) return;
  enum { kUpLeft, kUp, kUpRight, kLeft, kRight, kDownLeft, kDown, kDownRight, kCentre, kPieces };
  // The names must stay in the order of the enum, which indexes them, the sizes and the rectangles
  // alike.
  static const char* const kNames[kPieces] = {"border_up_left",   "border_up",   "border_up_right",
                                              "border_left",      "border_right", "border_down_left",
                                              "border_down",      "border_down_right", "border_centre"};
  GuiResource* piece[kPieces];
  float w[kPieces], h[kPieces];
  for (int i = 0; i < kPieces; ++i) {
    piece[i] = manager->FindResource(kNames[i]);
    w[i] = GetResourceWidth(piece[i]);
    h[i] = GetResourceHeight(piece[i]);
  }
  // Corners keep their own size and edges fill the gap between them. With W 100 and corners 8
  // wide, the top edge starts at x + 8 and is 84 wide. The centre is inset on all sides by the
  // upper left corner's size.
  const GuiRect rects[kPieces] = {
      {x, y, w[kUpLeft], h[kUpLeft]},
      {x + w[kUpLeft], y, W - w[kUpLeft] - w[kUpRight], h[kUp]},
      {x + W - w[kUpRight], y, w[kUpRight], h[kUpRight]},
      {x, y + h[kUpLeft], w[kLeft], H - h[kUpLeft] - h[kDownLeft]},
      {x + W - w[kRight], y + h[kUpRight], w[kRight], H - h[kUpRight] - h[kDownRight]},
      {x, y + H - h[kDownLeft], w[kDownLeft], h[kDownLeft]},
      {x + w[kDownLeft], y + H - h[kDown], W - w[kDownLeft] - w[kDownRight], h[kDown]},
      {x + W - w[kDownRight], y + H - h[kDownRight], w[kDownRight], h[kDownRight]},
      {x + w[kUpLeft], y + h[kUpLeft], W - 2 * w[kUpLeft], H - 2 * h[kUpLeft]},
  };
  if (piece[kCentre]) DrawResource(rects[kCentre], piece[kCentre], color);
  // The centre is last in the enum, so this bound leaves it out.
  for (int i = 0; i < kCentre; ++i)
    if (piece[i]) DrawResource(rects[i], piece[i], color);
}

}  // namespace vv
