#pragma once

// What the script methods of the global "Network" make: LAN sessions and
// lists, online sessions and lists, and the presence connection. Each
// maker is null until its subsystem installs one; the network makes its
// own LAN sessions and lists (NetworkScriptMakers.cpp), start-up installs
// the online session's and the presence connection's.

#include <cstdint>
#include <functional>
#include <memory>

#include "script/Lua.h"

namespace vv {

class NetContext;
class NetSessionPart;
class NetTickPart;

struct NetworkScriptMakers {
  // Each becomes the context's current session or list itself.
  std::function<NetSessionPart*(NetContext&)> lanSession;
  std::function<NetTickPart*(NetContext&)> lanSessionList;
  std::function<NetSessionPart*(NetContext&)> onlineSession;
  std::function<NetTickPart*(NetContext&)> onlineSessionList;
  // The online layer's presence connection: one object with one count of
  // references, which Network:CreateOnlinePresence and the script global
  // CreateOnlinePresence both take a reference of. Without the online
  // layer there is none.
  struct PresenceHooks {
    std::function<void()> acquire, release;
    std::function<int32_t()> references;
  } presence;
};

// The program's makers (start-up and tests set them).
NetworkScriptMakers& ScriptMakers();

// The script classes of the layers above the network, which every new
// script state gets after the network's own and before the global
// "Network" is bound again, in this order: the voice manager's classes
// ("VoiceManager", "VoiceManagerPlayer"), the friends list's table (when a
// friends list exists; the registration itself decides), the online
// services' table, and the online session list's join methods added to
// "SessionListClass". Each is empty until its layer installs it.
struct NetworkScriptClasses {
  std::function<void(lua_State*)> voice;
  std::function<void(lua_State*)> friends;
  std::function<void(lua_State*)> onlineServices;
  std::function<void(lua_State*)> onlineSessionList;
};

// The program's registrations (start-up and tests set them).
NetworkScriptClasses& ScriptClasses();

// Every networking and online script class, table and global in a new
// script state: the network's own on the program's manager's context (the
// program's context when no manager runs), then the layers' above, then
// the global "Network" when a manager runs.
void RegisterNetworkScriptClasses(lua_State* L);

}  // namespace vv
