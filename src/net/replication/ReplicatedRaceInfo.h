/*
 * Keeps a race's set-up and its result figures in one replicated object under type code 1, with
 * winners stored by name rather than by player handle.
 */
#pragma once

// One race of the session's schedule and, once raced, its results.

#include <cstdint>

#include "game/replication/ReplicatedObject.h"
#include "game/replication/ReplicatedStrings.h"
#include "game/replication/ReplicatedValues.h"

namespace vv {

class ReplicatedRaceInfo : public ReplicatedObject {
 public:
  static constexpr uint16_t kType = 1;
  ReplicatedRaceInfo() : ReplicatedObject("ReplicatedRaceInfo") {}
  uint16_t NetworkTypeCode() const override { return kType; }

  // These 8 bits, with 4 each for EventType and LapsOrTimeLimit, make up the 16 race bits of a
  // session summary.
  ReplicatedByte StageNr;
  ReplicatedUInt4 TrackType;
  ReplicatedUInt4 EventType;
  ReplicatedUInt4 LapsOrTimeLimit;
  ReplicatedUInt3 NumHunters;
  ReplicatedWString WinnerName;
  ReplicatedWString BestLapName;
  ReplicatedWString BestWreckerName;
  ReplicatedWString BlastMasterName;
  ReplicatedWString DareDevilName;
  ReplicatedInt BestLap;
  ReplicatedInt WinnerTime;
  ReplicatedBool Raced;
};

}  // namespace vv
