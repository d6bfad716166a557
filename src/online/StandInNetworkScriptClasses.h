#pragma once

// Stand-in: the friends list's script table (bound again in every new
// script state while a friends list exists) and the online session list's
// methods PrepareJoin, PrepareJoinCompleted and PrepareJoinFailed on
// "SessionListClass"; each is replaced by its own issue's registration.
// Until then no friends list exists and the online list adds nothing.

#include "script/Lua.h"

namespace vv {

inline void RegisterFriendsScript(lua_State*) {}
inline void RegisterOnlineSessionListMethods(lua_State*) {}

}  // namespace vv
