// Any bytes against the kit's NAT negotiation as datagrams arriving on the
// game socket from a server, the partner or a stranger, between steps of
// a clock: each negotiation ends at most once, with a known result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzPieces.h"
#include "FuzzTarget.h"
#include "platform/matchmaking/NatNegotiationWire.h"
#include "platform/matchmaking/NatNegotiator.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Pieces (control: sender in the low bits, then the clock's step; length;
  // bytes): the server pairs cookie 0 with the partner, the partner pings
  // and answers, and cookie 1 waits out its time.
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    namespace l = vv::lobby;
    const vv::platform::Ipv4Endpoint partner{vv::platform::HostToNet32(0x7f000002u), vv::platform::HostToNet16(23757)};
    std::vector<unsigned char> seed;
    auto add = [&seed](uint8_t control, const std::vector<unsigned char>& bytes) {
      seed.insert(seed.end(), {control, uint8_t(bytes.size())});
      seed.insert(seed.end(), bytes.begin(), bytes.end());
    };
    add(0, l::WriteNatDatagram({l::kNatConnect, 0, 0, partner}));
    add(1 | 4, l::WriteNatDatagram({l::kNatPing, 0, 1, {}}));
    add(1 | 4, l::WriteNatDatagram({l::kNatPingAnswer, 0, 1, {}}));
    add(2 | 0xfc, {});
    return std::vector<std::vector<unsigned char>>{seed};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace p = vv::platform;
  int64_t now = 0;
  p::NatNegotiator nat([](int, const std::vector<unsigned char>&, const p::Ipv4Endpoint&) { return 0; },
                       [&now] { return now; });
  const p::Ipv4Endpoint server{p::HostToNet32(0x7f000001u), p::HostToNet16(27901)};
  const p::Ipv4Endpoint partner{p::HostToNet32(0x7f000002u), p::HostToNet16(23757)};
  const p::Ipv4Endpoint stranger{p::HostToNet32(0x7f000003u), p::HostToNet16(1)};
  nat.SetServers(server, {});
  int ended[2] = {};
  // Cookies 0 and 1 (so short inputs can name them), one index each.
  for (uint32_t cookie = 0; cookie < 2; ++cookie)
    nat.Start(7, cookie, int(cookie), [&ended, cookie](int result, const p::Ipv4Endpoint&) {
      if (++ended[cookie] > 1 || result < 0 || result > 2) std::abort();
    }, partner);
  vv::fuzz::ForEachPiece(data, size, [&](uint8_t control, const uint8_t* bytes, size_t length) {
    const p::Ipv4Endpoint& from = (control & 3) == 0 ? server : (control & 3) == 1 ? partner : stranger;
    nat.Parse(bytes, length, from);
    now += (control >> 2) * 100;
    nat.Work();
  });
  return 0;
}
