#pragma once

// The network manager as start-up and shutdown see it: the script classes
// registered, one manager in static storage, stopped and destroyed first at
// shutdown. Sessions come with the network layer; this manager has none.

#include "script/Lua.h"

namespace vv {

class Network {
 public:
  // Destroys a manager left from before (without freeing its storage) and
  // constructs the program's manager in its static storage.
  static Network* Create();
  static Network* Instance();

  virtual ~Network();
  // True while the current session still has work to finish.
  virtual bool SessionBusy() const { return false; }
  virtual void StopSession() {}

 protected:
  Network() = default;
};

// The network's script functions and classes in the state.
void RegisterNetworkScriptClasses(lua_State* L);

// Stops the current session, waiting while it is busy, and destroys the
// manager; safe without one.
void ReleaseNetwork();

}  // namespace vv
