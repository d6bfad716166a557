#pragma once

#include "game/GameNetworkSession.h"

namespace vv {

// Offline: no session, no receiver, a generator that always gives 0.
// Stand-in: the network layer's current session.
class NullGameNetworkSession : public GameNetworkSession {
 public:
  bool Active() const override { return false; }
  MessageReceiver* Receiver() override { return nullptr; }
  uint32_t NextRandom() override { return 0; }
};

}  // namespace vv
