#include "net/peer/SessionTrust.h"

#include <algorithm>
#include <cstring>

#include "game/replication/ReplicatedMember.h"
#include "net/peer/GroupReplication.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedSession.h"

namespace vv::net {

namespace {

int32_t IndexOf(const ReplicatedObject& object, const ReplicatedMember& member) {
  for (int32_t i = 0; i < object.MemberCount(); ++i)
    if (object.Member(i) == &member) return i;
  return -1;
}

}  // namespace

bool SessionTrust::IsHost(int32_t registryIndex, uint32_t peer) const {
  return group_.Replication().IsHost(registryIndex, peer);
}

bool SessionTrust::ChangesHostOnlyMembers(const ReplicatedPlayer& player, const uint8_t* record) {
  const uint32_t members = uint32_t(player.MemberCount());
  const size_t bodyBytes = record[1] >= 3 ? size_t(record[1]) - 3 : 0;
  if (bodyBytes * 8 < members) return true;
  // The delta's member mask opens its body: an integer of one bit per
  // member as a bit stream writes it (whole low bytes first, then the
  // rest's bits from the top of the next byte), read in place, since every
  // delta passes here.
  uint8_t bytes[4] = {};
  const uint32_t bits = std::min<uint32_t>(members, 32);
  std::memcpy(bytes, record + 5, (bits + 7) / 8);
  if (const uint32_t rest = bits & 7) bytes[bits / 8] = uint8_t(bytes[bits / 8] >> (8 - rest));
  const uint32_t mask = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  for (const ReplicatedMember* member : {static_cast<const ReplicatedMember*>(&player.PeerId),
                                         static_cast<const ReplicatedMember*>(&player.Kicked),
                                         static_cast<const ReplicatedMember*>(&player.PlayerColor),
                                         static_cast<const ReplicatedMember*>(&player.TournamentPoints)}) {
    const int32_t i = IndexOf(player, *member);
    if (i >= 0 && (mask >> i & 1u)) return true;
  }
  return false;
}

bool SessionTrust::MayWriteDelta(int32_t registryIndex, const ReplicatedObject& object, const uint8_t* record,
                                 uint32_t peer) const {
  if (registryIndex != 0) return ReplicationWriterPolicy::MayWriteDelta(registryIndex, object, record, peer);
  if (const auto* player = dynamic_cast<const ReplicatedPlayer*>(&object))
    return player->PeerId.Get() == peer && !ChangesHostOnlyMembers(*player, record);
  // The voice info and user data a player names are its machine's.
  for (int32_t i = 0; i < session_.GetNumPlayers(); ++i) {
    ReplicatedPlayer* player = session_.GetPlayer(i);
    if (!player) continue;
    if (player->VoiceInfo.Handle().Id() == object.id || player->UserData.Handle().Id() == object.id)
      return player->PeerId.Get() == peer;
  }
  return ReplicationWriterPolicy::MayWriteDelta(registryIndex, object, record, peer);
}

}  // namespace vv::net
