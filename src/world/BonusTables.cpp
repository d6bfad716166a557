/*
 * Fills the shared bonusTables, first with defaults and then with what a Lua state's globals
 * override. ResetBonusTables has to run before ReadBonusTables, because an entry that is missing
 * or refused keeps the value already there.
 */
#include "world/BonusTables.h"

#include <cstdio>

#include "script/Lua.h"

namespace vv {

namespace {

void ReadBonusTable(lua_State* L, const char* file, const char* name, float* out) {
  lua_getglobal(L, name);
  if (lua_istable(L, -1)) {
    for (int i = 1; i < kBonusTypeCount; ++i) {
      lua_rawgeti(L, -1, i);
      // Tests the actual type, so a string such as "2" is not converted.
      if (lua_type(L, -1) == LUA_TNUMBER) {
        const float value = float(lua_tonumber(L, -1));
        // NaN fails both comparisons and is reported too.
        if (value >= 0.0f && value <= kMaxBonusValue)
          out[i] = value;
        else
          std::fprintf(stderr, "%s: %s[%d] = %g is not from 0 to %g; %g is used\n", file, name, i, double(value),
                       double(kMaxBonusValue), double(out[i]));
      }
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
}

}  // namespace

void ResetBonusTables() {
  for (int i = 0; i < kBonusTypeCount; ++i) {
    bonusTables.mayhem[i] = 1.0f;
    bonusTables.price[i] = 0.01f;
    bonusTables.loadCount[i] = 0;
    bonusTables.startCount[i] = 0;
  }
}

void ReadBonusTables(lua_State* L, const char* file) {
  // This table decides for both: a script with prices alone changes nothing.
  lua_getglobal(L, "BonusTypeMayhem");
  const bool hasBonuses = lua_istable(L, -1);
  lua_pop(L, 1);
  if (!hasBonuses) return;
  ReadBonusTable(L, file, "BonusTypeMayhem", bonusTables.mayhem);
  ReadBonusTable(L, file, "BonusTypePrice", bonusTables.price);
}

}  // namespace vv
