#pragma once

// What the game object needs of the sound system: the handler of the sound
// messages (4xxx), the frame's update, and the loading and freeing of the
// registered samples around a mode. The audio subsystem implements it and
// start-up names it in `gameSound` (null: no sound system).

#include "core/Message.h"

namespace vv {

class GameSound {
 public:
  virtual ~GameSound() = default;
  virtual void HandleMessage(const Message& message) = 0;
  virtual void Update() = 0;
  virtual void LoadSampleBanks() = 0;
  virtual void FreeSampleBanks() = 0;
};

inline GameSound* gameSound = nullptr;

}  // namespace vv
