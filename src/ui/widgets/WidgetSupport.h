#pragma once

// Small pieces the value widgets share: reading the numbers and colours
// scripts pass.

#include <cstdint>

#include "script/Lua.h"

namespace vv {

// A script number rounded to the nearest integer (halves away from zero);
// `fallback` for anything that is not a finite number an int holds.
int RoundedScriptInt(lua_State* L, int index, int fallback = 0);

// The colour 0xAARRGGBB of a table {r, g, b, a} of integers 0 to 255
// (fractions cut, components kept in range); false, colour untouched, when
// the value is not a table.
bool ScriptColorTable(lua_State* L, int index, uint32_t* color);

}  // namespace vv
