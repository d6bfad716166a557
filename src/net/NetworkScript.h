#pragma once

// What the script methods of the global "Network" make: LAN sessions and
// lists, online sessions and lists, and the presence connection. Each
// maker is null until its subsystem installs one; the network makes its
// own LAN sessions and lists (NetworkScriptMakers.cpp), start-up installs
// the online session's, and a stand-in presence connection only counts.

#include <functional>
#include <memory>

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
  std::function<std::unique_ptr<NetTickPart>(NetContext&)> presence;
};

// The program's makers (start-up and tests set them).
NetworkScriptMakers& ScriptMakers();

}  // namespace vv
