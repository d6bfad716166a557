#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "app/CommandLine.h"
#include "net/NetContext.h"
#include "platform/Sockets.h"

namespace vv::test {

// Polls until done() answers true; false when `ms` pass first.
template <class Done>
bool WaitFor(Done done, int ms = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A UDP port nothing holds at the moment (host byte order); 0 when none
// could be had.
inline uint16_t FreeUdpPort() {
  platform::SocketHandle s = platform::UdpSocket(false, false);
  platform::Ipv4Endpoint at;
  const bool bound = platform::BindIpv4(s, {0, 0}) && platform::LocalEndpoint(s, &at);
  platform::CloseSocket(s);
  return bound ? platform::NetToHost16(at.port) : 0;
}

// A machine behind the impairment relay: its address block holds only its
// front port on 127.0.0.1 (so that every datagram to it crosses the
// relay), its game port is any free one, and LAN traffic stays on the
// loopback. `line` must outlive the context.
inline void PutBehindRelay(NetContext& context, CommandLine& line, uint16_t front, uint16_t lan) {
  line.Parse(("-public_addr=127.0.0.1:" + std::to_string(front)).c_str());
  context.commandLine = &line;
  context.commandLineAddressesOnly = true;
  context.adapters = [] { return platform::Adapters{}; };
  context.gamePort = FreeUdpPort();
  context.broadcastPort = lan;
  context.lanLoopbackOnly = true;
}

// A machine of session tests on 127.0.0.1: one Ethernet adapter (no IPv4
// address), a free game port, LAN searches to port `lan` kept on the
// loopback, and the content digest peers compare when they join.
inline void SetUpLoopbackMachine(NetContext& context, CommandLine& line, uint16_t lan, const uint8_t* digest) {
  context.commandLine = &line;
  context.adapters = [] {
    platform::Adapters adapters;
    adapters.hasEthernet = true;
    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::copy(mac, mac + 6, adapters.hardwareAddress);
    return adapters;
  };
  context.gamePort = FreeUdpPort();
  context.broadcastPort = lan;
  context.lanLoopbackOnly = true;
  context.sockets.StoreContentDigest(digest);
}

}  // namespace vv::test
