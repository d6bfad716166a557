#pragma once

// A party of a NAT negotiation for tests: a real UDP socket on 127.0.0.1
// (or another loopback address) and the kit's negotiator sending from it;
// Pump reads the socket into the negotiator and lets it work.

#include <chrono>
#include <thread>
#include <vector>

#include "platform/Sockets.h"
#include "platform/matchmaking/NatNegotiator.h"

namespace vv::test {

inline platform::Ipv4Endpoint Local(uint16_t port, uint32_t address = 0x7f000001u) {
  return {platform::HostToNet32(address), platform::HostToNet16(port)};
}

struct Party {
  explicit Party(platform::NatNegotiator::Clock clock = nullptr)
      : socket(platform::UdpSocket(false, false)),
        nat(
            [](int s, const std::vector<unsigned char>& b, const platform::Ipv4Endpoint& to) {
              return platform::SendToEndpoint(s, b.data(), int(b.size()), to);
            },
            std::move(clock)) {
    platform::BindIpv4(socket, Local(0));
    platform::LocalEndpoint(socket, &address);
  }
  ~Party() { platform::CloseSocket(socket); }
  int Start(uint32_t cookie, int index) {
    return nat.Start(socket, cookie, index, [this](int r, const platform::Ipv4Endpoint& remote) {
      ++calls;
      result = r;
      this->remote = remote;
    });
  }
  void Pump() {
    unsigned char buffer[2048];
    platform::Ipv4Endpoint from;
    for (int n; (n = platform::RecvFromEndpoint(socket, buffer, sizeof buffer, &from)) >= 0;)
      nat.Parse(buffer, size_t(n), from);
    nat.Work();
  }
  platform::SocketHandle socket;
  platform::Ipv4Endpoint address;
  platform::NatNegotiator nat;
  int calls = 0;
  int result = -1;
  platform::Ipv4Endpoint remote;
};

// Pumps both parties until both completed or the time ran out (a minute
// by default: a loaded machine slows the lobby by seconds).
inline bool Negotiate(Party& a, Party& b, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end && (a.calls == 0 || b.calls == 0)) {
    a.Pump();
    b.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return a.calls == 1 && b.calls == 1;
}

}  // namespace vv::test
