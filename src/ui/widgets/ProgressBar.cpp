/*
 * Holds two integer values against a tick count and turns them into fill widths through Fraction,
 * which both drawing styles use. SetValue moves both values together, so a gain or loss appears
 * once SetValue2 sets the second one apart, and only after a script has given a colour for it.
 * Draw picks the plain or the gradient style and gives the fills the window's alpha. Scripts reach
 * the same fields by property name, where numbers are stored as given, or through the methods
 * registered at the end.
 */
#include "ui/widgets/ProgressBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/SafeFloat.h"
#include "script/ScriptNumber.h"
#include "script/ScriptValue.h"
#include "ui/GuiDraw.h"
#include "ui/WindowClass.h"
#include "ui/widgets/WidgetSupport.h"

namespace vv {

namespace {

// The second value's band reaches this many ticks past it.
constexpr int kBandTicks = 3;

int ClampToTicks(int value, int ticks) {
  if (value < 0) return 0;
  return value > ticks ? ticks : value;
}

// A quad of four corners (top-left, top-right, bottom-right, bottom-left) in
// one colour on its left corners and another on its right; nothing when it
// has no width at the top nor at the bottom.
void Quad(const float (&p)[8], uint32_t left, uint32_t right) {
  // The top and bottom edges are measured separately, because a slanted quad can have no width on
  // one and still show on the other.
  if (p[2] - p[0] <= 0 && p[4] - p[6] <= 0) return;
  // Follows the corner order of p, so the colour changes from left to right only.
  const uint32_t colors[4] = {left, right, right, left};
  DrawFreeQuad(p, colors);
}

}  // namespace

uint32_t InterpolateColor(uint32_t start, uint32_t end, float t) {
  uint32_t out = start & 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    const float s = float((start >> shift) & 0xFF) / 255.0f, e = float((end >> shift) & 0xFF) / 255.0f;
    // t is not limited, but the result is: from 0 to 200, t = 0.5 gives 100, while t = 2 would
    // give 400 and is held at 255.
    out |= uint32_t(ClampToInt(std::round((s + t * (e - s)) * 255.0f), 0, 255)) << shift;
  }
  return out;
}

ProgressBar::ProgressBar() : Window(kWindowProgressBar) {}

// SetTickCount(10) stores 11, and TickCount takes the one off again. The largest int is stored
// unchanged, since adding 1 would overflow. Values already set are not clamped to the new ticks.
void ProgressBar::SetTickCount(int count) { ticks_ = count < INT32_MAX ? count + 1 : count; }

// Writing value2_ too removes a gain or loss left from before, so a caller that wants one calls
// SetValue2 afterwards.
void ProgressBar::SetValue(int value) { value_ = value2_ = ClampToTicks(value, ticks_); }

void ProgressBar::SetValue2(int value) { value2_ = ClampToTicks(value, ticks_); }

void ProgressBar::SetSlotColor(ColorSlot slot, uint32_t color) {
  if (slot >= 0 && slot < kColorSlots) colors_[slot] = color;
}

// Takes 64 bits because DrawGradient adds or subtracts kBandTicks, which could overflow an int
// near its limits. The result is not held to 0 to 1: 12 of 10 ticks gives 1.2.
float ProgressBar::Fraction(int64_t value) const {
  // Ticks equal to the minimum, or none, leave nothing to divide by.
  if (ticks_ == 0 || ticks_ == minimum_) return 0;
  return float(double(value) / double(ticks_));
}

// Rescales the value from 0..ticks to minimum..ticks and reads the result as tenths. With ticks
// 120 and minimum 20, value 60 gives 0.5 x 100 + 20 = 70, shown as "7.0".
std::string ProgressBar::VisualValue(int value) const {
  const double tenths =
      ticks_ == 0 ? double(minimum_) : double(value) / ticks_ * (double(ticks_) - minimum_) + minimum_;
  // The lower limit is one above the smallest int, whose absolute value does not fit in an int.
  const int a = ClampToInt(float(std::round(tenths)), INT32_MIN + 1, INT32_MAX);
  // A negative amount keeps its sign in front, not on the tenths.
  char text[32];
  // For -5 the whole part is 0 and would print without a sign, so the sign is written separately
  // to give "-0.5".
  std::snprintf(text, sizeof text, "%s%d.%d", a < 0 ? "-" : "", std::abs(a) / 10, std::abs(a) % 10);
  return text;
}

uint32_t ProgressBar::Fill(uint32_t color) const { return (color & 0x00FFFFFFu) | (color_ & 0xFF000000u); }

