#pragma once

// Runs fuzz bytes as a Lua data file in a fresh state, the way the data
// readers' fuzz targets need it: with a budget, so that a chunk that loops
// or fills memory just fails, and without the functions that reach other
// files (a missing one is fatal). The stack is left empty.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "script/ScriptBudget.h"
#include "script/ScriptHeap.h"
#include "script/ScriptState.h"

namespace vv::fuzz {

inline void RunDataChunk(ScriptState& state, const uint8_t* data, size_t size, const char* name) {
  static const bool heap = [] {
    GetScriptHeap().SetLocked(false);
    return true;
  }();
  (void)heap;
  lua_State* L = state.State();
  for (const char* global : {"dofile", "loadfile", "require"}) {
    lua_pushnil(L);
    lua_setglobal(L, global);
  }
  ScriptBudgetScope budget(L, {100000, 1 << 20});
  if (luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, name) == 0) lua_pcall(L, 0, 0, 0);
  lua_settop(L, 0);
}

// A data file's text as the one seed of an empty corpus folder, so that
// mutation starts from a file the loader reads through.
inline void WriteSeedText(const std::string& corpus, const std::string& seed) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(corpus, ec) || !fs::is_empty(corpus, ec)) return;
  std::ofstream(corpus + "/seed", std::ios::binary).write(seed.data(), std::streamsize(seed.size()));
}

}  // namespace vv::fuzz
