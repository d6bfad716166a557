#pragma once

// What the game object needs of the network clock: once a network race
// asks for it, the game timer takes its time from the clock every machine
// of the session shares, and at the race's end goes back to its own time,
// keeping its total. The network subsystem implements it; start-up
// installs it.

#include "core/RefCounted.h"

namespace vv {

class GameTimer;

class GameClockSync : public RefCounted<GameClockSync> {
 public:
  virtual ~GameClockSync() = default;
  // Each frame of the main loop: switches the timer to the shared clock
  // once a race asked for it; nothing while none did, or once it follows.
  virtual void UpdateFromMainLoop(GameTimer& gameTimer) = 0;
  // The network race's requests: the shared clock from the next frame on
  // (again and again until it follows: nothing more happens then), and
  // the own time again at once.
  virtual void RequestNetworkTime() {}
  virtual void ReturnToLocalTime() {}
  virtual bool FollowsNetworkTime() const { return false; }
};

}  // namespace vv
