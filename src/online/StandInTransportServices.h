#pragma once

// Stand-in: the voice system's trailing blocks and the NAT negotiation
// coordinator. No voice block travels and no negotiation starts, so a
// connection that asked for one stays at state 2 (negotiating). (The
// online-service manager is the transport's service kit.)

#include "net/transport/TransportServices.h"

namespace vv {

class StandInVoiceHooks : public net::NetVoiceHooks {
 public:
  size_t WriteVoiceBlock(unsigned char*, size_t, int32_t) override { return 0; }
  void ReadVoiceBlock(const unsigned char*, size_t, int32_t) override {}
};

class StandInNatCoordinator : public net::NetNatCoordinator {
 public:
  void Negotiate(int32_t, int32_t) override {}
};

// The two stand-ins, program-wide, for whoever makes the transport.
struct StandInTransportServices {
  StandInVoiceHooks voice;
  StandInNatCoordinator nat;

  static StandInTransportServices& Program();
};

}  // namespace vv
