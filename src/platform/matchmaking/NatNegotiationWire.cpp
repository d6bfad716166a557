/*
 * Turns a NAT datagram into bytes and back for both ends of the negotiation. Writing lays the
 * fields down in wire order; reading takes a datagram only when its length is exactly that of its
 * kind, and fills the caller's struct only once the whole has been read.
 */
#include "platform/matchmaking/NatNegotiationWire.h"

#include <cstring>

#include "platform/matchmaking/LobbyWire.h"

namespace vv::lobby {

namespace {

// 0 stands for an unknown kind, which ReadNatDatagram refuses.
size_t SizeOf(uint8_t kind) {
  switch (kind) {
    case kNatInit:
      return kNatInitSize;
    case kNatConnect:
      return kNatConnectSize;
    case kNatPing:
    case kNatPingAnswer:
      return kNatPingSize;
    default:
      return 0;
  }
}

}  // namespace

std::vector<unsigned char> WriteNatDatagram(const NatDatagram& d) {
  WireWriter w;
  w.Raw(kNatMagic, sizeof kNatMagic);
  w.U8(d.kind);
  w.U32(d.cookie);
  w.U8(d.index);
  // Six magic bytes, kind, cookie and index make 12 bytes; the address and port bring these two
  // kinds to 18.
  if (d.kind == kNatInit || d.kind == kNatConnect) {
    // Already in network byte order: copied as they lie.
    w.Raw(&d.address.address, 4);
    w.Raw(&d.address.port, 2);
  }
  return std::move(w.Bytes());
}

bool ReadNatDatagram(const unsigned char* bytes, size_t length, NatDatagram* out) {
  if (length < sizeof kNatMagic + 1 || std::memcmp(bytes, kNatMagic, sizeof kNatMagic) != 0) return false;
  NatDatagram d;
  d.kind = bytes[sizeof kNatMagic];
  if (SizeOf(d.kind) == 0 || length != SizeOf(d.kind)) return false;
  WireReader r(bytes + sizeof kNatMagic + 1, length - sizeof kNatMagic - 1);
  const unsigned char* raw = nullptr;
  if (!r.U32(&d.cookie) || !r.U8(&d.index) || d.index > 1) return false;
  if (d.kind == kNatInit || d.kind == kNatConnect) {
    if (!r.Bytes(6, &raw)) return false;
    std::memcpy(&d.address.address, raw, 4);
    std::memcpy(&d.address.port, raw + 4, 2);
  }
  *out = d;
  return true;
}

}  // namespace vv::lobby