void ProgressBar::Draw(int layer) {
  if (BeginDraw(layer)) {
    // The fills always take the global alpha.
    GuiDrawState& drawing = GuiDrawing();
    // The drawing state is shared, so the old setting is kept and put back before Window::Draw,
    // which then runs under the caller's setting.
    const bool ignoring = drawing.ignoreGlobalAlpha;
    drawing.ignoreGlobalAlpha = false;
    const GuiPoint a = GetAbsolutePosition();
    if (gradient_) DrawGradient(a.x, a.y);
    else DrawPlain(a.x, a.y);
    drawing.ignoreGlobalAlpha = ignoring;
  }
  Window::Draw(layer);
}

void ProgressBar::DrawPlain(float x, float y) {
  FillRect({x, y, width_, height_}, Fill(colors_[kBackgroundColor]));
  // Drawn second so that it covers the background; the second value has no part in this style.
  FillRect({x, y, width_ * Fraction(value_), height_}, Fill(colors_[kStartColor]));
}

void ProgressBar::DrawGradient(float x, float y) {
  const float W = width_, H = height_, P = preFill_, A = topEdgeAdjust_;
  // The value is spread over what the pre-filled start leaves free, so a value of 0 still shows a
  // bar P wide.
  const float span = W - P;
  if (value2Colors_ && value2_ > value_) {
    // The gain goes down first and the fills below cover its left part. With W 110, P 10, 10 ticks
    // and values 4 and 6, it reaches 10 + 100 x 0.9 = 100, the fill ends at 50, and 50 to 100
    // stays visible.
    const float e = P + span * Fraction(int64_t(value2_) + kBandTicks);
    const uint32_t gain = Fill(colors_[kPositiveColor]);
    Quad({x, y, x + e + A, y, x + e, y + H, x, y + H}, gain, gain);
  }
  const uint32_t c0 = Fill(colors_[kStartColor]);
  // The start ends in the colour that lies P / W of the way to the end colour, and the next quad
  // begins with it, so no seam shows. A zero width would divide by zero, hence the test.
  const uint32_t c1 = Fill(InterpolateColor(colors_[kStartColor], colors_[kEndColor], W != 0 ? P / W : 0));
  Quad({x, y, x + P + A, y, x + P, y + H, x, y + H}, c0, c1);
  const float fraction = Fraction(value_);
  const float d = span * fraction;
  // Runs from c1 rather than from the start colour, so a fraction of 1 arrives exactly at the end
  // colour.
  const uint32_t c2 = Fill(InterpolateColor(c1, colors_[kEndColor], fraction));
  // A is added to the top corners only, which slants the edge; both quads use the same offset at
  // their join and so meet without a gap.
  Quad({x + P + A, y, x + P + A + d, y, x + P + d, y + H, x + P, y + H}, c1, c2);
  if (value2Colors_ && value2_ < value_) {
    // The loss is drawn last, over the fill. With W 110, P 10, 10 ticks and values 6 and 4, g is
    // 100 x 0.1 = 10, so it covers 20 to 70 at the bottom edge.
    const float g = span * Fraction(int64_t(value2_) - kBandTicks);
    const uint32_t loss = Fill(colors_[kNegativeColor]);
    Quad({x + P + g + A, y, x + P + A + d, y, x + P + d, y + H, x + P + g, y + H}, loss, loss);
  }
}

