#pragma once

// One datagram to a lobby port on 127.0.0.1 and its answer.

#include <cstdint>
#include <vector>

#include "platform/Sockets.h"

namespace vv::test {

inline platform::Ipv4Endpoint Loopback(uint16_t port) {
  return {platform::HostToNet32(0x7f000001u), platform::HostToNet16(port)};
}

// Sends from `s` and waits `waitMs` for the answer; empty when none came.
inline std::vector<unsigned char> AskFrom(platform::SocketHandle s, uint16_t port,
                                          const std::vector<unsigned char>& datagram, int waitMs = 1000) {
  namespace p = platform;
  p::SendToEndpoint(s, datagram.data(), int(datagram.size()), Loopback(port));
  p::PollEntry e{s, true};
  std::vector<unsigned char> answer;
  if (p::PollSockets(&e, 1, waitMs) == 1) {
    answer.resize(2048);
    p::Ipv4Endpoint from;
    const int n = p::RecvFromEndpoint(s, answer.data(), int(answer.size()), &from);
    answer.resize(n > 0 ? size_t(n) : 0);
  }
  return answer;
}

}  // namespace vv::test
