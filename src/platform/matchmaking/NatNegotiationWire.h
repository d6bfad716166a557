#pragma once

// The NAT negotiation's datagrams (lobby/PROTOCOL.md, "NAT negotiation"),
// shared by the lobby's NAT servers and the game's kit. Every datagram is
// the six-byte magic, a kind byte and the cookie (u32, little-endian),
// then the kind's fields; each kind has one exact length and anything else
// is refused. Addresses and ports stay in network byte order.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Sockets.h"

namespace vv::lobby {

enum NatKind : uint8_t {
  kNatInit = 0x01,        // party to server: index and private address
  kNatConnect = 0x02,     // server to party: the other party's address
  kNatPing = 0x03,        // party to party
  kNatPingAnswer = 0x04,  // party to party, the answer to a ping
};

inline constexpr size_t kNatInitSize = 18;
inline constexpr size_t kNatConnectSize = 18;
inline constexpr size_t kNatPingSize = 12;

// One NAT datagram, whichever its kind. `index` is the sender's for INIT,
// PING and the answer, the receiver's for CONNECT; `address` is the
// sender's private address (INIT) or the other party's as the server saw it
// (CONNECT); pings carry none.
struct NatDatagram {
  uint8_t kind = 0;
  uint32_t cookie = 0;
  uint8_t index = 0;
  platform::Ipv4Endpoint address;
};

std::vector<unsigned char> WriteNatDatagram(const NatDatagram& d);
// False for a datagram without the magic, of an unknown kind, of another
// length than its kind's, or with an index other than 0 or 1.
bool ReadNatDatagram(const unsigned char* bytes, size_t length, NatDatagram* out);

}  // namespace vv::lobby
