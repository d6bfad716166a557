#pragma once

// Runs fuzz bytes as a Lua data file in a fresh state, the way the data
// readers' fuzz targets need it: with a budget, so that a chunk that loops
// or fills memory just fails, and without the functions that reach other
// files (a missing one is fatal). The stack is left empty.

#include <cstddef>
#include <cstdint>

#include "script/ScriptBudget.h"
#include "script/ScriptHeap.h"
#include "script/ScriptState.h"

namespace vv::fuzz {

// Without a script host nothing clears the script heap's lock flag; a fuzz
// target runs on one thread, as the game's scripts do.
inline void UnlockScriptHeap() {
  static const bool heap = [] {
    GetScriptHeap().SetLocked(false);
    return true;
  }();
  (void)heap;
}

inline void RunDataChunk(ScriptState& state, const uint8_t* data, size_t size, const char* name) {
  UnlockScriptHeap();
  lua_State* L = state.State();
  for (const char* global : {"dofile", "loadfile", "require"}) {
    lua_pushnil(L);
    lua_setglobal(L, global);
  }
  ScriptBudgetScope budget(L, {100000, 1 << 20});
  if (luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, name) == 0) lua_pcall(L, 0, 0, 0);
  lua_settop(L, 0);
}

}  // namespace vv::fuzz
