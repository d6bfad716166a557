#pragma once

// A horizontal bar that shows an integer value out of a number of ticks:
// a plain fill over a background, or a gradient fill with a slanted leading
// edge, a fixed-width pre-filled start and an optional second value shown
// as a gain or a loss in colours of its own. Scripts read the value back as
// a one-decimal text.

#include <cstdint>
#include <string>

#include "ui/Window.h"

namespace vv {

class ProgressBar : public Window {
 public:
  // The six colours, in the order SetGradientColor numbers them.
  enum ColorSlot : int {
    kStartColor,
    kMiddleColor,   // kept, never drawn
    kEndColor,
    kBackgroundColor,
    kNegativeColor,
    kPositiveColor,
    kColorSlots,
  };

  ProgressBar();

  void Draw(int layer) override;
  bool SetScriptProperty(lua_State* L, const char* key, int valueIndex) override;

  // Ticks = count + 1; GetTickCount gives ticks - 1.
  void SetTickCount(int count);
  int TickCount() const { return ticks_ > INT32_MIN ? ticks_ - 1 : ticks_; }
  // Both values become the value kept within 0 to the ticks.
  void SetValue(int value);
  void SetValue2(int value);
  int Value() const { return value_; }
  int Value2() const { return value2_; }
  int Ticks() const { return ticks_; }
  int Minimum() const { return minimum_; }
  // "%d.%d" of round(value / ticks x (ticks - minimum) + minimum) in tenths;
  // with no ticks, the minimum's.
  std::string VisualValue(int value) const;
  // value / ticks; 0 when the ticks are 0 or equal the minimum.
  float Fraction(int64_t value) const;
  void SetSlotColor(ColorSlot slot, uint32_t color);
  uint32_t SlotColor(ColorSlot slot) const { return colors_[slot]; }

 private:
  void DrawPlain(float x, float y);
  void DrawGradient(float x, float y);
  // The colour of a fill: its red, green and blue with the window's alpha.
  uint32_t Fill(uint32_t color) const;

  int minimum_ = 0;
  int ticks_ = 1;
  int value_ = 0;
  int value2_ = 0;
  bool value2Colors_ = false;
  bool highlight_ = false;
  bool gradient_ = false;
  float topEdgeAdjust_ = 0;
  float preFill_ = 0;
  uint32_t colors_[kColorSlots] = {};
};

// The colour at t between two colours, channel by channel (red, green and
// blue; the alpha is the first's): round((s / 255 + t x (e / 255 - s / 255))
// x 255).
uint32_t InterpolateColor(uint32_t start, uint32_t end, float t);

ScriptRegistration* ProgressBarMethods();

}  // namespace vv
