/*
 * Forwards placement, hover, events and drawing from the slider window to the range control it
 * owns, and gives Lua access to that control's numbers. The overrides run the base window's
 * version too, so the slider still behaves as an ordinary window. Script calls turn the Lua object
 * into the control through Range, then read or write it through one Get or Set template
 * instantiated per accessor.
 */
#include "ui/widgets/Slider.h"

#include "script/ScriptNumber.h"
#include "ui/WindowClass.h"

namespace vv {

Slider::Slider() : Window(kWindowSlider), control_(std::make_unique<ValueRangeControl>(this)) {}

Slider::~Slider() = default;

void Slider::SetPosition(float x, float y) {
  Window::SetPosition(x, y);
  // The control adds the slider's absolute position to its own, so passing x and y here would
  // count the offset twice.
  control_->SetPosition(0, 0);
}

void Slider::SetSize(float width, float height) {
  Window::SetSize(width, height);
  control_->SetSize(width, height);
}

bool Slider::UpdateMouseOver(GuiPoint pointer) {
  const bool over = Window::UpdateMouseOver(pointer);
  // The control stands first in the expression because || would skip its update whenever the
  // window was already hit.
  return control_->UpdateMouseOver(pointer) || over;
}

int Slider::HandleEvent(GuiEvent& event, Window* source) {
  const int result = Window::HandleEvent(event, source);
  return result | control_->HandleEvent(event, source);
}

void Slider::Draw(int layer) {
  if (BeginDraw(layer)) control_->Draw(layer);
  Window::Draw(layer);
}

namespace {

ValueRangeControl* Range(lua_State* L) {
  auto* slider = static_cast<Slider*>(ClassBind::CheckObjectOrDead(L, 1, ScriptClassDescriptor<Slider>()));
  return slider ? slider->Control() : nullptr;
}

template <int (ValueRangeControl::*Read)() const>
int Get(lua_State* L) {
  // The object of a removed slider answers nothing.
  const ValueRangeControl* range = Range(L);
  if (!range) return 0;
  lua_pushnumber(L, lua_Number((range->*Read)()));
  return 1;
}

// A value that is not a number is ignored.
template <void (ValueRangeControl::*Write)(int)>
int Set(lua_State* L) {
  ValueRangeControl* range = Range(L);
  if (range && lua_type(L, 2) == LUA_TNUMBER) (range->*Write)(ScriptNumberToInt(L, 2));
  return 0;
}

ScriptRegistration g_sliderMethods[] = {
    {"SetMinimum", Set<&ValueRangeControl::SetMinimum>, 0},
    {"GetMinimum", Get<&ValueRangeControl::Minimum>, 0},
    {"SetMaximum", Set<&ValueRangeControl::SetMaximum>, 0},
    {"GetMaximum", Get<&ValueRangeControl::Maximum>, 0},
    {"SetValue", Set<&ValueRangeControl::SetValue>, 0},
    {"GetValue", Get<&ValueRangeControl::Value>, 0},
    {"SetIncrement", Set<&ValueRangeControl::SetIncrement>, 0},
    {"GetIncrement", Get<&ValueRangeControl::Increment>, 0},
    kScriptListEnd,
};

}  // namespace

ScriptRegistration* SliderMethods() { return g_sliderMethods; }

}  // namespace vv
