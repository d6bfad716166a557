/*
 * Bridges the animation code to Lua: the constructor pins the object and its functions in the
 * registry, each get or set pushes them back for a protected call, and the destructor releases
 * them. The Lua state must therefore outlive the target.
 */
#include "ui/ScriptAnimationTarget.h"

#include "script/ScriptNumber.h"

namespace vv {

namespace {

int Reference(lua_State* L, int index) {
  // luaL_ref pops what it stores, so a copy is pushed; the stack is unchanged and relative indices
  // stay valid for the next reference.
  lua_pushvalue(L, index);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace

ScriptAnimationTarget::ScriptAnimationTarget(lua_State* L, int object, int getter, int setter,
                                             lua_CFunction error)
    : L_(L), error_(error), object_(Reference(L, object)),
      getter_(lua_isfunction(L, getter) ? Reference(L, getter) : LUA_NOREF),
      setter_(lua_isfunction(L, setter) ? Reference(L, setter) : LUA_NOREF) {}

ScriptAnimationTarget::~ScriptAnimationTarget() {
  for (int ref : {object_, getter_, setter_}) luaL_unref(L_, LUA_REGISTRYINDEX, ref);
}

GuiPoint ScriptAnimationTarget::GetValue() {
  GuiPoint value;
  if (getter_ == LUA_NOREF) return value;
  const int top = lua_gettop(L_);
  lua_pushcfunction(L_, error_);
  lua_rawgeti(L_, LUA_REGISTRYINDEX, getter_);
  lua_rawgeti(L_, LUA_REGISTRYINDEX, object_);
  // The error function sits at top + 1. A failed call leaves the default value.
  if (lua_pcall(L_, 1, 2, top + 1) == 0) value = {ScriptNumberToFloat(L_, -2), ScriptNumberToFloat(L_, -1)};
  lua_settop(L_, top);
  return value;
}

void ScriptAnimationTarget::SetValue(float x, float y) {
  if (setter_ == LUA_NOREF) return;
  const int top = lua_gettop(L_);
  lua_pushcfunction(L_, error_);
  lua_rawgeti(L_, LUA_REGISTRYINDEX, setter_);
  lua_rawgeti(L_, LUA_REGISTRYINDEX, object_);
  lua_pushnumber(L_, x);
  lua_pushnumber(L_, y);
  lua_pcall(L_, 3, 0, top + 1);
  // Also drops the error function and any error message.
  lua_settop(L_, top);
}

}  // namespace vv
