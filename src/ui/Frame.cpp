/*
 * Keeps two resource pointers, a background and a font, which it neither creates nor frees, and
 * paints them over the window's rectangle before handing over to the base class. AttachResource
 * sorts an incoming resource by kind, and Draw reads whichever pointers are set at that moment.
 * The lower half makes AlignChild callable from scripts.
 */
#include "ui/Frame.h"

#include <cmath>

#include "script/ScriptNumber.h"
#include "ui/GuiDraw.h"
#include "ui/GuiResource.h"
#include "ui/WindowClass.h"

namespace vv {

Frame::Frame() : Window(kWindowFrame) {
  SetProperty(kPropertyTitleCentering, kTitleCenterX);
  color_ = 0xFFFFFFFFu;
}

// A later resource of the same sort replaces the earlier one. A sub-image is ignored until its
// Load has swapped kind 8 for its stored kind.
void Frame::AttachResource(GuiResource* resource) {
  if (!resource) return;
  if (resource->Kind() == kResourceBitmap || resource->Kind() == kResourceColor) background_ = resource;
  else if (resource->Kind() == kResourceFont) font_ = resource;
}

// Compares pointers, so detaching a resource that has since been replaced leaves the current one
// in place.
void Frame::DetachResource(GuiResource* resource) {
  if (background_ == resource) background_ = nullptr;
  if (font_ == resource) font_ = nullptr;
}

void Frame::Draw(int layer) {
  if (BeginDraw(layer)) {
    if (background_) {
      DrawResourceInWindow(background_, &color_, true, this);
    } else if (HasStyleFlag(kStyleDrawBackgroundColor)) {
      const GuiPoint a = GetAbsolutePosition();
      const GuiRect rect{a.x, a.y, GetWidth(), GetHeight()};
      if (HasStyleFlag(kStyleUseVertexColors)) {
        const float alpha = GetAlpha();
        uint32_t corners[4];
        for (int i = 0; i < 4; ++i) {
          const uint32_t c = vertexColors_[i];
          // Scales the corner's own alpha by the window's: 0x80 at alpha 0.5 gives 64. Global
          // alpha is applied later, in DrawQuad.
          const auto a8 = uint32_t(std::lround(float(c >> 24) * alpha));
          corners[i] = (a8 << 24) | (c & 0xFFFFFFu);
        }
        FillRectVertexColors(rect, corners);
      } else {
        FillRect(rect, color_);
      }
    }
    if (font_) DrawResourceInWindow(font_, nullptr, true, this);
  }
  Window::Draw(layer);
}

void Frame::AlignChild(float x, float y, float gapX, float gapY) {
  for (Window* child : children_) {
    if (child->Kind() != kWindowButton) continue;
    child->SetPosition(x, y);
    // A zero gap keeps the buttons level on that axis: with gapX 5, gapY 0 and a width of 100, x
    // advances by 110 and y stays.
    x += 2 * gapX + (gapX != 0 ? child->GetWidth() : 0);
    y += 2 * gapY + (gapY != 0 ? child->GetHeight() : 0);
  }
}

namespace {

float Number(lua_State* L, int index) {
  // A missing argument counts as 0, and NaN or infinity becomes 0 so that it cannot reach a
  // child's position.
  const float value = float(luaL_optnumber(L, index, 0));
  return std::isfinite(value) ? value : 0.0f;
}

int AlignChild(lua_State* L) {
  auto* frame = static_cast<Frame*>(ClassBind::CheckObjectOrDead(L, 1, ScriptClassDescriptor<Frame>()));
  if (frame) frame->AlignChild(Number(L, 2), Number(L, 3), Number(L, 4), Number(L, 5));
  return 0;
}

ScriptRegistration g_frameMethods[] = {{"AlignChild", AlignChild, 0}, kScriptListEnd};

}  // namespace

ScriptRegistration* FrameMethods() { return g_frameMethods; }

}  // namespace vv
