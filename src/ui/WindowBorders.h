#pragma once

#include <cstdint>

namespace vv {

class Window;

// The border pieces around the window's absolute rectangle, from the nine
// resources "border_up_left" ... "border_centre" that exist: the centre
// first, then the corners and edges. Nothing while the window's style has
// its borders switched off.
void DrawWindowBorders(const Window& window);

// The same pieces around a rectangle of the virtual screen, in `color`
// (null: each piece's own colour).
void DrawBorderPieces(float x, float y, float width, float height, const uint32_t* color);

}  // namespace vv
