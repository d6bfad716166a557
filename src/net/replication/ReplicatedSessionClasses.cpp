/*
 * Fills the class factory with one maker per type code, so that a creation record, which carries
 * nothing but a code, can be turned into an object of the right class. The registry constructor
 * calls it, so the codes are known before that registry can receive anything.
 */
#include "net/replication/ReplicatedSessionClasses.h"

#include "game/replication/ReplicatedClassFactory.h"
#include "net/race/IngameReplicationStatus.h"
#include "net/replication/ReplicatedKickVote.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedRaceStatus.h"
#include "net/replication/ReplicatedSession.h"
#include "net/replication/ReplicatedUserData.h"
#include "net/replication/ReplicatedVoiceInfo.h"

namespace vv {

namespace {

template <typename T>
ReplicatedObject* MakeObject() {
  return new T;
}

}  // namespace

void RegisterSessionClasses() {
  // The initialiser of a function-local static runs once, even with several threads calling, so
  // each further registry that is constructed passes through here without registering again.
  static const bool registered = [] {
    ReplicatedClassFactory::Register(ReplicatedRaceInfo::kType, MakeObject<ReplicatedRaceInfo>);
    ReplicatedClassFactory::Register(ReplicatedSession::kType, MakeObject<ReplicatedSession>);
    ReplicatedClassFactory::Register(ReplicatedPlayer::kType, MakeObject<ReplicatedPlayer>);
    ReplicatedClassFactory::Register(ReplicatedKickVote::kType, MakeObject<ReplicatedKickVote>);
    ReplicatedClassFactory::Register(ReplicatedVoiceInfo::kType, MakeObject<ReplicatedVoiceInfo>);
    ReplicatedClassFactory::Register(ReplicatedRaceStatus::kType, MakeObject<ReplicatedRaceStatus>);
    ReplicatedClassFactory::Register(ReplicatedUserData::kType, MakeObject<ReplicatedUserData>);
    ReplicatedClassFactory::Register(IngameReplicationStatus::kType, MakeObject<IngameReplicationStatus>);
    return true;
  }();
  (void)registered;
}

}  // namespace vv
