/*
 * Installs null-ended lists of native functions as fields of a Lua table, either the one already
 * on the stack or a named global.
 */
#include "script/ScriptRegistration.h"

namespace vv {

void SetScriptFunctions(lua_State* L, const ScriptRegistration* list) {
  for (; list->name && list->function; ++list) {
    lua_pushcfunction(L, list->function);
    lua_setfield(L, -2, list->name);
  }
}

void RegisterScriptFunctions(lua_State* L, const char* table, const ScriptRegistration* list) {
  lua_getglobal(L, table);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    // lua_setglobal pops its value, so a copy is stored and the table stays.
    lua_pushvalue(L, -1);
    lua_setglobal(L, table);
  }
  SetScriptFunctions(L, list);
}

}  // namespace vv
