/*
 * Turns rectangles of the virtual screen into quads for the current renderer. DrawResourceInWindow
 * works out a rectangle from a window and passes images and colours to DrawResource, which picks a
 * route by kind, while titles go to DrawWindowText. Image quads and flat fills meet in DrawQuad,
 * which drops what is off the screen and submits the rest. The scale, screen size and vertex
 * colour switch live in one shared state, so SetGuiScreenSize has to run before drawing at any
 * size other than 640 x 480.
 */
#include "ui/GuiDraw.h"

#include <algorithm>
#include <cmath>

#include "core/SafeFloat.h"
#include "render/Font.h"
#include "render/Material.h"
#include "render/RenderDevice.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"
#include "render/TiledImage.h"
#include "ui/GuiResource.h"
#include "ui/Window.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

GuiDrawState g_drawing;

// Without a window manager the GUI draws at full alpha.
float GlobalAlpha() {
  const WindowManager* manager = WindowManager::Current();
  return manager ? manager->GlobalAlpha() : 1.0f;
}

// Halves go up for negative values too: -2.5 becomes -2, where std::round would give -3.
float RoundPixel(float v) { return std::floor(v + 0.5f); }

GuiRect ToScreen(const GuiRect& r) {
  return {r.x * g_drawing.scaleX, r.y * g_drawing.scaleY, r.width * g_drawing.scaleX, r.height * g_drawing.scaleY};
}

// Position and size are rounded separately: at scale 1.5, an x of 1 and a width of 1 both become
// 1.5 and then 2, so the quad spans 2 to 4.
GuiRect ToPixels(const GuiRect& r) {
  const GuiRect s = ToScreen(r);
  return {RoundPixel(s.x), RoundPixel(s.y), RoundPixel(s.width), RoundPixel(s.height)};
}

bool IsQuadKind(int kind) {
  return kind == kResourceBitmap || kind == kResourceBitmapActive || kind == kResourceBitmapInactive;
}

// An image quad and, while the resource pulses, the flat highlight over it.
void DrawImageQuad(const GuiRect& screen, const float texture[4], const GuiResource& resource, uint32_t color) {
  DrawQuad(screen, texture, resource.GetMaterial(), color);
  if (!resource.PulseOn()) return;
  const WindowManager* manager = WindowManager::Current();
  if (!manager) return;
  const uint32_t alpha = uint32_t(resource.PulseAlpha(manager->GetTime()));
  static const float kWhole[4] = {0, 0, 1, 1};
  // The pulse alpha lies in 0 to 255 and kPulseColor has an empty top byte, so the two combine
  // without overlap: alpha 64 gives 0x40E1AF00.
  DrawQuad(screen, kWhole, &manager->BlankMaterial(), alpha << 24 | kPulseColor);
}

// Takes no rectangle, because the tiled picture fills the screen by itself. Nothing is drawn when
// the current renderer is not a RenderDevice.
void DrawTiled(GuiResource& resource) {
  auto* device = dynamic_cast<RenderDevice*>(CurrentRenderer());
  if (device && resource.GetTiledImage()) resource.GetTiledImage()->Draw(*device, 1.0f);
}

}  // namespace

GuiDrawState& GuiDrawing() { return g_drawing; }

void SetGuiScreenSize(float width, float height) {
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes; the
  // previous scale then stays in force.
  if (!(width > 0) || !(height > 0)) return;
  g_drawing.screenWidth = width;
  g_drawing.screenHeight = height;
  // The axes scale independently: 1920 x 1080 gives 3 and 2.25, so shapes widen on a wide screen.
  g_drawing.scaleX = width / 640.0f;
  g_drawing.scaleY = height / 480.0f;
}

// Only the top byte changes: 0x80FFFFFF at a global alpha of 0.5 becomes 0x40FFFFFF. The clamp
// keeps a global alpha above 1 from spilling out of that byte.
uint32_t ApplyGlobalAlpha(uint32_t color) {
  if (g_drawing.ignoreGlobalAlpha) return color;
  const float alpha = std::floor(float(color >> 24) * GlobalAlpha() + 0.5f);
  return (color & 0x00FFFFFFu) | uint32_t(ClampToInt(alpha, 0, 255)) << 24;
}

// The quarter-turn shift makes the cosine behave as a sine, so a pulse begins halfway up and rises
// first.
int PulseAlphaAt(float seconds) {
  const float wave = (std::cos(seconds * 5.0f - 1.5707964f) + 1.0f) * 0.25f * 255.0f;
  return ClampToInt(std::round(wave), 0, 255);
}

