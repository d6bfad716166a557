#pragma once

#include "script/Lua.h"

namespace vv {

// The game's own `math` library, used in place of Lua's: the older function
// set (with math.mod and a global __pow) computed in single precision, with
// math.random drawn from the program-wide Mersenne Twister, so scripts and
// game code share one random sequence. Leaves the table on the stack.
int OpenMathLibrary(lua_State* L);

}  // namespace vv
