#pragma once

// A network context for the network fuzz targets: no adapters, ports the
// system picks, LAN traffic kept on the loopback, so that no fuzzed
// datagram leaves the machine. Made once and kept for the whole run
// (making one is slow).

#include "app/CommandLine.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"

namespace vv::fuzz {

inline NetContext* NewLoopbackContext() {
  static CommandLine line;
  auto* c = new NetContext();
  c->commandLine = &line;
  c->adapters = [] { return platform::Adapters{}; };
  c->gamePort = 0;
  c->broadcastPort = 0;
  c->lanLoopbackOnly = true;
  return c;
}

// The target's machine i (0 or 1): a loopback context made at its first
// use, its socket layer left running between inputs (starting it again
// each time would cost a thread).
inline NetContext& KeptLoopbackContext(int i) {
  static NetContext* contexts[2] = {};
  if (!contexts[i]) {
    NetContext* c = NewLoopbackContext();
    c->sockets.Startup();
    contexts[i] = c;
  }
  return *contexts[i];
}

// Machine i's peer group, held for the whole run so that the sessions an
// input makes and ends do not end it with them; building a group and
// stopping its receive thread cost milliseconds an input.
inline net::PeerGroup& KeptPeerGroup(int i) {
  static net::PeerGroup* groups[2] = {};
  if (!groups[i]) groups[i] = net::PeerGroup::Acquire(KeptLoopbackContext(i));
  return *groups[i];
}

// Before each input: both machines' groups as fresh ones, so that an input
// found failing fails the same way alone.
inline void ResetKeptPeerGroups() { net::PeerGroup::Reset({&KeptPeerGroup(0), &KeptPeerGroup(1)}); }

}  // namespace vv::fuzz
