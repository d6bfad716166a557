/*
 * Stores Lua values in one registry table under object addresses, leaving the Lua stack level
 * apart from the value PushBound returns. While that table is missing, Bind does nothing and
 * PushBound gives nil.
 */
#include "script/ClassBindCpp.h"

#include <cinttypes>
#include <cstdio>

#include "script/ClassBind.h"
#include "script/LuaClass.h"
#include "script/ScriptHost.h"

namespace vv {

namespace {

void PushKey(lua_State* L, const void* object) {
  // Two digits for each byte and one NUL: 17 characters for an 8-byte address.
  char key[2 * sizeof(uintptr_t) + 1];
  std::snprintf(key, sizeof key, "%" PRIxPTR, reinterpret_cast<uintptr_t>(object));
  lua_pushstring(L, key);
}

}  // namespace

ClassBindCpp::~ClassBindCpp() {
  lua_State* L = ScriptHostBindingState();
  if (!L) return;
  lua_getfield(L, LUA_REGISTRYINDEX, kClassBindCppTable);
  if (lua_istable(L, -1)) {
    PushKey(L, this);
    lua_pushnil(L);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
}

void ClassBindCpp::RegisterClass(const char* name, lua_State* L) {
  LuaClass::Register(nullptr, L, name, nullptr, nullptr, nullptr);
}

void ClassBindCpp::Bind(lua_State* L, int index, const void* object) {
  // Made absolute before anything is pushed: with three values on the stack, -1 becomes 3, while
  // pseudo-indices such as LUA_REGISTRYINDEX stay as they are.
  index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
  lua_getfield(L, LUA_REGISTRYINDEX, kClassBindCppTable);
  if (lua_istable(L, -1)) {
    PushKey(L, object);
    lua_pushvalue(L, index);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
}

int ClassBindCpp::PushBound(lua_State* L, const void* object) {
  lua_getfield(L, LUA_REGISTRYINDEX, kClassBindCppTable);
  if (lua_istable(L, -1)) {
    PushKey(L, object);
    lua_rawget(L, -2);
  } else {
    lua_pushnil(L);
  }
  lua_remove(L, -2);
  return 1;
}

}  // namespace vv
