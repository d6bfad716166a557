#pragma once

// The Lua 5.1 C interface, as built by the project (float numbers). Lua is
// compiled as C, so its declarations need C linkage here.
extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}
