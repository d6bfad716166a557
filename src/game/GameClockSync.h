#pragma once

// What the game object needs of the network clock: each frame, once a
// network race has synchronised its shared clock, the game timer is set to
// it and runs on it from then on. The network subsystem implements it;
// start-up installs it.

#include "core/RefCounted.h"

namespace vv {

class Timer;

class GameClockSync : public RefCounted<GameClockSync> {
 public:
  virtual ~GameClockSync() = default;
  // Nothing while no network race needs it, or once the timer follows it.
  virtual void UpdateFromMainLoop(Timer& gameTimer) = 0;
};

}  // namespace vv
