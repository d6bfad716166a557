#pragma once

// Stand-in: the friends list's script table (bound again in every new
// script state while a friends list exists) is replaced by its own issue's
// registration. Until then no friends list exists.

#include "script/Lua.h"

namespace vv {

inline void RegisterFriendsScript(lua_State*) {}

}  // namespace vv
