// Any bytes against the lobby's NAT servers, as a stream of datagrams from
// a few senders onto both sockets: whatever they send must be a
// well-formed CONNECT to a sender that wrote an INIT of that cookie.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzLobbyStore.h"
#include "FuzzPieces.h"
#include "FuzzTarget.h"
#include "NatNegotiationService.h"
#include "platform/matchmaking/NatNegotiationWire.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Pieces (control: sender in the low bits, the socket, a time step; length;
  // bytes): both parties of cookie 5 send INIT to both servers, then time
  // passes.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    namespace l = vv::lobby;
    namespace p = vv::platform;
    std::vector<unsigned char> seed;
    auto add = [&seed](uint8_t control, const std::vector<unsigned char>& bytes) {
      seed.insert(seed.end(), {control, uint8_t(bytes.size())});
      seed.insert(seed.end(), bytes.begin(), bytes.end());
    };
    for (uint8_t party = 0; party < 2; ++party)
      for (uint8_t socket = 0; socket < 2; ++socket)
        add(uint8_t(party | socket << 2),
            l::WriteNatDatagram({l::kNatInit, 5, party, {p::HostToNet32(0x0a000001u + party), p::HostToNet16(23756)}}));
    add(8, {});
    return std::vector<std::vector<unsigned char>>{seed};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace p = vv::platform;
  vv::fuzz::MemoryLobbyStore store;
  int64_t now = 0;
  std::vector<std::pair<p::Ipv4Endpoint, uint32_t>> inits;
  vv::lobby::NatNegotiationService service(
      store,
      [&](int server, const p::Ipv4Endpoint& to, const std::vector<unsigned char>& bytes) {
        vv::lobby::NatDatagram d;
        if (server < 0 || server > 1 || !vv::lobby::ReadNatDatagram(bytes.data(), bytes.size(), &d) ||
            d.kind != vv::lobby::kNatConnect)
          std::abort();
        bool known = false;
        for (const auto& [from, cookie] : inits) known = known || (from == to && cookie == d.cookie);
        if (!known) std::abort();
      },
      [&now] { return now; });
  // Each piece: a control byte (sender, socket, time step), a length byte,
  // then that many bytes.
  vv::fuzz::ForEachPiece(data, size, [&](uint8_t control, const uint8_t* bytes, size_t length) {
    const p::Ipv4Endpoint from{p::HostToNet32(0x7f000001u + (control & 3u)), p::HostToNet16(uint16_t(4000 + (control >> 4)))};
    vv::lobby::NatDatagram d;
    if (vv::lobby::ReadNatDatagram(bytes, length, &d) && d.kind == vv::lobby::kNatInit) inits.push_back({from, d.cookie});
    service.Receive((control >> 2) & 1, bytes, length, from);
    if (control & 8) {
      now += 20000;
      service.Expire();
    }
  });
  return 0;
}