void DrawQuad(const GuiRect& s, const float texture[4], const Material* material, uint32_t color) {
  // The comparisons are strict, so a quad that merely touches a screen edge is still submitted.
  if (s.x > g_drawing.screenWidth || s.x + s.width < 0 || s.y > g_drawing.screenHeight || s.y + s.height < 0) return;
  Renderer* renderer = CurrentRenderer();
  if (!renderer) return;
  renderer->Begin2D();
  renderer->Set2DMaterial(material);
  const float x1 = s.x + s.width, y1 = s.y + s.height;
  // While the switch is on, the color argument is ignored and each corner takes its own entry,
  // with global alpha applied to each.
  if (g_drawing.vertexColorsOn) {
    const uint32_t* c = g_drawing.vertexColors;
    const Vertex2D quad[4] = {{s.x, s.y, 1.0f, ApplyGlobalAlpha(c[0]), texture[0], texture[1]},
                              {x1, s.y, 1.0f, ApplyGlobalAlpha(c[1]), texture[2], texture[1]},
                              {x1, y1, 1.0f, ApplyGlobalAlpha(c[2]), texture[2], texture[3]},
                              {s.x, y1, 1.0f, ApplyGlobalAlpha(c[3]), texture[0], texture[3]}};
    renderer->AddQuad(quad);
  } else {
    renderer->AddRect({s.x, s.y, x1, y1, texture[0], texture[1], texture[2], texture[3], ApplyGlobalAlpha(color)});
  }
  renderer->End2D();
}

void DrawResource(const GuiRect& rect, GuiResource* resource, const uint32_t* color, float eu, float ev) {
  if (!resource || !resource->HasData()) return;
  g_drawing.vertexColorsOn = false;
  const uint32_t c = color ? *color : resource->Color();
  float texture[4] = {0, 0, eu, ev};
  // A sub-image stores an origin and a size, but a quad needs two corners: (0.25, 0.5, 0.25, 0.5)
  // becomes 0.25, 0.5 to 0.5, 1. This overrides eu and ev.
  if (resource->IsSubImage()) {
    const float* sub = resource->SubRect();
    texture[0] = sub[0];
    texture[1] = sub[1];
    texture[2] = sub[0] + sub[2];
    texture[3] = sub[1] + sub[3];
  }
  switch (resource->Kind()) {
    case kResourceBitmap:
    case kResourceBitmapActive:
    case kResourceBitmapInactive:
      // Whole images keep fractional screen positions here, unlike FillRect and DrawResourcePart,
      // which round to pixels.
      DrawImageQuad(ToScreen(rect), texture, *resource, c);
      break;
    case kResourceBitmapLarge:
      DrawTiled(*resource);
      break;
    case kResourceColor:
      FillRect(rect, c);
      break;
    // Only the position follows the GUI scale. The rectangle's size is ignored, so a 32 pixel
    // image stays 32 pixels wide at any resolution.
    case kResourcePixelSized: {
      const GuiRect s = ToScreen(rect);
      DrawQuad({s.x, s.y, resource->Width(), resource->Height()}, texture, resource->GetMaterial(), c);
      break;
    }
    default:
      break;
  }
}

void DrawResourcePart(const GuiRect& rect, GuiResource* resource, const float f[4], const uint32_t* color) {
  if (!resource || !resource->HasData()) return;
  const uint32_t c = color ? *color : resource->Color();
  // A tiled picture is drawn whole; the rectangle, fractions and colour play no part.
  if (resource->Kind() == kResourceBitmapLarge) {
    DrawTiled(*resource);
    return;
  }
  if (!IsQuadKind(resource->Kind())) return;
  float texture[4] = {f[0], f[1], f[2], f[3]};
  if (resource->IsSubImage()) {
    const float* sub = resource->SubRect();
    // Maps fractions of the part into the whole texture. With sub-image u 0.5 and width 0.25,
    // fractions 0.2 to 0.8 give 0.55 to 0.70. The far edges are measured back from the sub-image's
    // end, so a fraction of 1 lands exactly on it.
    texture[0] = sub[0] + f[0] * sub[2];
    texture[1] = sub[1] + f[1] * sub[3];
    texture[2] = sub[0] + sub[2] - (1 - f[2]) * sub[2];
    texture[3] = sub[1] + sub[3] - (1 - f[3]) * sub[3];
  }
  DrawImageQuad(ToPixels(rect), texture, *resource, c);
}

// The flat colour needs the manager's blank material, so nothing is drawn without a manager.
void FillRect(const GuiRect& rect, uint32_t color) {
  const WindowManager* manager = WindowManager::Current();
  if (!manager) return;
  static const float kWhole[4] = {0, 0, 1, 1};
  DrawQuad(ToPixels(rect), kWhole, &manager->BlankMaterial(), color);
}

// Passes the corner colours to DrawQuad through the shared state and then puts the old state back,
// so a caller's own vertex colours survive. The colour handed to FillRect is only a formality,
// since DrawQuad reads the four corners instead.
void FillRectVertexColors(const GuiRect& rect, const uint32_t colors[4]) {
  const bool savedOn = g_drawing.vertexColorsOn;
  uint32_t saved[4];
  std::copy(g_drawing.vertexColors, g_drawing.vertexColors + 4, saved);
  g_drawing.vertexColorsOn = true;
  std::copy(colors, colors + 4, g_drawing.vertexColors);
  FillRect(rect, colors[0]);
  g_drawing.vertexColorsOn = savedOn;
  std::copy(saved, saved + 4, g_drawing.vertexColors);
}

