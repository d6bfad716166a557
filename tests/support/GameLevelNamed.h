#pragma once

// The number of the game's level of that name in the level list a script
// state holds ("Levels"), 0 when it has none.

#include <string>

#include "script/Lua.h"

namespace vv::test {

inline int32_t GameLevelNamed(lua_State* L, const char* name) {
  int32_t found = 0;
  lua_getglobal(L, "Levels");
  for (int i = 1; lua_istable(L, -1) && i <= int(lua_objlen(L, -1)) && !found; ++i) {
    lua_rawgeti(L, -1, i);
    lua_getfield(L, -1, "Name");
    if (lua_isstring(L, -1) && std::string(lua_tostring(L, -1)) == name) found = i;
    lua_pop(L, 2);
  }
  lua_pop(L, 1);
  return found;
}

}  // namespace vv::test
