/*
 * Dims the screen first and draws the frame second, so the frame itself is not darkened.
 */
#include "gui/BorderedBox.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ui/GuiDraw.h"
#include "ui/WindowBorders.h"

namespace vv {

void DrawBorderedBox(float x, float y, float width, float height, float alpha) {
  alpha = std::clamp(alpha, 0.0f, 1.0f);
  // 178.5 is 70 % of 255; the colour bits stay zero, which is black.
  const uint32_t dim = uint32_t(std::lround(alpha * 178.5f)) << 24;
  FillRect({0, 0, 640, 480}, dim);
  const uint32_t white = uint32_t(std::lround(alpha * 255.0f)) << 24 | 0xFFFFFFu;
  DrawBorderPieces(x, y, width, height, &white);
}

}  // namespace vv
