#pragma once

// The network manager as start-up and shutdown see it: its script classes
// registered, one program-wide manager (RefCounted; start-up installs the
// implementation), stopped and ended first at shutdown.

#include "core/RefCounted.h"
#include "script/Lua.h"

namespace vv {

class Network : public RefCounted<Network> {
 public:
  virtual ~Network();
  // The network's script functions and classes in the state.
  virtual void RegisterScriptClasses(lua_State* L) = 0;
  // True while the current session still has work to finish.
  virtual bool SessionBusy() const = 0;
  virtual void StopSession() = 0;

 protected:
  Network() = default;

 private:
  friend class RefCounted<Network>;
  // The last release stops the current session and waits while it is busy
  // before the manager goes.
  static void Destroy(Network* network);
};

}  // namespace vv
