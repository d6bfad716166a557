#pragma once

// The GUI's drawing routines: rectangles of the 640 x 480 virtual screen
// become 2-D quads of the current renderer, scaled to the back buffer, with
// the window manager's global alpha applied unless a window drawing now
// ignores it.

#include <cstdint>
#include <string>

namespace vv {

class Font;
class GuiResource;
class Window;
struct Material;

struct GuiRect {
  float x = 0, y = 0, width = 0, height = 0;
};

// Process-wide drawing state.
struct GuiDrawState {
  float scaleX = 1.0f, scaleY = 1.0f;         // back buffer / virtual screen
  float screenWidth = 640.0f, screenHeight = 480.0f;
  bool ignoreGlobalAlpha = false;             // set while a window with style 0x800 draws
  bool vertexColorsOn = false;                // the quad takes the four colours below
  uint32_t vertexColors[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
};
GuiDrawState& GuiDrawing();

// The back buffer's size in pixels; the GUI scale follows (size / 640 x 480).
void SetGuiScreenSize(float width, float height);

// The colour with its alpha byte multiplied by the global alpha (rounded),
// unless the ignore-global-alpha switch is on.
uint32_t ApplyGlobalAlpha(uint32_t color);
// round((cos(seconds x 5 - pi / 2) + 1) x 0.25 x 255): 64 at the start, then
// up to 128 and down to 0 with a period of 2 pi / 5 seconds.
int PulseAlphaAt(float seconds);

// A rectangle of the virtual screen drawn with a resource: images stretched
// over it (texture extent eu, ev, or the sub-image's part), colours filled;
// `color` null takes the resource's colour.
void DrawResource(const GuiRect& rect, GuiResource* resource, const uint32_t* color, float eu = 1, float ev = 1);
// The part (f0, g0) - (f1, g1) of an image (fractions of the image or of a
// sub-image's part) over a rectangle rounded to whole pixels.
void DrawResourcePart(const GuiRect& rect, GuiResource* resource, const float fractions[4], const uint32_t* color);
// Flat colour over a rectangle rounded to whole pixels.
void FillRect(const GuiRect& rect, uint32_t color);
// The same with one colour per corner: top-left, top-right, bottom-right,
// bottom-left.
void FillRectVertexColors(const GuiRect& rect, const uint32_t colors[4]);
// A quad in screen pixels; nothing when it lies wholly off the screen.
void DrawQuad(const GuiRect& screen, const float texture[4], const Material* material, uint32_t color);
// Four corner points of the virtual screen (top-left, top-right,
// bottom-right, bottom-left) with four colours, in the blank material.
void DrawFreeQuad(const float points[8], const uint32_t colors[4]);
// The resource in the window's rectangle: stretched, or at its own size
// (shrunk to fit, centred); a font draws the window's title.
void DrawResourceInWindow(GuiResource* resource, const uint32_t* color, bool stretch, const Window* window);
// Text in a box of screen pixels, wrapped to its width or not.
void DrawWindowText(const std::u16string& text, const GuiRect& box, Font* font, uint32_t color, bool wrap,
                    float scale);

// The width and height of a resource (0 for null).
float GetResourceWidth(const GuiResource* resource);
float GetResourceHeight(const GuiResource* resource);

}  // namespace vv
