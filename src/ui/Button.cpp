/*
 * Draws a button as a fill, an image and a title, picked by the window's state bits, and gives
 * scripts its methods. Attached resources land in the slots their kind names, and Draw reads those
 * slots afresh each time. Activation runs nothing itself: it posts an event for the parent or the
 * button's own script. The slots are plain pointers that clones share, so a resource must be
 * detached from each button holding it before it goes away.
 */
#include "ui/Button.h"

#include <algorithm>

#include "script/ScriptNumber.h"
#include "ui/GuiDraw.h"
#include "ui/GuiEvent.h"
#include "ui/GuiResource.h"
#include "ui/StaticText.h"
#include "ui/WindowClass.h"
#include "ui/WindowManager.h"

namespace vv {

Button::Button() : Window(kWindowButton) {
  SetStyleFlags(kStyleSound);
  SetProperty(kPropertyTitleCentering, kTitleCenterXY);
  SetHandlerMask(kHandleCommands | kHandlePointer);
}

void Button::AttachResource(GuiResource* resource) {
  if (!resource) return;
  switch (resource->Kind()) {
    case kResourceFont: font_ = resource; break;
    case kResourceBitmapActive: active_ = resource; break;
    case kResourceBitmapInactive: inactive_ = resource; break;
    case kResourceBitmap: active_ = inactive_ = resource; break;
    default: break;
  }
}

// Tests all three slots without stopping at the first match, since kResourceBitmap puts one
// resource in both image slots.
void Button::DetachResource(GuiResource* resource) {
  for (GuiResource** slot : {&font_, &active_, &inactive_})
    if (*slot == resource) *slot = nullptr;
}

bool Button::SetScriptProperty(lua_State* L, const char* key, int value) {
  // The null test comes first because a string_view cannot be built from a null pointer. The key
  // counts as handled even when no font results, and the present font then stays.
  if (key && std::string_view(key) == "Font") {
    if (GuiResource* font = ScriptFontProperty(L, value)) AttachResource(font);
    return true;
  }
  return Window::SetScriptProperty(L, key, value);
}

void Button::Draw(int layer) {
  if (!BeginDraw(layer)) {
    Window::Draw(layer);
    return;
  }
  // color_ is borrowed for the state colour while drawing and must be back to this value before
  // Window::Draw at the end.
  const uint32_t saved = color_;
  const bool background = HasStyleFlag(kStyleDrawBackgroundColor);
  if ((parent_ && parent_->IsGroup()) || background)
    color_ = (state_ & kWindowSelected) ? activeColor_ : inactiveColor_;
  const uint32_t stateColor = color_;
  if (background) {
    const GuiPoint a = GetAbsolutePosition();
    FillRect({a.x, a.y, GetWidth(), GetHeight()}, color_);
    color_ = saved;
  }
  const bool highlighted = (state_ & (kWindowPointerOver | kWindowFocused | kWindowSelected)) != 0;
  // A highlighted button without an active image falls back to the inactive one. There is no
  // fallback the other way: with only an active image, a button at rest shows none.
  GuiResource* image = highlighted && active_ ? active_ : inactive_;
  if (image) DrawResourceInWindow(image, nullptr, !background, this);
  // A filled button's title keeps the window's own colour: in the state
  // colour it would vanish into the fill.
  const uint32_t titleColor = background ? saved : stateColor;
  if (font_) DrawResourceInWindow(font_, &titleColor, true, this);
  color_ = saved;
  Window::Draw(layer);
}

int Button::Activate() { return PostButtonActivation(*this); }

// With the call-parent flag set but no parent, the event still goes to the window as onAction.
// Without a manager nothing is posted; the result is 0 either way.
int PostButtonActivation(Window& window) {
  WindowManager* manager = WindowManager::Current();
  if (!manager) return 0;
  if (window.HasStyleFlag(kStyleCallParentOnAction) && window.Parent()) {
    manager->PostEvent(manager->NewEvent(kGuiChildAction, &window), window.Parent(), nullptr);
  } else {
    GuiEvent* event = manager->NewEvent(kGuiScriptEvent);
    event->text = "onAction";
    manager->PostEvent(event, &window, nullptr);
  }
  return 0;
}

bool Button::Clone(lua_State* L) {
  auto* copy = new Button();
  copy->InitFromScript(L);
  // The resources are shared, not duplicated. The two state colours are not carried over here.
  copy->font_ = font_;
  copy->active_ = active_;
  copy->inactive_ = inactive_;
  copy->SetSize(GetWidth(), GetHeight());
  PushScriptObject(L, copy);
  return true;
}

namespace {

// Can give null, which the callers take as no button: setters then change nothing and getters
// return nil.
Button* Self(lua_State* L) {
  return static_cast<Button*>(ClassBind::CheckObjectOrDead(L, 1, ScriptClassDescriptor<Button>()));
}

// A table {r, g, b, a} of integers 0 to 255 (fractions cut toward zero).
void SetFromTable(lua_State* L, uint32_t* color) {
  if (!color || !lua_istable(L, 2)) return;
  uint32_t c[4];
  for (int i = 0; i < 4; ++i) {
    lua_rawgeti(L, 2, i + 1);
    c[i] = uint32_t(std::clamp(ScriptNumberToInt(L, -1), 0, 255));
    lua_pop(L, 1);
  }
  *color = c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2];
}

// Hands out the address of the button's own field, not a copy, so it follows later changes and
// must not be used after the button is gone.
void PushColorWord(lua_State* L, uint32_t* color) {
  if (color) lua_pushlightuserdata(L, color);
  else lua_pushnil(L);
}

int SetActiveColor(lua_State* L) {
  Button* b = Self(L);
  SetFromTable(L, b ? b->ActiveColor() : nullptr);
  return 0;
}

int SetInactiveColor(lua_State* L) {
  Button* b = Self(L);
  SetFromTable(L, b ? b->InactiveColor() : nullptr);
  return 0;
}

int GetActiveColor(lua_State* L) {
  Button* b = Self(L);
  PushColorWord(L, b ? b->ActiveColor() : nullptr);
  return 1;
}

int GetInactiveColor(lua_State* L) {
  Button* b = Self(L);
  PushColorWord(L, b ? b->InactiveColor() : nullptr);
  return 1;
}

// The list is passed on as a bare pointer without a count, so kScriptListEnd has to stay last.
ScriptRegistration g_buttonMethods[] = {
    {"SetActiveColor", SetActiveColor, 0},     {"GetActiveColor", GetActiveColor, 0},
    {"SetInactiveColor", SetInactiveColor, 0}, {"GetInactiveColor", GetInactiveColor, 0},
    kScriptListEnd,
};

}  // namespace

ScriptRegistration* ButtonMethods() { return g_buttonMethods; }

}  // namespace vv
