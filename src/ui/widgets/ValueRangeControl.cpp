#include "ui/widgets/ValueRangeControl.h"

#include <algorithm>
#include <cstdint>

#include "ui/GuiDraw.h"
#include "ui/GuiEvent.h"
#include "ui/widgets/WidgetScriptEvents.h"

namespace vv {

namespace {

// The knob is as wide as a third of the control's height, at least this.
constexpr float kMinKnobWidth = 4.0f;

int64_t Clamp(int64_t value, int minimum, int maximum) {
  if (value < minimum) return minimum;
  if (value > maximum) return maximum;
  return value;
}

}  // namespace

ValueRangeControl::ValueRangeControl(Window* owner) : Window(kWindowSlider), owner_(owner) {
  SetHandlerMask(kHandleCommands | kHandleInput);
}

GuiPoint ValueRangeControl::GetAbsolutePosition() const {
  GuiPoint p = owner_ ? owner_->GetAbsolutePosition() : GuiPoint{};
  return {p.x + x_, p.y + y_};
}

void ValueRangeControl::SetValue(int value) {
  // Below the minimum reads the minimum, above the maximum the maximum.
  value_ = int(Clamp(value, minimum_, maximum_));
  PostScriptEvent(owner_, "onChange");
}

bool ValueRangeControl::OnInput(int flag, int code, int) {
  if (flag != 0 || (owner_ && !owner_->IsVisible())) return false;
  if (code != kGuiButtonLeft && code != kGuiButtonRight) return false;
  const int64_t step = code == kGuiButtonLeft ? -int64_t(increment_) : int64_t(increment_);
  // Clamped first in 64 bits, so a step past the int range cannot wrap.
  SetValue(int(std::clamp<int64_t>(int64_t(value_) + step, INT32_MIN, INT32_MAX)));
  return true;
}

float ValueRangeControl::Fraction() const {
  if (maximum_ <= minimum_) return 0;
  const double f = (double(value_) - minimum_) / (double(maximum_) - minimum_);
  return float(std::clamp(f, 0.0, 1.0));
}

void ValueRangeControl::Draw(int) {
  const uint32_t color = owner_ ? owner_->Color() : color_;
  const GuiPoint a = GetAbsolutePosition();
  // The track is a quarter as high as the control, in half the colour's
  // alpha; the knob its whole height.
  const uint32_t track = (color & 0x00FFFFFFu) | ((color >> 25) << 24);
  FillRect({a.x, a.y + height_ * 0.375f, width_, height_ * 0.25f}, track);
  const float knob = std::min(std::max(height_ / 3, kMinKnobWidth), width_);
  FillRect({a.x + (width_ - knob) * Fraction(), a.y, knob, height_}, color);
}

}  // namespace vv
