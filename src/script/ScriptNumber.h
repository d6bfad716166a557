#pragma once

// A script value read as a 32-bit integer, truncated toward zero. Scripts
// and data files may hold anything: what is not a number, and a number an
// int cannot hold (infinite, not a number, too large), reads as the
// fallback instead of an undefined conversion.

#include <cmath>
#include <cstdint>

#include "script/Lua.h"

namespace vv {

inline int32_t ScriptNumberToInt(lua_State* L, int index, int32_t fallback = 0) {
  if (lua_type(L, index) != LUA_TNUMBER) return fallback;
  const double value = double(lua_tonumber(L, index));
  return std::isfinite(value) && std::fabs(value) < 2147483520.0 ? int32_t(value) : fallback;
}

// The same as a float: what is not a finite number reads as the fallback.
inline float ScriptNumberToFloat(lua_State* L, int index, float fallback = 0.0f) {
  if (lua_type(L, index) != LUA_TNUMBER) return fallback;
  const auto value = float(lua_tonumber(L, index));
  return std::isfinite(value) ? value : fallback;
}

}  // namespace vv
