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

}  // namespace vv
