#pragma once

// The value a Slider wraps: minimum, maximum, current value and increment,
// and the window whose script hears of every change (onChange). It lies
// over its owner (placed relative to it), draws a track with a knob, and
// steps its value by the increment on left and right.

#include <cstdint>

#include "ui/Window.h"

namespace vv {

class ValueRangeControl : public Window {
 public:
  explicit ValueRangeControl(Window* owner);

  // Relative to the owner, which is not its parent: the control is no
  // child, so the owner's own drawing and dispatch never reach it twice.
  GuiPoint GetAbsolutePosition() const override;
  // Left and right step the value while the owner is visible.
  bool OnInput(int flag, int code, int extra) override;
  // The track and the knob in the owner's colour, whatever the layer: the
  // owner draws it on its own.
  void Draw(int layer) override;

  // Clamps the value to the range and always queues onChange for the owner.
  void SetValue(int value);
  int Value() const { return value_; }
  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }
  int Increment() const { return increment_; }
  void SetMinimum(int minimum) { minimum_ = minimum; }
  void SetMaximum(int maximum) { maximum_ = maximum; }
  void SetIncrement(int increment) { increment_ = increment; }
  // (value - minimum) / (maximum - minimum) kept within 0 to 1; 0 when the
  // range is empty.
  float Fraction() const;
  Window* Owner() const { return owner_; }

 private:
  int minimum_ = 0;
  int maximum_ = 100;
  int value_ = 0;
  int increment_ = 1;
  Window* owner_;
};

}  // namespace vv