bool ProgressBar::SetScriptProperty(lua_State* L, const char* key, int value) {
  // The window takes "Color" too (its colour gives the fills' alpha) yet
  // reports it not taken, so it comes here as the start colour as well.
  if (Window::SetScriptProperty(L, key, value)) return true;
  if (!key) return false;
  const std::string_view k = key;
  struct ColorKey {
    std::string_view key;
    ColorSlot slot;
  };
  static constexpr ColorKey kColors[] = {{"Color", kStartColor},
                                         {"StartColor", kStartColor},
                                         {"EndColor", kEndColor},
                                         {"BackgroundColor", kBackgroundColor},
                                         {"Value2NegativeColor", kNegativeColor},
                                         {"Value2PositiveColor", kPositiveColor}};
  for (const ColorKey& c : kColors) {
    if (k != c.key) continue;
    // A value that is not a table is ignored.
    if (ScriptColorTable(L, value, &colors_[c.slot]) && (c.slot == kNegativeColor || c.slot == kPositiveColor))
      value2Colors_ = true;
    // The key counts as taken even if its value was ignored.
    return true;
  }
  struct IntKey {
    std::string_view key;
    int ProgressBar::*field;
  };
  // These write the fields directly: "Ticks" adds no 1 as SetTickCount does, and "Value" leaves
  // the second value where it was.
  static constexpr IntKey kInts[] = {{"MinValue", &ProgressBar::minimum_},
                                     {"Ticks", &ProgressBar::ticks_},
                                     {"Value", &ProgressBar::value_},
                                     {"Value2", &ProgressBar::value2_}};
  for (const IntKey& i : kInts) {
    if (k != i.key) continue;
    // Stored as given, unclamped.
    this->*i.field = ScriptNumberToInt(L, value, this->*i.field);
    return true;
  }
  if (k == "PreFillSize") preFill_ = ScriptNumberToFloat(L, value, preFill_);
  else if (k == "TopEdgeAdjust") topEdgeAdjust_ = ScriptNumberToFloat(L, value, topEdgeAdjust_);
  else if (k == "Highlight") highlight_ = ScriptValue(L, value).ToBool();
  else if (k == "DrawGradient") gradient_ = ScriptValue(L, value).ToBool();
  else return false;
  return true;
}

namespace {

ProgressBar* Self(lua_State* L) {
  return static_cast<ProgressBar*>(ClassBind::CheckObjectOrDead(L, 1, ScriptClassDescriptor<ProgressBar>()));
}

// Integers are script values truncated toward zero.
int IntArgument(lua_State* L, int index) { return ScriptValue(L, index).ToInt(); }

// The setter is a template argument, so each table entry becomes a plain Lua function of its own.
template <void (ProgressBar::*Write)(int)>
int Set(lua_State* L) {
  if (ProgressBar* bar = Self(L)) (bar->*Write)(IntArgument(L, 2));
  return 0;
}

template <int (ProgressBar::*Read)() const>
int Get(lua_State* L) {
  const ProgressBar* bar = Self(L);
  if (!bar) return 0;
  lua_pushnumber(L, lua_Number((bar->*Read)()));
  return 1;
}

template <int (ProgressBar::*Read)() const>
int GetVisual(lua_State* L) {
  const ProgressBar* bar = Self(L);
  if (!bar) return 0;
  lua_pushstring(L, bar->VisualValue((bar->*Read)()).c_str());
  return 1;
}

// The first argument after the bar is not read; the colour is the second.
template <ProgressBar::ColorSlot Slot>
int SetSlotColor(lua_State* L) {
  ProgressBar* bar = Self(L);
  uint32_t color;
  // color has no value until ScriptColorTable succeeds, so the slot is written only then.
  if (bar && ScriptColorTable(L, 3, &color)) bar->SetSlotColor(Slot, color);
  return 0;
}

int SetGradientColor(lua_State* L) {
  ProgressBar* bar = Self(L);
  // The type test also turns away numeric strings, which leave the colours unchanged.
  if (!bar || lua_type(L, 2) != LUA_TNUMBER) return 0;
  const int slot = IntArgument(L, 2);
  uint32_t color;
  // The slot is checked before the cast to ColorSlot. Numbers are truncated first, so 2.9 selects
  // slot 2. Setting a gain or loss colour this way does not touch value2Colors_.
  if (slot >= 0 && slot < ProgressBar::kColorSlots && ScriptColorTable(L, 3, &color))
    bar->SetSlotColor(ProgressBar::ColorSlot(slot), color);
  return 0;
}

ScriptRegistration g_progressBarMethods[] = {
    {"SetTickCount", Set<&ProgressBar::SetTickCount>, 0},
    {"GetTickCount", Get<&ProgressBar::TickCount>, 0},
    {"SetValue", Set<&ProgressBar::SetValue>, 0},
    {"GetValue", Get<&ProgressBar::Value>, 0},
    {"SetValue2", Set<&ProgressBar::SetValue2>, 0},
    {"GetValue2", Get<&ProgressBar::Value2>, 0},
    {"GetVisualValue", GetVisual<&ProgressBar::Value>, 0},
    {"GetVisualValue2", GetVisual<&ProgressBar::Value2>, 0},
    {"SetStartColor", SetSlotColor<ProgressBar::kStartColor>, 0},
    {"SetEndColor", SetSlotColor<ProgressBar::kEndColor>, 0},
    {"SetGradientColor", SetGradientColor, 0},
    kScriptListEnd,
};

}  // namespace

ScriptRegistration* ProgressBarMethods() { return g_progressBarMethods; }

}  // namespace vv
