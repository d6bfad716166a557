#pragma once

// The game timer on the session's shared clock: once a network race asks
// for it, the main loop's next frame puts the game timer onto a network
// timer of the context's clock; at the race's end it goes back to its own
// time at once, its total kept.

#include <memory>

#include "game/GameClockSync.h"
#include "net/transport/NetworkClock.h"

namespace vv {

class NetContext;

class NetworkClockSync : public GameClockSync {
 public:
  // The program's context.
  NetworkClockSync();
  explicit NetworkClockSync(NetContext& context) : context_(&context) {}
  ~NetworkClockSync() override;

  void UpdateFromMainLoop(GameTimer& gameTimer) override;
  void RequestNetworkTime() override { wanted_ = true; }
  void ReturnToLocalTime() override;
  bool FollowsNetworkTime() const override;

 private:
  NetContext* context_;
  bool wanted_ = false;
  GameTimer* timer_ = nullptr;
  std::unique_ptr<net::NetworkTimer> networkTimer_;
};

}  // namespace vv
