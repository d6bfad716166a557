/*
 * Switches the game timer's source in two steps: a request only sets a flag, and the main loop's
 * next frame makes the network timer and attaches it.
 */
#include "net/NetworkClockSync.h"

#include "game/GameTimer.h"
#include "net/NetContext.h"
#include "net/transport/NetworkClock.h"

namespace vv {

NetworkClockSync::NetworkClockSync() : context_(&NetContext::Program()) {}

NetworkClockSync::~NetworkClockSync() {
  if (timer_ && networkTimer_ && timer_->Source() == networkTimer_.get()) timer_->Follow(nullptr);
}

void NetworkClockSync::UpdateFromMainLoop(GameTimer& gameTimer) {
  timer_ = &gameTimer;
  if (!wanted_ || FollowsNetworkTime()) return;
  networkTimer_ = std::make_unique<net::NetworkTimer>(*context_->clock, true);
  networkTimer_->Restart();
  gameTimer.Follow(networkTimer_.get());
}

void NetworkClockSync::ReturnToLocalTime() {
  wanted_ = false;
  // The game timer holds a bare pointer to the network timer, so it lets go before the reset frees
  // it.
  if (FollowsNetworkTime()) timer_->Follow(nullptr);
  networkTimer_.reset();
}

bool NetworkClockSync::FollowsNetworkTime() const {
  return timer_ && networkTimer_ && timer_->Source() == networkTimer_.get();
}

}  // namespace vv
