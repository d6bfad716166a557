/*
 * Moves numbers and flags between a script's arguments and C++. The two integer readers differ on
 * a value that does not fit: one raises a script error, the other clamps it. The push helpers
 * return 1, the result count a bound function hands back to Lua.
 */
#include "career/CareerScriptArgs.h"

#include <cmath>
#include <cstdio>

#include "script/ScriptValue.h"

namespace vv::career {

int32_t CheckIndex(lua_State* L, int arg, int32_t lo, int32_t hi, const char* function, const char* what) {
  const double value = double(luaL_checknumber(L, arg));
  const double whole = std::trunc(value);
  // The test is negated so that NaN, which fails both comparisons, takes the error branch.
  if (!(whole >= double(lo) && whole <= double(hi))) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", std::isnan(value) ? 0.0 : value);
    if (std::isnan(value)) std::snprintf(text, sizeof text, "nan");
    if (hi < lo) return luaL_error(L, "%s: %s %s is out of range (there is none)", function, what, text);
    return luaL_error(L, "%s: %s %s is outside %d-%d", function, what, text, int(lo), int(hi));
  }
  return int32_t(whole);
}

int32_t CheckInt(lua_State* L, int arg) {
  const double value = double(luaL_checknumber(L, arg));
  // NaN and out-of-range doubles have no defined cast to int32_t, so they are settled first.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return int32_t(value);
}

bool ToFlag(lua_State* L, int arg) { return ScriptValue(L, arg).ToBool(); }

int PushNumber(lua_State* L, double value) {
  lua_pushnumber(L, lua_Number(value));
  return 1;
}

int PushBool(lua_State* L, bool value) {
  lua_pushboolean(L, value);
  return 1;
}

}  // namespace vv::career
