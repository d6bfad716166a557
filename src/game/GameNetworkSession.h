#pragma once

// What the rules need of the current network session: whether one runs,
// the network message receiver on which the rules of an online race
// listen, and the session's random generator, whose draws every machine of
// the session shares; what the race set-up needs of it: the race session
// of an online race and the participants that stand for remote players.
// The network subsystem implements it; start-up installs it.

#include <cstdint>
#include <memory>
#include <string>

#include "core/RefCounted.h"

namespace vv {

class GameReplication;
class MessageReceiver;
class Player;
class RaceSession;
class ReplicatedPlayer;

class GameNetworkSession : public RefCounted<GameNetworkSession> {
 public:
  virtual ~GameNetworkSession() = default;
  // False offline.
  virtual bool Active() const = 0;
  // Null without a session.
  virtual MessageReceiver* Receiver() = 0;
  // The next 32-bit word of the session's generator.
  virtual uint32_t NextRandom() = 0;
  // The replicated player of a network id; null when the registry is
  // disabled or the id unknown.
  virtual ReplicatedPlayer* FindReplicatedPlayer(int32_t /*networkId*/) { return nullptr; }
  // The session's registry of replicated objects; null without one.
  virtual GameReplication* Replication() { return nullptr; }
  // This machine's peer id in the session; -1 (none) offline.
  virtual int32_t LocalPeerId() const { return -1; }
  // The name of the peer with that id; false (none) when no such peer is
  // known.
  virtual bool PeerName(int32_t /*peerId*/, std::u16string& /*name*/) const { return false; }
  // Leaving an online race for its results: the first local player is
  // ready (no longer waited for); the host resets the session; the network
  // update thread is told the race ended.
  virtual void SetLocalPlayerReady() {}
  virtual bool IsHost() const { return false; }
  virtual void Reset() {}
  virtual void MarkRaceLeft() {}
  // The replicated session's rated flag: the race counts for the ladder.
  virtual int32_t RatedGame() const { return 0; }

  // The race session of a new race (GM_ and GR_ values): the network's
  // race for an online race while a session runs, else a race on this
  // machine alone.
  virtual std::unique_ptr<RaceSession> CreateRaceSession(int32_t gameMode, int32_t rulesKind);
  // The participant of a remote player's slot (its 1-based player
  // number) in that race; null when the race is not the network's.
  virtual std::unique_ptr<Player> CreateRemoteParticipant(int32_t /*playerNumber*/, RaceSession& /*race*/);
  // The installed session's race session, or a local one without a
  // session installed.
  static std::unique_ptr<RaceSession> MakeRaceSession(int32_t gameMode, int32_t rulesKind);

  // Voice chat, as the HUD's player list shows it. Without a voice layer
  // (the default) nobody ever talks; with one, nobody counts as talking
  // while the session's voice is off.
  virtual bool HasVoiceLayer() const { return false; }
  virtual bool VoiceOff() const { return true; }
  // Whether the peer of the network id talks now.
  virtual bool IsPeerTalking(int32_t /*networkId*/) const { return false; }
};

}  // namespace vv
