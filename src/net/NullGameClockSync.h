#pragma once

// Stand-in: the network clock's synchronisation of the game timer; the
// game timer always runs on its own.

#include "game/GameClockSync.h"

namespace vv {

class NullGameClockSync : public GameClockSync {
 public:
  void UpdateFromMainLoop(Timer&) override {}
};

}  // namespace vv
