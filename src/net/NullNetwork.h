#pragma once

#include "net/Network.h"

namespace vv {

// A manager without sessions and without script classes.
// Stand-in: the network layer's manager with LAN and online sessions.
class NullNetwork : public Network {
 public:
  void RegisterScriptClasses(lua_State*) override {}
  bool SessionBusy() const override { return false; }
  void StopSession() override {}
};

}  // namespace vv
