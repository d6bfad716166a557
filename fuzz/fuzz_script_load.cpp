// Compiles arbitrary text with the game's Lua dialect (the '#' comment
// lexer, float numbers). Syntax errors are expected; crashes are not. The
// chunk is compiled, never run.
#include <cstddef>
#include <cstdint>

#include "script/ScriptHeap.h"
#include "script/ScriptState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vv::ScriptState* state = [] {
    vv::GetScriptHeap().SetLocked(false);
    return new vv::ScriptState("fuzz");
  }();
  lua_State* L = state->State();
  luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, "fuzz");
  lua_settop(L, 0);
  lua_gc(L, LUA_GCSTEP, 30);
  return 0;
}
