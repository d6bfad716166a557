/*
 * Paints a window as one or two solid rectangles with a title over them, and turns a click into a
 * script event. The font is held as a plain pointer, so it must be detached before it goes away.
 */
#include "ui/widgets/ColorButton.h"

#include "ui/GuiDraw.h"
#include "ui/GuiResource.h"
#include "ui/WindowStyle.h"
#include "ui/widgets/WidgetScriptEvents.h"

namespace vv {

ColorButton::ColorButton() : Window(kWindowButton) {
  SetStyleFlags(kStyleSound);
  SetProperty(kPropertyTitleCentering, kTitleCenterXY);
  SetHandlerMask(kHandleCommands | kHandlePointer);
}

void ColorButton::AttachResource(GuiResource* resource) {
  if (resource && resource->Kind() == kResourceFont) font_ = resource;
}

void ColorButton::DetachResource(GuiResource* resource) {
  // Compares pointers, not kinds, so detaching another resource keeps the title's font.
  if (font_ == resource) font_ = nullptr;
}

void ColorButton::Draw(int layer) {
  if (BeginDraw(layer)) {
    const GuiPoint a = GetAbsolutePosition();
    const GuiRect outer{a.x, a.y, width_, height_};
    // The frame is as wide as the GUI scale, taken in virtual units.
    const GuiDrawState& drawing = GuiDrawing();
    const GuiRect inner{a.x + drawing.scaleX, a.y + drawing.scaleY, width_ - 2 * drawing.scaleX,
                        height_ - 2 * drawing.scaleY};
    const WindowStyle* style = GetWindowStyle();
    if (state_ & (kWindowSelected | kWindowPointerOver)) {
      // Being selected outranks the pointer, and without a style the frame is opaque white.
      const uint32_t frame = !style                         ? 0xFFFFFFFFu
                             : (state_ & kWindowSelected) ? style->selectedColor
                                                          : style->pointerOverColor;
      // The frame is what the second fill leaves uncovered, so the outer rectangle must be painted
      // first.
      FillRect(outer, frame);
      FillRect(inner, color_);
    } else {
      FillRect(outer, color_);
    }
    if (font_) DrawResourceInWindow(font_, nullptr, true, this);
  }
  Window::Draw(layer);
}

void ColorButton::OnClick(int x, int y) {
  if (state_ & kWindowPointerOver) PostScriptEvent(this, "onAction");
  Window::OnClick(x, y);
}

}  // namespace vv
