#pragma once

// Stand-in: the online players list, the presence friends object and the
// script registrations that come after the tables `Online` and
// `OnlinePresence` (the PlayersList class); each is replaced by its own
// issue. Until then the lists hold nothing, no friends object exists and
// nothing more is registered.

#include "script/Lua.h"

namespace vv {

struct OnlinePlayersList {};

inline void MakePresenceFriends() {}
inline void DeletePresenceFriends() {}

inline void RegisterLaterOnlineScripts(lua_State*, OnlinePlayersList*) {}

}  // namespace vv
