// The script methods of every window. Each first takes the window; on the
// object of a removed window it does nothing and returns nothing.

#include <cmath>
#include <cstring>
#include <string>

#include "app/PhraseTable.h"
#include "script/ScriptNumber.h"
#include "script/ScriptValue.h"
#include "script/ScriptWideString.h"
#include "ui/GuiEvent.h"
#include "ui/GuiResource.h"
#include "ui/WindowClass.h"
#include "ui/WindowManager.h"
#include "ui/WmScript.h"

namespace vv {

namespace {

// A script number as a float; 0 for another value or one not finite.
float Number(lua_State* L, int index) {
  // The exact type is tested, so a numeric string such as "12" gives 0 instead of being converted.
  const float value = lua_type(L, index) == LUA_TNUMBER ? float(lua_tonumber(L, index)) : 0.0f;
  // The test follows the narrowing, so a number too large for a float, which turns infinite, also
  // gives 0.
  return std::isfinite(value) ? value : 0.0f;
}

// A colour component scaled to a byte and kept in range.
uint32_t ComponentByte(float value, bool fraction) {
  // With fraction, 0.5 becomes 127.5 and rounds to 128; without it, 300 ends as 255 and -5 as 0.
  // The limits are applied while the value is still a float, because converting a negative or too
  // large float to an unsigned integer is undefined.
  const float scaled = fraction ? std::round(value * 255.0f) : std::round(value);
  return uint32_t(std::fmin(std::fmax(scaled, 0.0f), 255.0f));
}

// Element i of the table at index as a number.
float Element(lua_State* L, int table, int i) {
  // The raw read runs no metamethod, and the pop below leaves the stack as it was, so calls can
  // follow one another with the same table index. An absent element is nil and reads as 0.
  lua_rawgeti(L, table, i);
  const float value = Number(L, -1);
  lua_pop(L, 1);
  return value;
}

// The colour word of {r, g, b, a} at index, components 0 to 255.
uint32_t ColourOfTable(lua_State* L, int table) {
  uint32_t c[4];
  for (int i = 0; i < 4; ++i) c[i] = ComponentByte(Element(L, table, i + 1), false);
  // Alpha goes in the top byte, then red, green and blue: {255, 128, 0, 64} gives 0x40FF8000.
  return c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2];
}

// Show, hide and focus requests go out as events through the manager instead of changing the
// window here. Without a current manager the request is dropped.
void PostTo(Window* window, int kind) {
  WindowManager* manager = WindowManager::Current();
  if (manager) manager->PostEvent(manager->NewEvent(kind), window, nullptr);
}

// A style flag set by a non-zero number and cleared by zero.
void SetStyleBit(Window* w, lua_State* L, uint32_t bit) {
  if (ScriptNumberToInt(L, 2) != 0) w->SetStyleFlags(bit);
  else w->ClearStyleFlags(bit);
}

// A native callback and its user word, both light userdata.
WindowCallback CallbackArgument(lua_State* L, int index) {
  // lua_touserdata gives null for a value that is no userdata, so passing nil hands the window a
  // null callback.
  void* pointer = lua_touserdata(L, index);
  WindowCallback function = nullptr;
  static_assert(sizeof(function) == sizeof(pointer));
  // The bytes are copied because C++ does not guarantee a cast from an object pointer to a
  // function pointer; the assertion above stops the build where the two differ in size.
  std::memcpy(&function, &pointer, sizeof(function));
  return function;
}

// For an optional window argument: nil or a left-out argument gives null without going through
// CheckWindow, and the caller decides what null means.
Window* Other(lua_State* L, int index) { return lua_isnoneornil(L, index) ? nullptr : CheckWindow(L, index); }

int Type(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  if (!w) return 0;
  lua_pushnumber(L, w->Kind());
  return 1;
}

// The last argument decides the scale: anything true in the script sense
// (a number, a table, true) means fractions 0 to 1.
int SetColor(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  if (!w) return 0;
  const int top = lua_gettop(L);
  // With four separate components and nothing after them, the last argument is alpha itself, so
  // fractions are assumed: (1, 0.5, 0, 1) gives 0xFFFF8000. Byte components need a false after
  // them: (255, 128, 0, 255, false) gives the same word.
  const bool fraction = top >= 2 && lua_toboolean(L, top);
  float c[4] = {};
  if (lua_istable(L, 2))
    for (int i = 0; i < 4; ++i) c[i] = Element(L, 2, i + 1);
  else
    for (int i = 0; i < 4; ++i) c[i] = Number(L, 2 + i);
  uint32_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = ComponentByte(c[i], fraction);
  w->SetColor(b[3] << 24 | b[0] << 16 | b[1] << 8 | b[2]);
  return 0;
}

int GetColor(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  if (!w) {
    lua_pushnil(L);
    return 1;
  }
  // A true second argument asks for a table of fractions. Otherwise the script gets a pointer to
  // the colour word, which plain Lua can only pass on to native code.
  if (!lua_toboolean(L, 2)) {
    lua_pushlightuserdata(L, const_cast<uint32_t*>(w->ColorWord()));
    return 1;
  }
  const uint32_t c = w->Color();
  // The shifts take red, green, blue and alpha out of the word in table order, so 0xFF804020 gives
  // about {0.502, 0.251, 0.125, 1}.
  const int shifts[4] = {16, 8, 0, 24};
  lua_createtable(L, 4, 0);
  for (int i = 0; i < 4; ++i) {
    lua_pushnumber(L, lua_Number((c >> shifts[i]) & 0xFF) / 255.0);
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

int SetAlpha(lua_State* L) {
  if (Window* w = CheckWindow(L, 1)) w->SetAlpha(Number(L, 2));
  return 0;
}

int GetAlpha(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  if (!w) return 0;
  lua_pushnumber(L, w->GetAlpha());
  return 1;
}

int SetFocus(lua_State* L) {
  if (Window* w = CheckWindow(L, 1)) PostTo(w, kGuiFocus);
  return 0;
}

int GetFocus(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  // A removed window gives false here, not an empty result.
  lua_pushboolean(L, w && w->IsFocused());
  return 1;
}

int SetTitle(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  if (!w) return 0;
  const PhraseTable* phrases = PhraseTable::Instance();
  // The exact type decides: the number 12 selects phrase 12, while the string "12" is itself the
  // title. A table or a boolean leaves the title alone.
  if (lua_isnoneornil(L, 2) || lua_type(L, 2) == LUA_TNUMBER) {
    // Without an argument phrase 65535 is asked for. A negative number never reaches the phrase
    // table; the next line turns it into kNoText.
    const int number = lua_isnoneornil(L, 2) ? 65535 : ScriptNumberToInt(L, 2, -1);
    w->SetTitle(phrases && number >= 0 ? phrases->Get(number) : PhraseTable::kNoText);
  } else if (lua_type(L, 2) == LUA_TSTRING) {
    w->SetTitle(ReadScriptWString(L, 2));
  }
  return 0;
}

int GetTitle(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  if (!w) return 0;
  PushScriptWString(L, w->Title().c_str());
  return 1;
}

int SetTitleCentering(lua_State* L) {
  if (Window* w = CheckWindow(L, 1)) w->SetProperty(kPropertyTitleCentering, ScriptNumberToInt(L, 2));
  return 0;
}

std::string Text(lua_State* L, int index) {
  // The type test must come before lua_tostring, which would convert a number in place and return
  // null for a table, and a std::string must not be built from null.
  return lua_type(L, index) == LUA_TSTRING ? std::string(lua_tostring(L, index)) : std::string();
}

int SetToolTip(lua_State* L) {
  if (Window* w = CheckWindow(L, 1)) w->SetToolTip(Text(L, 2));
  return 0;
}

int SetMouseOverText(lua_State* L) {
  if (Window* w = CheckWindow(L, 1)) {
    w->SetMouseOverText(Text(L, 2));
    // The flag is set whatever the argument was, even when it was no string and the text is empty.
    w->SetStyleFlags(kStyleMouseOverText);
  }
  return 0;
}

int IsSelected(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  if (!w) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushboolean(L, (w->State() & kWindowSelected) != 0);
  return 1;
}

int SetSelected(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  Window* child = Other(L, 2);
  // A nil or missing child is passed on as null, whereas AddChild and RemoveChild skip the call.
  if (w) w->SetSelectedChild(child);
  return 0;
}

int GetSelected(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  // Without a selected child the script gets no result at all, not a nil.
  if (!w || !w->SelectedChild()) return 0;
  PushScriptObject(L, w->SelectedChild());
  return 1;
}

int CallParentOnAction(lua_State* L) {
  if (Window* w = CheckWindow(L, 1)) {
    if (ScriptValue(L, 2).ToBool()) w->SetStyleFlags(kStyleCallParentOnAction);
    else w->ClearStyleFlags(kStyleCallParentOnAction);
  }
  return 0;
}

int AttachResource(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  GuiResource* resource = ScriptResource(L, 2);
  if (!w) return 0;
  // ScriptResource has already looked the pointer up in the manager's list, so an unknown one is
  // null here and skipped.
  if (resource && WindowManager::Current()) WindowManager::Current()->AttachResourceToWindow(w, resource);
  // The window's own object is returned even when nothing was attached, so calls can be chained.
  lua_pushvalue(L, 1);
  return 1;
}

int FreeResource(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  GuiResource* resource = ScriptResource(L, 2);
  if (w && resource) w->DetachResource(resource);
  return 0;
}

int GetPosition(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  if (!w) return 0;
  const GuiPoint p = w->GetPosition();
  lua_pushnumber(L, p.x);
  lua_pushnumber(L, p.y);
  return 2;
}

int SetPosition(lua_State* L) {
  if (Window* w = CheckWindow(L, 1)) w->SetPosition(Number(L, 2), Number(L, 3));
  return 0;
}

int GetSize(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  if (!w) return 0;
  const GuiPoint s = w->GetSize();
  lua_pushnumber(L, s.x);
  lua_pushnumber(L, s.y);
  return 2;
}

int SetSize(lua_State* L) {
  // A missing width or height counts as 0 and does not keep the present one, so a script must pass
  // both. SetPosition treats its coordinates the same way.
  if (Window* w = CheckWindow(L, 1)) w->SetSize(Number(L, 2), Number(L, 3));
  return 0;
}

int ShowWindow(lua_State* L) {
  if (Window* w = CheckWindow(L, 1)) PostTo(w, kGuiShow);
  return 0;
}

int HideWindow(lua_State* L) {
  if (Window* w = CheckWindow(L, 1)) PostTo(w, kGuiHide);
  return 0;
}

int IsVisible(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  if (!w) return 0;
  lua_pushboolean(L, w->IsVisible());
  return 1;
}

int ShowBorders(lua_State* L) {
  if (Window* w = CheckWindow(L, 1)) SetStyleBit(w, L, kStyleShowBorders);
  return 0;
}

int SetWindowStyle(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  WindowManager* manager = WindowManager::Current();
  if (!w) return 0;
  // Anything but a string, or a call without a manager, takes the window's own choice of style
  // away by setting null.
  if (lua_type(L, 2) == LUA_TSTRING && manager) w->SetWindowStyle(manager->FindWindowStyle(lua_tostring(L, 2)));
  else w->SetWindowStyle(nullptr);
  return 0;
}

int AddChild(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  Window* child = Other(L, 2);
  // A window is kept from becoming its own child, which would make a loop in the tree.
  if (w && child && child != w) w->AddChild(child);
  return 0;
}

int RemoveChild(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  Window* child = Other(L, 2);
  if (w && child) w->RemoveChild(child);
  return 0;
}

int GetParent(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  if (!w || !w->Parent()) {
    lua_pushnil(L);
    return 1;
  }
  PushScriptObject(L, w->Parent());
  return 1;
}

int SetMouseOverCallback(lua_State* L) {
  if (Window* w = CheckWindow(L, 1)) w->SetMouseOverCallback(CallbackArgument(L, 2), lua_touserdata(L, 3));
  return 0;
}

int SetDrawCallback(lua_State* L) {
  if (Window* w = CheckWindow(L, 1)) w->SetDrawCallback(CallbackArgument(L, 2), lua_touserdata(L, 3));
  return 0;
}

int SetDrawBackgroundColor(lua_State* L) {
  if (Window* w = CheckWindow(L, 1)) SetStyleBit(w, L, kStyleDrawBackgroundColor);
  return 0;
}

int SetSound(lua_State* L) {
  if (Window* w = CheckWindow(L, 1)) SetStyleBit(w, L, kStyleSound);
  return 0;
}

int SetLayer(lua_State* L) {
  if (Window* w = CheckWindow(L, 1)) w->SetProperty(kPropertyLayer, ScriptNumberToInt(L, 2));
  return 0;
}

// A class's Clone leaves the copy's script object on the stack.
int Clone(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  // The height is kept because the copy's object is expected just above it, at top + 1. A Clone
  // that reports success but pushes nothing is treated as a failure.
  const int top = lua_gettop(L);
  if (!w || !w->Clone(L) || lua_gettop(L) <= top) {
    // Drops whatever a failed Clone left behind, so that the nil is the result.
    lua_settop(L, top);
    lua_pushnil(L);
    return 1;
  }
  // Values pushed above the copy's object are cut off; the object must be on top both for the
  // checks below and as the single result.
  lua_settop(L, top + 1);
  if (Window* copy = lua_type(L, -1) == LUA_TUSERDATA ? CheckWindow(L, -1) : nullptr) {
    // SetStyleFlags is used to add bits, so the copy's own flags go first. A copy with 0x2 and an
    // original with 0x5 would otherwise end with 0x7.
    copy->ClearStyleFlags(~0u);
    copy->SetStyleFlags(w->Style());
    copy->SetProperty(kPropertyLayer, w->Layer());
    copy->SetProperty(kPropertyTitleCentering, w->TitleCentering());
    // A parent the copy already has is kept. Otherwise it joins the original's parent, unless that
    // parent is the copy itself.
    if (!copy->Parent() && w->Parent() && w->Parent() != copy) w->Parent()->AddChild(copy);
  }
  return 1;
}

int GetHandle(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  if (!w) return 0;
  // The handle goes out as decimal text, which keeps its digits whatever the precision of
  // lua_Number; wm.GetWindowByHandle parses such text back.
  lua_pushstring(L, std::to_string(w->Handle()).c_str());
  return 1;
}

int SetVertexColors(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  if (!w || !lua_istable(L, 2)) return 0;
  uint32_t c[4];
  for (int i = 0; i < 4; ++i) {
    lua_rawgeti(L, 2, i + 1);
    // An entry that is no table gives the word 0, which has alpha 0 as well as no colour.
    c[i] = lua_istable(L, -1) ? ColourOfTable(L, lua_gettop(L)) : 0;
    lua_pop(L, 1);
  }
  w->SetVertexColors(c[0], c[1], c[2], c[3]);
  return 0;
}

int SetVertexColorAlphas(lua_State* L) {
  Window* w = CheckWindow(L, 1);
  if (!w || !lua_istable(L, 2)) return 0;
  // The values are passed on as plain floats, neither scaled to bytes nor clamped here.
  w->SetVertexColorAlphas(Element(L, 2, 1), Element(L, 2, 2), Element(L, 2, 3), Element(L, 2, 4));
  return 0;
}

// SetText and SetTitle share one function. New entries belong before kScriptListEnd, which closes
// the list.
ScriptRegistration g_windowMethods[] = {
    {"Type", Type, 0},
    {"SetColor", SetColor, 0},
    {"GetColor", GetColor, 0},
    {"SetAlpha", SetAlpha, 0},
    {"GetAlpha", GetAlpha, 0},
    {"SetFocus", SetFocus, 0},
    {"GetFocus", GetFocus, 0},
    {"SetTitle", SetTitle, 0},
    {"SetText", SetTitle, 0},
    {"SetTitle", SetTitle, 0},
    {"GetTitle", GetTitle, 0},
    {"SetTitleCentering", SetTitleCentering, 0},
    {"SetToolTip", SetToolTip, 0},
    {"SetMouseOverText", SetMouseOverText, 0},
    {"IsSelected", IsSelected, 0},
    {"SetSelected", SetSelected, 0},
    {"GetSelected", GetSelected, 0},
    {"CallParentOnAction", CallParentOnAction, 0},
    {"AttachResource", AttachResource, 0},
    {"FreeResource", FreeResource, 0},
    {"GetPosition", GetPosition, 0},
    {"SetPosition", SetPosition, 0},
    {"GetSize", GetSize, 0},
    {"SetSize", SetSize, 0},
    {"ShowWindow", ShowWindow, 0},
    {"HideWindow", HideWindow, 0},
    {"IsVisible", IsVisible, 0},
    {"ShowBorders", ShowBorders, 0},
    {"SetWindowStyle", SetWindowStyle, 0},
    {"AddChild", AddChild, 0},
    {"RemoveChild", RemoveChild, 0},
    {"GetParent", GetParent, 0},
    {"SetMouseOverCallback", SetMouseOverCallback, 0},
    {"SetDrawCallback", SetDrawCallback, 0},
    {"SetDrawBackgroundColor", SetDrawBackgroundColor, 0},
    {"SetSound", SetSound, 0},
    {"SetLayer", SetLayer, 0},
    {"Clone", Clone, 0},
    {"GetHandle", GetHandle, 0},
    {"SetVertexColors", SetVertexColors, 0},
    {"SetVertexColorAlphas", SetVertexColorAlphas, 0},
    kScriptListEnd,
};

}  // namespace

// Hands out the static list itself, not a copy, so a change made through the pointer reaches every
// user of the list.
ScriptRegistration* WindowMethods() { return g_windowMethods; }

// Null stands for the object of a removed window, which is why callers test the result before
// using it.
Window* CheckWindow(lua_State* L, int index) {
  return static_cast<Window*>(ClassBind::CheckObjectOrDead(L, index, ScriptClassDescriptor<Window>()));
}

void RegisterWindowBase(lua_State* L) {
  ScriptClassOptions options;
  // Scripts may keep fields of their own on a window object, and collecting that object is not to
  // delete the window, whose removal goes through the manager.
  options.objectVariables = true;
  options.deleteOnCollect = false;
  RegisterScriptClass<Window>(L, "Window", {WindowMethods()}, options);
}

}  // namespace vv
