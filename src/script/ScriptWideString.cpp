#include "script/ScriptWideString.h"

#include "script/ScriptRegistration.h"

namespace vv {

namespace {

// Bytes 2i and 2i + 1 of the string hold unit i.
char16_t UnitAt(const char* bytes, size_t i) {
  return char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
}

void AddUnit(luaL_Buffer* b, char16_t unit) {
  luaL_addchar(b, char(unit & 0xFF));
  luaL_addchar(b, char(unit >> 8));
}

// Copies the units of the wide string at index, up to its zero unit.
void AddWString(luaL_Buffer* b, lua_State* L, int index) {
  const char* bytes = lua_tostring(L, index);
  size_t count = ScriptWStringLength(L, index);
  for (size_t i = 0; i < count; ++i) AddUnit(b, UnitAt(bytes, i));
}

// ConvertToWString(s): each byte of a string's or number's text becomes one
// unit, with no code-page conversion; anything else gives "NIL STRING".
int ConvertToWString(lua_State* L) {
  size_t len = 0;
  const char* text = "NIL STRING";
  if (lua_isstring(L, 1))
    text = lua_tolstring(L, 1, &len);
  else
    len = 10;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (size_t i = 0; i < len; ++i) AddUnit(&b, char16_t(uint8_t(text[i])));
  AddUnit(&b, 0);
  luaL_pushresult(&b);
  return 1;
}

// ConvertFromWString(w): the low byte of each unit up to the zero unit.
int ConvertFromWString(lua_State* L) {
  luaL_checkstring(L, 1);
  const char* bytes = lua_tostring(L, 1);
  size_t count = ScriptWStringLength(L, 1);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (size_t i = 0; i < count; ++i) luaL_addchar(&b, char(UnitAt(bytes, i) & 0xFF));
  luaL_pushresult(&b);
  return 1;
}

// AppendWStrings(a, b): a followed by b.
int AppendWStrings(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  AddWString(&b, L, 1);
  AddWString(&b, L, 2);
  AddUnit(&b, 0);
  luaL_pushresult(&b);
  return 1;
}

const ScriptRegistration kWideStringFunctions[] = {
    {"ConvertToWString", ConvertToWString, 0},
    {"ConvertFromWString", ConvertFromWString, 0},
    {"AppendWStrings", AppendWStrings, 0},
    {nullptr, nullptr, 0},
};

}  // namespace

size_t ScriptWStringLength(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TSTRING) return 0;
  size_t len = 0;
  const char* bytes = lua_tolstring(L, index, &len);
  size_t count = 0;
  while (count < len / 2 && UnitAt(bytes, count) != 0) ++count;
  return count;
}

std::u16string ReadScriptWString(lua_State* L, int index) {
  size_t count = ScriptWStringLength(L, index);
  const char* bytes = count ? lua_tostring(L, index) : nullptr;
  std::u16string text(count, u'\0');
  for (size_t i = 0; i < count; ++i) text[i] = UnitAt(bytes, i);
  return text;
}

void PushScriptWString(lua_State* L, const char16_t* units, size_t count) {
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (size_t i = 0; i < count; ++i) AddUnit(&b, units[i]);
  AddUnit(&b, 0);
  luaL_pushresult(&b);
}

void PushScriptWString(lua_State* L, const char16_t* text) {
  size_t count = 0;
  while (text[count]) ++count;
  PushScriptWString(L, text, count);
}

void RegisterWideStringFunctions(lua_State* L) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  SetScriptFunctions(L, kWideStringFunctions);
  lua_pop(L, 1);
}

}  // namespace vv
