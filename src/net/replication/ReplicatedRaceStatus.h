/*
 * Carries three 4-bit figures, a finished flag and a tournament id in one replicated object under
 * type code 12, so that a change to them travels apart from the session's own members.
 */
#pragma once

// Progress figures of the running tournament.

#include <cstdint>

#include "game/replication/ReplicatedObject.h"
#include "game/replication/ReplicatedValues.h"

namespace vv {

class ReplicatedRaceStatus : public ReplicatedObject {
 public:
  static constexpr uint16_t kType = 12;
  ReplicatedRaceStatus() : ReplicatedObject("ReplicatedRaceStatus") {}
  uint16_t NetworkTypeCode() const override { return kType; }

  ReplicatedUInt4 Value1;
  ReplicatedUInt4 Value2;
  ReplicatedUInt4 Value3;
  ReplicatedBool Finished;
  ReplicatedUInt TournamentId;
};

}  // namespace vv
