#pragma once

#include <array>
#include <cstddef>

#include "script/Lua.h"
#include "script/ScriptState.h"

namespace vv {

// Raw reads only: a data file's metatables never run and a value of the
// wrong type reads as nil or 0, so reading cannot raise a script error.
// Each push returns the pushed slot; callers drop what they pushed.
struct RawTableReader {
  lua_State* L;

  int Global(const char* name) const {
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    return lua_gettop(L);
  }
  int Field(int table, const char* name) const {
    if (lua_istable(L, table)) {
      lua_pushstring(L, name);
      lua_rawget(L, table);
    } else {
      lua_pushnil(L);
    }
    return lua_gettop(L);
  }
  int Index(int table, int i) const {
    if (lua_istable(L, table))
      lua_rawgeti(L, table, i);
    else
      lua_pushnil(L);
    return lua_gettop(L);
  }
  bool IsTable(int slot) const { return lua_istable(L, slot); }
  size_t Length(int slot) const { return lua_istable(L, slot) ? lua_objlen(L, slot) : 0; }
  // A number field (0 when missing or not a number), the stack as it was.
  float Number(int table, const char* name) const {
    const int slot = Field(table, name);
    const float v = lua_type(L, slot) == LUA_TNUMBER ? float(lua_tonumber(L, slot)) : 0.0f;
    lua_settop(L, slot - 1);
    return v;
  }
  int Int(int table, const char* name) const {
    const int slot = Field(table, name);
    const int v = lua_type(L, slot) == LUA_TNUMBER ? ScriptNumberToInt(lua_tonumber(L, slot)) : 0;
    lua_settop(L, slot - 1);
    return v;
  }
  // Elements 1..N of the array at the slot; missing ones read as 0.
  template <size_t N>
  std::array<float, N> Floats(int slot) const {
    std::array<float, N> out{};
    for (size_t i = 0; i < N; ++i) {
      const int e = Index(slot, int(i) + 1);
      out[i] = lua_type(L, e) == LUA_TNUMBER ? float(lua_tonumber(L, e)) : 0.0f;
      lua_settop(L, e - 1);
    }
    return out;
  }
  template <size_t N>
  std::array<float, N> Floats(int table, const char* name) const {
    const int slot = Field(table, name);
    const std::array<float, N> out = Floats<N>(slot);
    lua_settop(L, slot - 1);
    return out;
  }
};

}  // namespace vv
