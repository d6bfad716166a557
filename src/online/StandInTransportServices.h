#pragma once

// Stand-in: the online kit's side of the game socket (its query-and-
// reporting and NAT negotiation parsers), the voice system's trailing
// blocks and the NAT negotiation coordinator. The kit's datagrams are
// released unread, no voice block travels and no negotiation starts, so a
// connection that asked for one stays at state 2 (negotiating).

#include "net/transport/TransportServices.h"

namespace vv {

class StandInServiceKit : public net::NetServiceKit {
 public:
  void ParseQueryReport(const unsigned char*, size_t, const platform::Ipv4Endpoint&) override {}
  void ParseNatNegotiation(const unsigned char*, size_t, const platform::Ipv4Endpoint&) override {}
};

class StandInVoiceHooks : public net::NetVoiceHooks {
 public:
  size_t WriteVoiceBlock(unsigned char*, size_t, int32_t) override { return 0; }
  void ReadVoiceBlock(const unsigned char*, size_t, int32_t) override {}
};

class StandInNatCoordinator : public net::NetNatCoordinator {
 public:
  void Negotiate(int32_t, int32_t) override {}
};

// The three stand-ins, program-wide, for whoever makes the transport.
struct StandInTransportServices {
  StandInServiceKit kit;
  StandInVoiceHooks voice;
  StandInNatCoordinator nat;

  static StandInTransportServices& Program();
};

}  // namespace vv
