#pragma once

#include "car/PeerSender.h"

namespace vv {

// No session, no peers: nothing is sent.
// Stand-in: the peer group's send to every connection.
class NullPeerSender : public PeerSender {
 public:
  void SendToAll(const uint8_t*, size_t) override {}
};

}  // namespace vv
