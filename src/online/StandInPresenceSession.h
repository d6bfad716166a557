#pragma once

// Stand-in: the session as the presence status sees it, until the
// network's session implements PresenceSessionSource. It holds what it is
// given: the address block, the machine id, the session id and whether the
// host is connected.

#include "online/PresenceConnection.h"

namespace vv {

class StandInPresenceSession : public PresenceSessionSource {
 public:
  StandInPresenceSession(const net::NetAddressBlock& block, uint32_t machineId, int32_t sessionId,
                         bool hostConnected = true)
      : block_(block), sessionId_(sessionId), hostConnected_(hostConnected) {
    block_.id = machineId;
  }
  bool SessionExists() const override { return true; }
  bool HostConnected() const override { return hostConnected_; }
  net::NetAddressBlock NetworkId() const override { return block_; }
  int32_t SessionId() const override { return sessionId_; }

 private:
  net::NetAddressBlock block_;
  int32_t sessionId_;
  bool hostConnected_;
};

}  // namespace vv
