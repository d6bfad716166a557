#pragma once

// Fuzzing data scripts: one long-lived script state, and arbitrary text run
// in it under an instruction budget with its errors caught.

#include <cstddef>
#include <cstdint>

#include "script/ScriptHeap.h"
#include "script/ScriptState.h"

namespace vv::fuzz {

inline lua_State* ScriptStateForFuzzing() {
  static ScriptState* state = [] {
    GetScriptHeap().SetLocked(false);
    auto* s = new ScriptState("fuzz");
    s->OpenLibraries();
    return s;
  }();
  return state->State();
}

// Clears a global left by an earlier input, without running whatever
// metatable that input gave the globals.
inline void ClearGlobal(lua_State* L, const char* name) {
  lua_pushstring(L, name);
  lua_pushnil(L);
  lua_rawset(L, LUA_GLOBALSINDEX);
}

// Compiles and runs the text; a script error or a run past the budget just
// stops it. The stack is left empty.
inline void RunWithBudget(lua_State* L, const uint8_t* data, size_t size, const char* name) {
  static constexpr auto budget = [](lua_State* state, lua_Debug*) { luaL_error(state, "budget"); };
  if (luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, name) == 0) {
    lua_sethook(L, budget, LUA_MASKCOUNT, 100000);
    lua_pcall(L, 0, 0, 0);
    lua_sethook(L, nullptr, 0, 0);
  }
  lua_settop(L, 0);
}

}  // namespace vv::fuzz
