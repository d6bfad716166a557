#pragma once

#include <cstdint>

namespace vv {

// What the message queue needs of the game object: its mode, and the race
// session's clock for timers that run on race time. The game object
// implements it and hands itself to the queue.
class GameFlowState {
 public:
  enum Mode : int32_t { kModeNone = 0, kModeFrontEnd = 1, kModeRace = 2 };

  virtual ~GameFlowState() = default;
  virtual int32_t GetMode() const = 0;
  // The race clock in milliseconds: -3000 when the countdown starts. Read
  // only in kModeRace.
  virtual int32_t GetRaceClock() const = 0;
};

}  // namespace vv
