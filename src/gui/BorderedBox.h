#pragma once

namespace vv {

// A framed box of the virtual screen over a dimmed screen: the whole
// screen black at 70 % of the alpha, then the window manager's nine border
// pieces in white at the alpha.
void DrawBorderedBox(float x, float y, float width, float height, float alpha);

}  // namespace vv
