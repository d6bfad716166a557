/*
 * Creates class metatables in the registry, fills their methods tables, attaches them to values
 * and removes them again. Register must come before AddMethods, which does nothing for an unknown
 * name or when __index is a function.
 */
#include "script/LuaClass.h"

namespace vv {

namespace {
void PushMetamethod(lua_State* L, lua_CFunction function, void* upvalue) {
  if (upvalue) {
    lua_pushlightuserdata(L, upvalue);
    lua_pushcclosure(L, function, 1);
  } else {
    lua_pushcfunction(L, function);
  }
}
}  // namespace

void LuaClass::Register(lua_CFunction index, lua_State* L, const char* name, lua_CFunction constructor,
                        lua_CFunction collect, lua_CFunction newIndex, void* upvalue) {
  if (!name) luaL_error(L, "Class name not given!");
  luaL_newmetatable(L, name);
  int metatable = lua_gettop(L);
  // One handler alone is not used: unless both are given, a fresh methods table is installed.
  // Registering a name again that way drops the methods added earlier.
  if (index && newIndex) {
    PushMetamethod(L, index, upvalue);
    lua_setfield(L, metatable, "__index");
    PushMetamethod(L, newIndex, upvalue);
    lua_setfield(L, metatable, "__newindex");
  } else {
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, metatable, "__index");
    lua_setfield(L, metatable, "__newindex");
  }
  if (collect) {
    PushMetamethod(L, collect, upvalue);
    lua_setfield(L, metatable, "__gc");
  }
  if (constructor) {
    lua_pushcfunction(L, constructor);
    lua_setglobal(L, name);
  }
  lua_settop(L, metatable - 1);
}

void LuaClass::AddMethods(const char* name, lua_State* L, const ScriptRegistration* list) {
  luaL_getmetatable(L, name);
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "__index");
    if (lua_istable(L, -1)) SetScriptFunctions(L, list);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

void LuaClass::SetMetatable(const char* name, lua_State* L, int index) {
  // Fixed before the metatable is pushed, which would shift what a negative index names.
  index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
  luaL_getmetatable(L, name);
  lua_setmetatable(L, index);
}

void LuaClass::unregister(lua_State* L, const char* name) {
  if (!name) luaL_error(L, "LuaClass::unregister: Class name not given!");
  luaL_getmetatable(L, name);
  if (!lua_isnil(L, -1)) {
    lua_pushnil(L);
    // The metatable already on the stack serves as the key. lua_rawset pops it with the nil, so
    // both branches leave the stack level.
    lua_rawset(L, LUA_REGISTRYINDEX);  // registry[metatable] = nil
  } else {
    lua_pop(L, 1);
  }
  lua_pushnil(L);
  lua_setfield(L, LUA_REGISTRYINDEX, name);
  lua_pushnil(L);
  lua_setglobal(L, name);
}

}  // namespace vv
