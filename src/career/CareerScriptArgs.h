#pragma once

// Arguments of the career's script objects (the profile, the garage, the
// cup manager). Scripts call them in method form, so argument 2 is the
// first one the function reads. An index outside its range stops the
// script with an error naming the function and the value, instead of
// reaching past a table.

#include <cstdint>

#include "script/Lua.h"

namespace vv::career {

// The number at `arg` truncated toward zero; a non-number is Lua's
// argument error, a number outside lo..hi (NaN and infinities included) an
// error "<function>: <what> <value> is outside lo-hi". The error jumps out
// of the caller: it may hold nothing that needs destroying.
int32_t CheckIndex(lua_State* L, int arg, int32_t lo, int32_t hi, const char* function, const char* what);
// A number argument as a 32-bit integer; what an int cannot hold is
// clamped (money and values are sums the scripts keep).
int32_t CheckInt(lua_State* L, int arg);
// A flag: a boolean, or a number whose integer part is not 0; nil is false.
bool ToFlag(lua_State* L, int arg);

int PushNumber(lua_State* L, double value);
int PushBool(lua_State* L, bool value);

}  // namespace vv::career
