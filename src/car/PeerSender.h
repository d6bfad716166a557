#pragma once

// What a car needs of the network: a short message sent to every peer of
// the current session (its sender excepted). The network layer implements
// it and start-up installs it.

#include <cstddef>
#include <cstdint>

#include "core/RefCounted.h"

namespace vv {

class PeerSender : public RefCounted<PeerSender> {
 public:
  // The car's reset message: {kResetMessage, 1, player number - 1}.
  static constexpr uint8_t kResetMessage = 108;

  virtual ~PeerSender() = default;
  virtual void SendToAll(const uint8_t* bytes, size_t size) = 0;
};

}  // namespace vv
