#pragma once

#include <cstdint>

#include "script/Lua.h"

namespace vv {

// One entry of a list of native functions given to scripts. The hash is 0
// in the program's lists; the class binding fills it in on first lookup. A
// list ends with an entry whose name or function is null.
struct ScriptRegistration {
  const char* name;
  lua_CFunction function;
  uint32_t hash;
};

// Sets each listed function as a field of the table on top of the stack.
void SetScriptFunctions(lua_State* L, const ScriptRegistration* list);

// Sets each listed function as a field of the global table `table`,
// creating it when absent, and leaves that table on the stack.
void RegisterScriptFunctions(lua_State* L, const char* table, const ScriptRegistration* list);

}  // namespace vv
