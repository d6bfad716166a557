/*
 * Turns loosely typed script values into C++ integers and packed colours, bounding each value
 * before its cast.
 */
#include "ui/widgets/WidgetSupport.h"

#include <algorithm>
#include <cmath>

#include "script/ScriptValue.h"

namespace vv {

int RoundedScriptInt(lua_State* L, int index, int fallback) {
  if (lua_type(L, index) != LUA_TNUMBER) return fallback;
  const double value = std::round(double(lua_tonumber(L, index)));
  // The limit is the largest float below 2^31, so the cast cannot overflow.
  return std::isfinite(value) && std::fabs(value) < 2147483520.0 ? int(value) : fallback;
}

bool ScriptColorTable(lua_State* L, int index, uint32_t* color) {
  if (!lua_istable(L, index)) return false;
  const auto c = ScriptValue(L, index).ToVector4();
  uint32_t bytes[4];
  for (int i = 0; i < 4; ++i) {
    // 300.7 becomes 255 and -3 becomes 0; NaN and infinity become 0.
    const float v = std::isfinite(c[i]) ? std::clamp(std::trunc(c[i]), 0.0f, 255.0f) : 0.0f;
    bytes[i] = uint32_t(v);
  }
  *color = bytes[3] << 24 | bytes[0] << 16 | bytes[1] << 8 | bytes[2];
  return true;
}

}  // namespace vv
