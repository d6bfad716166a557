/*
 * Draws a button from up to four resource slots and turns input codes into callbacks. Attaching
 * fills a slot by resource kind, and the set of filled slots, with the selected, partial and
 * progress states, decides what Draw shows. The colour is changed for the length of a draw and
 * then restored, so both callbacks and later draws see the unfaded one.
 */
#include "ui/SimpleButton.h"

#include <cmath>

#include "ui/GuiDraw.h"
#include "ui/GuiEvent.h"
#include "ui/GuiResource.h"

namespace vv {

namespace {

constexpr float kCapWidth = 16.0f;

}  // namespace

SimpleButton::SimpleButton() : Window(kWindowSimpleButton) {
  SetStyleFlags(kStyleUseVertexColors | kStyleIgnoreGlobalAlpha);
  SetHandlerMask(kHandleCommands | kHandleInput);
  SetProperty(kPropertyTitleCentering, kTitleCenterY);
  color_ = 0xFFFFFFFFu;
  Register();
  input_ = {};
  action_ = {};
}

void SimpleButton::AttachResource(GuiResource* resource) {
  if (!resource) return;
  switch (resource->Kind()) {
    case kResourceFont: font_ = resource; break;
    case kResourceBitmap: bitmap_ = resource; break;
    case kResourceBitmapActive: active_ = resource; break;
    case kResourceBitmapInactive: inactive_ = resource; break;
    default: break;
  }
}

// The slots are plain pointers, so a resource must be detached before it is destroyed, or the next
// draw would use it.
void SimpleButton::DetachResource(GuiResource* resource) {
  for (GuiResource** slot : {&font_, &bitmap_, &active_, &inactive_})
    if (*slot == resource) *slot = nullptr;
}

void SimpleButton::Draw(int layer) {
  if (!BeginDraw(layer)) {
    Window::Draw(layer);
    return;
  }
  const uint32_t saved = color_;
  // Colour alpha 200 at button alpha 0.5 gives 100. The clamp is needed because SetAlpha takes any
  // value, and an overflow would spill out of the alpha byte.
  const auto alpha = uint32_t(std::fmin(std::fmax(std::round(float(color_ >> 24) * buttonAlpha_), 0.0f), 255.0f));
  color_ = (alpha << 24) | (color_ & 0xFFFFFFu);
  const GuiPoint a = GetAbsolutePosition();
  const GuiRect r{a.x, a.y, width_, height_};

  // The plain bitmap gives way as soon as either state image is attached.
  if (bitmap_ && !active_ && !inactive_) {
    if (font_) {
      // Caps and middle at the button's own position, as the bars that use
      // it are laid out at the top level.
      const float left[4] = {0, 0, 0.25f, 1}, middle[4] = {0.25f, 0, 0.75f, 1}, right[4] = {0.75f, 0, 1, 1};
      DrawResourcePart({x_, y_, kCapWidth, height_}, bitmap_, left, &color_);
      // A button 200 wide has a middle of 168 between two 16-wide caps; the middle half of the
      // image is stretched over it, so the ends keep their width.
      DrawResourcePart({x_ + kCapWidth, y_, width_ - 2 * kCapWidth, height_}, bitmap_, middle, &color_);
      DrawResourcePart({x_ + width_ - kCapWidth, y_, kCapWidth, height_}, bitmap_, right, &color_);
    } else {
      DrawResourceInWindow(bitmap_, &color_, true, this);
    }
  }
  // Progress shows the active image even when the button is not selected.
  if (((state_ & kWindowSelected) || progress_) && active_) {
    const auto a8 = uint32_t(std::fmin(std::fmax(std::round(buttonAlpha_ * 255.0f), 0.0f), 255.0f));
    // The inactive image beneath the active one is white at the button alpha, so the button's
    // colour tints the active image alone.
    const uint32_t c2 = (a8 << 24) | 0xFFFFFFu;
    if (inactive_) {
      if (partial_ && !progress_) DrawResourcePart(r, inactive_, uv_, &c2);
      else DrawResourceInWindow(inactive_, &c2, true, this);
    }
    if (progress_) {
      // With u from 0 to 0.25, a 200-wide button shows 50 pixels of the active image, cut from the
      // same quarter of the texture, so the picture is uncovered rather than squeezed.
      const GuiRect part{r.x + r.width * uv_[0], r.y, r.width - (1 - uv_[2]) * r.width, r.height};
      DrawResourcePart(part, active_, uv_, &color_);
    } else if (partial_) {
      DrawResourcePart(r, active_, uv_, &color_);
    } else {
      DrawResourceInWindow(active_, &color_, true, this);
    }
  } else if (inactive_) {
    if (partial_) DrawResourcePart(r, inactive_, uv_, &color_);
    else DrawResourceInWindow(inactive_, &color_, true, this);
  }
  if (font_) DrawResourceInWindow(font_, &color_, true, this);
  color_ = saved;
}

int SimpleButton::Activate() {
  if (!action_) return 0;
  const float arguments[2] = {float(value_), 0};
  return action_.function(arguments, this, action_.user);
}

bool SimpleButton::OnInput(int flag, int code, int) {
  // The input callback must be set even for Start, which itself calls the action.
  if (flag != 0 || !input_) return false;
  const float arguments[2] = {float(code), 0};
  switch (code) {
    case kGuiButtonStart:
      Activate();
      return true;
    case kGuiButtonX:
    case kGuiButtonY:
    case kGuiButtonSelect:
    case kGuiButtonUp:
    case kGuiButtonDown:
      input_.function(arguments, this, input_.user);
      return true;
    // Left and Right reach the callback but still report false, unlike Up and Down.
    case kGuiButtonLeft:
    case kGuiButtonRight:
      input_.function(arguments, this, input_.user);
      return false;
    default:
      return false;
  }
}

}  // namespace vv
