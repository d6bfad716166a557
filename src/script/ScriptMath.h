#pragma once

#include "script/Lua.h"

namespace vv {

// The game's own `math` library, used in place of Lua's: the older function
// set (with math.mod and a global __pow) computed in single precision, with
// math.random drawn from the program-wide Mersenne Twister, so scripts and
// game code share one random sequence. Leaves the table on the stack.
int OpenMathLibrary(lua_State* L);

// math.random's pick in [m, n] from a uniform r in [0, 1]: m + floor((n - m
// + 1) x r), in the script's float precision, held at n when r is 1.
float ScriptRandomPick(float r, int m, int n);

}  // namespace vv
