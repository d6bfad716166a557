#pragma once

// Where the computer driver wants its car to be: each step a target point
// for the steering and two weights for the speed control. For now it holds
// the racing line: the target is the racing-line point at the look-ahead
// distance, and the weights stay neutral; the modes (overtake, block, bump,
// nitro, the derby's) come with the lanes of the traffic.

#include <cstdint>

#include "core/Vector3.h"

namespace vv {

class AiPlayer;

class AiBehaviour {
 public:
  enum Mode : int32_t {
    kNone = 0, kStart = 1, kFollow = 2, kOvertake = 3, kBlock = 4, kBump = 5,
    kDerbyAttack = 6, kDerbyRam = 7, kDerbyExit = 8, kNoTarget = 9,
  };

  void Init(AiPlayer& owner);
  // Resets the mode's clock and enters it (the caller stores the mode).
  void EnterMode(int32_t newMode);
  // Enters the mode, with its clock at 0, unless already in it.
  void Switch(int32_t newMode);
  void Step(int32_t ms);
  // The look-ahead along the track for the driver's speed.
  float LookAheadDistance() const;

  AiPlayer* owner = nullptr;
  int32_t mode = kNone;
  int32_t timeInMode = 0;
  float corneringWeight = 0.5f, brakingWeight = 0.5f;
  bool fixedLane = false;
  float laneTarget = 0.5f, lane = 0.5f;
  Vector3 targetPoint;
};

}  // namespace vv
