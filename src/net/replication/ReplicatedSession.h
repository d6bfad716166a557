#pragma once

// The session as a whole, as the session code and the lobby scripts see
// it: its settings, its players and its schedule of races. Its 32 members
// make a 32-bit change mask; their order is the wire order.
//
// A receiver makes the class of its scope for type code 2 (the session's
// own subclass, bound to that session, whose hook hands every applied
// change on); with none registered, this plain class.

#include <cstdint>

#include "game/replication/ReplicatedArray.h"
#include "game/replication/ReplicatedIds.h"
#include "game/replication/ReplicatedObject.h"
#include "game/replication/ReplicatedRef.h"
#include "game/replication/ReplicatedStrings.h"
#include "game/replication/ReplicatedValues.h"

namespace vv {

class ReplicatedRaceInfo;

class ReplicatedSession : public ReplicatedObject {
 public:
  static constexpr uint16_t kType = 2;
  ReplicatedSession() : ReplicatedObject("ReplicatedSession") {}
  uint16_t NetworkTypeCode() const override { return kType; }

  // The race that NextRace names (its stored, 0-based value), null when
  // the schedule has none there.
  ReplicatedRaceInfo* NextRaceInfo();

  ReplicatedBool Valid;
  ReplicatedSessionId SessionId;
  ReplicatedAddress NetworkId;
  ReplicatedWString SessionName;
  ReplicatedUInt4 Progress;
  ReplicatedUInt4 MaxPublicSlots;
  ReplicatedUInt4 FilledPublicSlots;
  ReplicatedUInt4 MaxPrivateSlots;
  ReplicatedUInt4 FilledPrivateSlots;
  ReplicatedByte CarClass;
  ReplicatedUInt2 CarUpgrades;
  ReplicatedBool RatedGame;
  ReplicatedUInt3 DamageLevel;
  ReplicatedUInt2 DerbyDamageLevel;
  ReplicatedUInt4 TournamentType;
  ReplicatedUInt2 NitroRegen;
  ReplicatedBool ResultsUpdated;
  // Scripts see the stored position plus one.
  ReplicatedUInt4Plus1 NextRace;
  ReplicatedUInt6 AverageSkill;
  ReplicatedRefArray Players;
  ReplicatedRefArray Races;
  ReplicatedRef IngameHost;
  ReplicatedUserIdArray RegisteredPlayers;
  ReplicatedUInt RandomSeed;
  ReplicatedUInt4 NumRaces;
  ReplicatedUInt4 NumDerbies;
  ReplicatedUInt4 NumStunts;
  ReplicatedUInt4 TournamentDisplayType;
  ReplicatedRef KickVote;
  ReplicatedBoolArray PlayerReady;
  ReplicatedRef RaceStatus;
  ReplicatedRef UserData;
};

}  // namespace vv
