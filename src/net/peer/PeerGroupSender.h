#pragma once

#include "car/PeerSender.h"

namespace vv {

class NetContext;

// The car's messages to every other peer of the session, reliably through
// the context's peer group; nothing while no group exists.
class PeerGroupSender : public PeerSender {
 public:
  // Null: the program's network context.
  explicit PeerGroupSender(NetContext* context = nullptr) : context_(context) {}
  void SendToAll(const uint8_t* bytes, size_t size) override;

 private:
  NetContext* context_;
};

}  // namespace vv
