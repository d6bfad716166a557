// A window's creation table: the properties every window class takes, and
// the registration that follows them.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/PhraseTable.h"
#include "core/SafeFloat.h"
#include "script/ScriptNumber.h"
#include "script/ScriptWideString.h"
#include "ui/Window.h"
#include "ui/WindowManager.h"

namespace vv {

namespace {

// A number a script gave, or `fallback` for another value and for a number
// that is not finite.
float ScriptFloat(lua_State* L, int index, float fallback) {
  if (lua_type(L, index) != LUA_TNUMBER) return fallback;
  const float value = float(lua_tonumber(L, index));
  return std::isfinite(value) ? value : fallback;
}

bool NonZero(lua_State* L, int index) { return ScriptNumberToInt(L, index) != 0; }

// Element i (1-based, raw) of the table at index as a float, 0 when absent.
float Element(lua_State* L, int table, int i) {
  lua_rawgeti(L, table, i);
  const float value = ScriptFloat(L, -1, 0.0f);
  lua_pop(L, 1);
  return value;
}

// The phrase of a number; "NO_TEXT" when out of range or without phrases.
std::u16string Phrase(lua_State* L, int index) {
  const int number = ScriptNumberToInt(L, index, -1);
  const PhraseTable* phrases = PhraseTable::Instance();
  if (!phrases || number < 0) return PhraseTable::kNoText;
  return phrases->Get(number);
}

}  // namespace

void Window::InitFromScript(lua_State* L) {
  const int table = lua_gettop(L);
  if (table > 0 && lua_istable(L, table)) {
    lua_pushnil(L);
    while (lua_next(L, table)) {
      // Only a string key is read as text: converting a number key in place
      // would break the traversal.
      const bool named = lua_type(L, -2) == LUA_TSTRING;
      SetScriptProperty(L, named ? lua_tostring(L, -2) : nullptr, lua_gettop(L));
      lua_pop(L, 1);
    }
  }
  Register();
}

bool Window::SetScriptProperty(lua_State* L, const char* key, int value) {
  if (!key) return false;
  auto is = [key](const char* name) { return std::strcmp(key, name) == 0; };
  if (is("Name")) {
    const char* name = lua_type(L, value) == LUA_TSTRING ? lua_tostring(L, value) : "";
    SetName(name);
    return true;
  }
  if (is("Title")) {
    if (lua_type(L, value) == LUA_TNUMBER) SetTitle(Phrase(L, value));
    else if (lua_type(L, value) == LUA_TSTRING) SetTitle(ReadScriptWString(L, value));
    return true;
  }
  if (is("Color")) {
    // Applied, yet reported as not taken, so that a widget that knows the
    // key too still sees it.
    if (lua_istable(L, value)) {
      uint32_t c[4];
      for (int i = 0; i < 4; ++i) {
        lua_rawgeti(L, value, i + 1);
        c[i] = uint32_t(std::clamp(ScriptNumberToInt(L, -1), 0, 255));
        lua_pop(L, 1);
      }
      SetColor(c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2]);
    }
    return false;
  }
  if (is("FontScale")) {
    fontScale_ = ScriptFloat(L, value, fontScale_);
    return true;
  }
  if (is("TextLineAdjust")) {
    textLineAdjust_ = ScriptFloat(L, value, textLineAdjust_);
    return true;
  }
  if (is("TitleCentering")) {
    SetProperty(kPropertyTitleCentering, ScriptNumberToInt(L, value));
    return true;
  }
  if (is("Position") || is("Size")) {
    if (!lua_istable(L, value)) return false;
    const float a = Element(L, value, 1), b = Element(L, value, 2);
    if (is("Position")) SetPosition(a, b);
    else SetSize(a, b);
    return true;
  }
  struct Flag {
    const char* key;
    uint32_t bit;
  };
  // A zero value leaves the flag as it was: properties never clear flags.
  static const Flag kFlags[] = {{"ShowBorders", kStyleShowBorders},
                                {"WordWrap", kStyleWordWrap},
                                {"DrawBackgroundColor", kStyleDrawBackgroundColor},
                                {"IgnoreGlobalAlpha", kStyleIgnoreGlobalAlpha}};
  for (const Flag& flag : kFlags) {
    if (!is(flag.key)) continue;
    if (NonZero(L, value)) SetStyleFlags(flag.bit);
    return true;
  }
  if (is("UseVertexColors")) {
    SetStyleFlags(kStyleUseVertexColors);
    return true;
  }
  if (is("Parent")) {
    WindowManager* manager = WindowManager::Current();
    Window* parent = nullptr;
    if (manager && lua_type(L, value) == LUA_TSTRING) {
      const char* name = lua_tostring(L, value);
      if (name[0]) parent = manager->FindWindowByName(name);
    } else if (manager) {
      parent = manager->FindWindowByScriptObject(L, value);
    }
    parent_ = parent;
    return true;
  }
  if (is("Layer")) {
    SetProperty(kPropertyLayer, ScriptNumberToInt(L, value));
    return true;
  }
  if (is("Alpha")) {
    SetAlpha(ScriptFloat(L, value, GetAlpha()));
    return true;
  }
  return false;
}

}  // namespace vv
