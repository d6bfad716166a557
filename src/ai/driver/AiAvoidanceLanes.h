#pragma once

// The computer driver's picture of the traffic around it: what the steering
// and the behaviour read of the cars beside and ahead. For now no other car
// is seen: nothing blocks, pushes or closes in, and the look-ahead is not
// limited; the 32 lanes and the scan of the neighbours come next.

#include "core/Vector3.h"

namespace vv {

struct AiAvoidanceLanes {
  // Every sub-step, before the driving step.
  void UpdateOccupancy() {}
  void ScanNeighbours() {}
  // At every reset to the track.
  void ResetSteeringState() { *this = AiAvoidanceLanes{}; }

  bool leftBlocked = false, rightBlocked = false;
  float leftPush = 0.0f, rightPush = 0.0f;
  Vector3 leftPass, rightPass;  // travel directions of the cars passed
  float nearestAheadFactor = 0.0f;
  float closingFactor = 0.0f;
  float lookAheadLimit = 1.0e9f;
};

}  // namespace vv
