#pragma once

// A network context for the network fuzz targets: no adapters, ports the
// system picks, LAN traffic kept on the loopback, so that no fuzzed
// datagram leaves the machine. Made once and kept for the whole run
// (making one is slow).

#include "app/CommandLine.h"
#include "net/NetContext.h"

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

}  // namespace vv::fuzz
