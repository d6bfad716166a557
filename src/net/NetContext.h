#pragma once

// What networking keeps program-wide, gathered in one context: the random
// source, the network clock, the command line and ports it reads, the
// machine's adapters, the socket layer with its machine id and proxy
// thread, the network's pools and heaps, and the places of what the network
// tick advances. The program has one for its whole run (Program()); a test
// may make several in one process, each with its own ports, clock, random
// source and machine id, so that several machines talk over 127.0.0.1 in
// one process.

#include <cstdint>
#include <functional>
#include <memory>

#include "core/Timer.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetworkPools.h"
#include "net/SocketLayer.h"
#include "net/transport/NetworkClock.h"
#include "platform/Sockets.h"

namespace vv {

class CommandLine;
class NetTickPart;
class NetSessionPart;

class NetContext {
 public:
  // Its players are session players from its own pool.
  NetContext();
  NetContext(const NetContext&) = delete;
  NetContext& operator=(const NetContext&) = delete;

  // The run's context. The environment variable
  // VELVANE_NET_COMMAND_LINE_ADDRESSES=1 sets commandLineAddressesOnly;
  // VELVANE_LAN_LOOPBACK_ONLY=1 sets lanLoopbackOnly of every context.
  static NetContext& Program();

  // Draws for ids, nonces, cookies and seeds.
  std::function<uint32_t()> random = platform::SystemRandom32;
  // The machine's adapters (tests give fixed ones).
  std::function<platform::Adapters()> adapters = platform::ListAdapters;
  // Null: the program's command line.
  const CommandLine* commandLine = nullptr;
  // Below 0: the settings' Port and BroadcastPort.
  int gamePort = -1;
  int broadcastPort = -1;
  // This machine's address block holds only the command line's addresses
  // (tests route every datagram through a relay of their own).
  bool commandLineAddressesOnly = false;
  // LAN searches and answers go only to 127.255.255.255, never to the
  // limited broadcast, and the sockets are bound to the loopback's
  // addresses (tests: nothing leaves the machine, nothing from outside is
  // answered). From VELVANE_LAN_LOOPBACK_ONLY at construction.
  bool lanLoopbackOnly;

  // In host byte order.
  uint16_t GamePort() const;
  uint16_t BroadcastPort() const;
  // The value of a command-line option (compared without case): null when
  // the option is absent or has no value; *present tells which.
  const char* Option(const char* name, bool* present = nullptr) const;

  SocketLayer sockets{*this};
  NetworkPools pools;
  // The tick's own timer, for the whole life of the context.
  Timer updateTimer;
  // The time line shared with the session's host (tests give each machine
  // a clock on a local source of its own).
  std::unique_ptr<net::NetworkClock> clock = std::make_unique<net::NetworkClock>();

  // The replicated objects of this machine; the tick makes it current.
  ReplicationScope replication;

  // What the tick advances; each null until its subsystem installs it.
  NetTickPart* peerGroup = nullptr;
  NetSessionPart* session = nullptr;
  NetTickPart* voiceManager = nullptr;
  NetTickPart* sessionList = nullptr;
  NetTickPart* onlineServices = nullptr;
};

}  // namespace vv
