#pragma once

// What the transport hands to the online services, which stand above the
// network folder: the kit's datagrams (query-and-reporting and NAT
// negotiation share the game socket), the voice system's trailing blocks
// and the NAT negotiation of a peer that answers no hello. The online
// folder implements these and the program installs them; without them the
// kit's datagrams are released, no voice block travels and no negotiation
// starts.

#include <cstddef>
#include <cstdint>

#include "platform/Sockets.h"

namespace vv::net {

class NetServiceKit {
 public:
  virtual ~NetServiceKit() = default;
  // Datagrams beginning with 0xFE 0xFD.
  virtual void ParseQueryReport(const unsigned char* bytes, size_t length, const platform::Ipv4Endpoint& from) = 0;
  // Datagrams beginning with the six-byte NAT negotiation magic.
  virtual void ParseNatNegotiation(const unsigned char* bytes, size_t length, const platform::Ipv4Endpoint& from) = 0;
};

class NetVoiceHooks {
 public:
  virtual ~NetVoiceHooks() = default;
  // Writes at most `room` bytes of voice behind a datagram's records for
  // the peer; returns how many.
  virtual size_t WriteVoiceBlock(unsigned char* out, size_t room, int32_t peerId) = 0;
  // The trailing block of a datagram from the peer.
  virtual void ReadVoiceBlock(const unsigned char* bytes, size_t length, int32_t peerId) = 0;
  // Whether frames the peer has not had wait: the transport's pass then
  // sends to it without waiting for the network tick (voice is captured
  // between ticks), as the flow control allows.
  virtual bool HasVoiceFor(int32_t /*peerId*/) { return false; }
};

class NetNatCoordinator {
 public:
  virtual ~NetNatCoordinator() = default;
  // Asks for NAT negotiation between a peer that answered no hello and
  // this machine; the outcome comes back through the connection's
  // SetNatState.
  virtual void Negotiate(int32_t peerId, int32_t ownPeerId) = 0;
};

// The kit's NAT negotiation datagrams start with these bytes.
inline constexpr unsigned char kNatNegotiationMagic[6] = {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2};
inline constexpr unsigned char kQueryReportMagic[2] = {0xFE, 0xFD};

}  // namespace vv::net
