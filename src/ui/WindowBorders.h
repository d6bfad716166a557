#pragma once

namespace vv {

class Window;

// The border pieces around the window's absolute rectangle, from the nine
// resources "border_up_left" ... "border_centre" that exist: the centre
// first, then the corners and edges. Nothing while the window's style has
// its borders switched off.
void DrawWindowBorders(const Window& window);

}  // namespace vv
