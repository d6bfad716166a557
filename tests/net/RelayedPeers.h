#pragma once

// Peer groups on real sockets whose every datagram crosses the impairment
// relay: the links' spoiling and the full mesh of connections the tests
// build between them.

#include <cstdint>
#include <mutex>
#include <vector>

#include "NetRelay.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"

namespace vv::test {

// A fifth of the datagrams lost, a tenth duplicated and a tenth reordered,
// each delayed by up to 40 ms.
inline tools::Impairment LossyLinks() {
  tools::Impairment bad;
  bad.drop = 0.2;
  bad.duplicate = 0.1;
  bad.reorder = 0.1;
  bad.maxDelayMs = 40;
  return bad;
}

struct RelayedPeer {
  net::PeerGroup* group;
  const NetContext* context;
  int32_t id;
};

// A connection from every peer to every other, by its peer id, sealed as
// the membership's are.
inline void ConnectAll(const std::vector<RelayedPeer>& peers) {
  for (const RelayedPeer& a : peers)
    for (const RelayedPeer& b : peers) {
      if (a.id == b.id) continue;
      std::lock_guard<std::recursive_mutex> hold(a.group->Transport().Lock());
      a.group->Transport().AddConnection(2000, GetLocalAddressBlock(*b.context), b.id, nullptr, nullptr,
                                         b.group->Transport().PublicKey());
    }
}

}  // namespace vv::test