// Submits its vertices directly, because DrawQuad can only express upright rectangles. The
// caller's four colours apply whatever the vertex colour switch says.
void DrawFreeQuad(const float p[8], const uint32_t colors[4]) {
  const WindowManager* manager = WindowManager::Current();
  Renderer* renderer = CurrentRenderer();
  if (!manager || !renderer) return;
  const float sx = g_drawing.scaleX, sy = g_drawing.scaleY;
  // Off the screen: the first corner right of or below it, or the third
  // left of or above it.
  if (p[0] * sx > g_drawing.screenWidth || p[1] * sy > g_drawing.screenHeight || p[4] * sx < 0 || p[5] * sy < 0)
    return;
  static const float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
  Vertex2D quad[4];
  for (int i = 0; i < 4; ++i)
    quad[i] = {RoundPixel(p[2 * i] * sx), RoundPixel(p[2 * i + 1] * sy), 1.0f, ApplyGlobalAlpha(colors[i]), kU[i], kV[i]};
  renderer->Begin2D();
  renderer->Set2DMaterial(&manager->BlankMaterial());
  renderer->AddQuad(quad);
  renderer->End2D();
}

void DrawResourceInWindow(GuiResource* resource, const uint32_t* color, bool stretch, const Window* window) {
  if (!window || !resource || !resource->HasData()) return;
  g_drawing.vertexColorsOn = window->HasStyleFlag(kStyleUseVertexColors);
  std::copy(window->VertexColors(), window->VertexColors() + 4, g_drawing.vertexColors);
  const GuiPoint a = window->GetAbsolutePosition();
  GuiRect rect{a.x, a.y, window->GetWidth(), window->GetHeight()};
  if (resource->Kind() != kResourceFont) {
    GuiRect dest = rect;
    if (!stretch) {
      float w = resource->Width(), h = resource->Height();
      // Shrinks by the tighter axis and keeps the proportions: a 200 x 100 image in a 100 x 100
      // window becomes 100 x 50, centred 25 down. Smaller images are not enlarged, and the zero
      // tests guard the divisions.
      if ((w > rect.width || h > rect.height) && w > 0 && h > 0) {
        const float shrink = std::min(rect.width / w, rect.height / h);
        w *= shrink;
        h *= shrink;
      }
      dest = {rect.x + (rect.width - w) / 2, rect.y + (rect.height - h) / 2, w, h};
    }
    DrawResource(dest, resource, color, 1, 1);
  } else if (Font* font = resource->GetFont()) {
    // Centring is done below by moving the box, so the font's own alignment is cleared to keep it
    // from shifting the text again.
    font->alignment = 0;
    // Moves the left and top edges in by 10 units; the right and bottom edges stay where they
    // were.
    if (window->HasStyleFlag(kStyleShowBorders)) rect = {rect.x + 10, rect.y + 10, rect.width - 10, rect.height - 10};
    const float scale = window->GetFontScale();
    GuiRect box{rect.x * g_drawing.scaleX, rect.y * g_drawing.scaleY, scale * g_drawing.scaleX * rect.width,
                scale * g_drawing.scaleY * rect.height};
    const float savedX = font->scaleX, savedY = font->scaleY;
    // Measures at the same scale DrawWindowText sets later; otherwise the centring offsets would
    // not match the drawn text. A text 80 wide in a box of 200 moves right by 60.
    font->scaleX = scale * g_drawing.scaleX;
    font->scaleY = scale * g_drawing.scaleY;
    float textW = 0, textH = 0;
    font->MeasureText(window->Title().c_str(), &textW, &textH, false, false);
    if (window->TitleCentering() & kTitleCenterY) box.y += (box.height - textH) / 2;
    if (window->TitleCentering() & kTitleCenterX) box.x += (box.width - textW) / 2;
    font->scaleX = savedX;
    font->scaleY = savedY;
    DrawWindowText(window->Title(), box, font, color ? *color : resource->Color(),
                   window->HasStyleFlag(kStyleWordWrap), scale);
  }
  // The switch speaks for this window only.
  g_drawing.vertexColorsOn = false;
}

// Applies global alpha itself, so callers pass the plain colour. The box is already in pixels and
// only the font is scaled here; without wrapping, the box's size is unused. Font colour and scales
// are put back for the next user.
void DrawWindowText(const std::u16string& text, const GuiRect& box, Font* font, uint32_t color, bool wrap,
                    float scale) {
  if (!font) return;
  const uint32_t savedColor = font->color;
  const float savedX = font->scaleX, savedY = font->scaleY;
  font->color = ApplyGlobalAlpha(color);
  font->scaleX = scale * g_drawing.scaleX;
  font->scaleY = scale * g_drawing.scaleY;
  if (wrap) font->DrawTextWrapped(text.c_str(), box.x, box.y, box.width);
  else font->DrawText(box.x, box.y, 0, 0, text.c_str());
  font->scaleX = savedX;
  font->scaleY = savedY;
  font->color = savedColor;
}

float GetResourceWidth(const GuiResource* resource) { return resource ? resource->Width() : 0.0f; }
float GetResourceHeight(const GuiResource* resource) { return resource ? resource->Height() : 0.0f; }

}  // namespace vv
