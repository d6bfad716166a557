#pragma once

// The peer group's NAT coordinator runs its negotiations on the
// matchmaking kit that the online-service manager owns.

#include "net/peer/NatNegotiationCoordinator.h"
#include "platform/matchmaking/MatchmakingKit.h"

namespace vv {

class NatNegotiationKitSdk : public net::NatNegotiationSdk {
 public:
  explicit NatNegotiationKitSdk(platform::MatchmakingKit& kit) : kit_(kit) {}
  int StartNegotiation(platform::SocketHandle socket, uint32_t cookie, int index, Completion done) override {
    return kit_.StartNatNegotiation(socket, cookie, index, std::move(done));
  }
  void NegotiationWork() override { kit_.NatNegotiationWork(); }
  void CancelNegotiation(uint32_t cookie) override { kit_.CancelNatNegotiation(cookie); }

 private:
  platform::MatchmakingKit& kit_;
};

}  // namespace vv
