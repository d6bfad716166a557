#pragma once

// Whom the session's registries believe, installed over the peer group's
// own rule while a session runs. The host writes everything. A player's
// own machine (its PeerId) writes that player, except the members only
// the host writes (PeerId, Kicked, PlayerColor, TournamentPoints: a delta
// from elsewhere that carries any of them is dropped whole), and the voice
// info and user data the player names. Everything else keeps the default
// rule (the object's creator or its named writer).

#include <cstdint>

#include "net/replication/ReplicationLink.h"

namespace vv {
class ReplicatedPlayer;
}

namespace vv::net {

class PeerGroup;
class Session;

class SessionTrust : public ReplicationWriterPolicy {
 public:
  SessionTrust(PeerGroup& group, Session& session) : group_(group), session_(session) {}

  bool IsHost(int32_t registryIndex, uint32_t peer) const override;
  bool MayWriteDelta(int32_t registryIndex, const ReplicatedObject& object, const uint8_t* record,
                     uint32_t peer) const override;

  // Whether the delta record (46) of the player changes a member that
  // only the host writes; a body too short for its mask counts as one.
  static bool ChangesHostOnlyMembers(const ReplicatedPlayer& player, const uint8_t* record);

 private:
  PeerGroup& group_;
  Session& session_;
};

}  // namespace vv::net
