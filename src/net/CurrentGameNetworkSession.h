#pragma once

// What the game asks of the network session, answered by the program's
// current session (the one of the program's network context). Without a
// session, or before it knows its session object, it answers as offline:
// not active, no receiver, a generator that gives 0.

#include "game/GameNetworkSession.h"

namespace vv {

class NetContext;

namespace net {
class Session;
}

class CurrentGameNetworkSession : public GameNetworkSession {
 public:
  CurrentGameNetworkSession();
  // Tests serve the session of a context of their own.
  explicit CurrentGameNetworkSession(NetContext& context) : context_(&context) {}

  bool Active() const override;
  MessageReceiver* Receiver() override;
  uint32_t NextRandom() override;
  ReplicatedPlayer* FindReplicatedPlayer(int32_t networkId) override;
  GameReplication* Replication() override;
  int32_t LocalPeerId() const override;
  bool PeerName(int32_t peerId, std::u16string& name) const override;
  void SetLocalPlayerReady() override;
  bool IsHost() const override;
  void Reset() override;
  // The first local player is back in the lobby: the race's data exchange
  // stops and the others see it gone.
  void MarkRaceLeft() override;
  int32_t RatedGame() const override;
  bool HasVoiceLayer() const override;
  bool VoiceOff() const override;
  bool IsPeerTalking(int32_t networkId) const override;
  std::unique_ptr<RaceSession> CreateRaceSession(int32_t gameMode, int32_t rulesKind) override;
  std::unique_ptr<Player> CreateRemoteParticipant(int32_t playerNumber, RaceSession& race) override;

 private:
  // The session, when it knows its session object.
  net::Session* Live() const;

  NetContext* context_;
};

}  // namespace vv
