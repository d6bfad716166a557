#pragma once

// The script table `OnlinePresence`: the account, profile and log-in
// operations of the presence connection and the error codes that
// EVENT_GAMESPY_ERROR carries; with it the globals CreateOnlinePresence and
// DeleteOnlinePresence, which hold and release the program's presence
// connection. Indices from scripts count from 1. Without a presence
// connection every function but HasInstance does nothing and answers nil.

#include "script/Lua.h"

namespace vv {

void RegisterOnlinePresenceScript(lua_State* L);

// Network:CreateOnlinePresence and Network:DeleteOnlinePresence take and
// drop references of the same presence connection as the globals.
void InstallNetworkPresenceHooks();

// The flag rule of the table: nil is false, a number is true when not 0,
// anything else by its truth.
bool ScriptFlag(lua_State* L, int index);

}  // namespace vv
