#pragma once

// A vote to remove a player from the session: who is to go and who voted.

#include <cstdint>

#include "game/replication/ReplicatedArray.h"
#include "game/replication/ReplicatedIds.h"
#include "game/replication/ReplicatedObject.h"
#include "game/replication/ReplicatedStrings.h"
#include "game/replication/ReplicatedValues.h"

namespace vv {

class ReplicatedKickVote : public ReplicatedObject {
 public:
  static constexpr uint16_t kType = 6;
  ReplicatedKickVote() : ReplicatedObject("ReplicatedKickVote") {}
  uint16_t NetworkTypeCode() const override { return kType; }

  ReplicatedBool VoteInProgress;
  ReplicatedBool VotePassed;
  ReplicatedWString KickedPlayerName;
  ReplicatedUserId PlayerToBeKicked;
  ReplicatedUserIdArray KickVoters;
};

}  // namespace vv
