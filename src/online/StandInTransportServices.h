#pragma once

// Stand-in: the voice system's trailing blocks: no voice block travels.
// (The online-service manager is the transport's service kit; the peer
// group installs its own NAT negotiation coordinator.)

#include "net/transport/TransportServices.h"

namespace vv {

class StandInVoiceHooks : public net::NetVoiceHooks {
 public:
  size_t WriteVoiceBlock(unsigned char*, size_t, int32_t) override { return 0; }
  void ReadVoiceBlock(const unsigned char*, size_t, int32_t) override {}
};

// The stand-in, program-wide, for whoever makes the transport.
struct StandInTransportServices {
  StandInVoiceHooks voice;

  static StandInTransportServices& Program();
};

}  // namespace vv
