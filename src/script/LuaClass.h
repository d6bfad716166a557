#pragma once

#include "script/Lua.h"
#include "script/ScriptRegistration.h"

namespace vv {

// Class metatables kept in the registry under the class name. The lowest of
// the three binding layers: ClassBind and ClassBindCpp build on it.
class LuaClass {
 public:
  // Creates (or reuses) the metatable registry[name]. When both index and
  // newIndex are given they become __index and __newindex (as closures over
  // `upvalue`, a light userdata, when it is not null); otherwise one new
  // empty methods table serves as both. A collect function becomes __gc
  // (with the same upvalue). A constructor becomes the global `name`.
  // A null name raises the Lua error "Class name not given!".
  static void Register(lua_CFunction index, lua_State* L, const char* name, lua_CFunction constructor,
                       lua_CFunction collect, lua_CFunction newIndex, void* upvalue = nullptr);
  // Opens the list into the methods table (the metatable's __index).
  static void AddMethods(const char* name, lua_State* L, const ScriptRegistration* list);
  // Gives the value at `index` the metatable registered under the name.
  static void SetMetatable(const char* name, lua_State* L, int index);
  // Removes registry[name], any registry entry keyed by that metatable and
  // the global of that name.
  static void unregister(lua_State* L, const char* name);
};

}  // namespace vv
