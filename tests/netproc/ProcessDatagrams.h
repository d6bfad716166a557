#pragma once

// What process tests that send a game datagrams of their own share: a plain
// send to a loopback port, a game's machine id from its trace, and a bound
// on a whole test that each wait gets what is left of.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "GameProcess.h"

namespace vv::test {

inline bool SendPlain(int s, uint16_t toPort, const std::vector<uint8_t>& payload) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(toPort);
  return sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0;
}

// A datagram that seems to come from 127.0.0.1:`fromPort`, written with
// its IP and UDP headers on a raw socket (the UDP checksum left out, as
// IPv4 allows).
inline bool SendForged(int raw, uint16_t fromPort, uint16_t toPort, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> packet(sizeof(iphdr) + sizeof(udphdr) + payload.size());
  auto* ip = reinterpret_cast<iphdr*>(packet.data());
  ip->version = 4;
  ip->ihl = 5;
  ip->tot_len = htons(uint16_t(packet.size()));
  ip->ttl = 64;
  ip->protocol = IPPROTO_UDP;
  ip->saddr = htonl(INADDR_LOOPBACK);
  ip->daddr = htonl(INADDR_LOOPBACK);
  auto* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
  udp->source = htons(fromPort);
  udp->dest = htons(toPort);
  udp->len = htons(uint16_t(sizeof(udphdr) + payload.size()));
  std::memcpy(packet.data() + sizeof(iphdr) + sizeof(udphdr), payload.data(), payload.size());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sendto(raw, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0;
}

inline std::optional<uint32_t> MachineId(GameProcess& game) {
  const std::optional<std::string> line = game.FindLine("network: machine id ");
  if (!line) return std::nullopt;
  return uint32_t(std::stoul(line->substr(std::strlen("network: machine id "))));
}

// A whole test, games' start included, stays within its bound: each wait
// gets what is left of it.
struct Deadline {
  using Clock = std::chrono::steady_clock;
  explicit Deadline(std::chrono::minutes bound, std::chrono::milliseconds cpu = std::chrono::seconds(90))
      : end(Clock::now() + bound), cpu(cpu) {}
  Clock::time_point end;
  std::chrono::milliseconds cpu;
  HangLimits Left() const {
    return {cpu, std::max(std::chrono::milliseconds(1),
                          std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()))};
  }
};

}  // namespace vv::test
