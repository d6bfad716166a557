#pragma once

// A local player whose car a computer driver drives: a game without a player
// at the wheel (a race between machines run by a test) still has a local
// player on each machine, with its view and the states it sends.

#include <cstdint>

#include "ai/driver/AiPlayer.h"

namespace vv {

class ComputerAtTheWheel : public AiPlayer {
 public:
  explicit ComputerAtTheWheel(int32_t playerNumber);

  // The driver steers the car directly; the player's own steering and its
  // rate follow, since the state the other machines receive carries them.
  void ComputeControls(float stepSeconds) override;
};

}  // namespace vv
