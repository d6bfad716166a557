#pragma once

// Every player of a session, local or remote, as all the machines see it.
// The member order is the wire order. What one machine keeps for itself
// about a player (its controller, the ready handshake, the kick timer, the
// voice player) is SessionPlayer's.

#include <cstdint>

#include "game/replication/ReplicatedIds.h"
#include "game/replication/ReplicatedObject.h"
#include "game/replication/ReplicatedRef.h"
#include "game/replication/ReplicatedStrings.h"
#include "game/replication/ReplicatedValues.h"

namespace vv {

using ReplicatedUInt1 = ReplicatedScalar<UnsignedCodec<uint32_t, 1>>;

class ReplicatedPlayer : public ReplicatedObject {
 public:
  static constexpr uint16_t kType = 3;
  enum PlayerStatus : uint32_t {
    STATUS_IN_LOBBY = 0,
    STATUS_CHANGING_CAR = 1,
    STATUS_LOADING = 2,
    STATUS_INGAME_RACING = 3,
    STATUS_INGAME_NOT_READY = 4,
    STATUS_INGAME_READY = 5,
    STATUS_INGAME_READY_CONTINUE = 6,
  };
  enum KickVote : uint32_t { VOTE_NOTVOTED = 0, VOTE_NO = 1, VOTE_YES = 2 };
  // The colour a new player starts with, an index into the game's colour
  // table.
  static constexpr uint8_t kFirstColor = 64;

  ReplicatedPlayer() : ReplicatedObject("ReplicatedPlayer") {}
  uint16_t NetworkTypeCode() const override { return kType; }

  ReplicatedUInt PeerId;
  ReplicatedUserId UId;
  ReplicatedBool Primary;
  ReplicatedBool LocalReady;
  ReplicatedBool Valid;
  ReplicatedUInt3 CarSkin;
  ReplicatedUInt1 CharacterType;
  ReplicatedBool Kicked;
  ReplicatedByte Car;
  ReplicatedBool CarValid;
  ReplicatedWString Name;
  ReplicatedInt RacePoints;
  ReplicatedUInt6 RaceLevel;
  ReplicatedInt DerbyPoints;
  ReplicatedUInt6 DerbyLevel;
  ReplicatedInt StuntPoints;
  ReplicatedUInt6 StuntLevel;
  ReplicatedBool Disconnected;
  ReplicatedUInt3 Status;
  ReplicatedUInt2 Vote;
  ReplicatedUInt2 UpgradeLevel;
  ReplicatedByte TournamentPoints;
  ReplicatedByte PlayerColor;
  ReplicatedRef VoiceInfo;
  ReplicatedRef UserData;
};

}  // namespace vv
