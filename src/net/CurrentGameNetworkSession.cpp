/*
 * Answers the game's questions about networking by looking the session up through Live() at each
 * call; only the context pointer is kept, so a session that is replaced or deleted between two
 * calls is noticed at the next one. CreateRemoteParticipant alone goes by the race it is given
 * instead. The two methods that change the local player's state make the context's replication
 * scope current before they do so.
 */
#include "net/CurrentGameNetworkSession.h"

#include "game/flow/RaceData.h"
#include "game/race/LocalRaceSession.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetContext.h"
#include "net/peer/GroupReplication.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/peer/SessionPlayer.h"
#include "net/race/NetworkRace.h"
#include "net/race/RemotePlayerController.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedSession.h"

namespace vv {

CurrentGameNetworkSession::CurrentGameNetworkSession() : context_(&NetContext::Program()) {}

// A session counts only when it exists, has the known flag set and has its replicated object.
// Callers rely on all three: RatedGame, for one, uses Replicated() without a null check of its
// own.
net::Session* CurrentGameNetworkSession::Live() const {
  net::Session* session = net::Session::Of(*context_);
  return session && (session->Flags() & net::Session::kFlagSessionKnown) && session->Replicated() ? session : nullptr;
}

bool CurrentGameNetworkSession::Active() const { return Live() != nullptr; }

MessageReceiver* CurrentGameNetworkSession::Receiver() {
  net::Session* session = Live();
  return session ? &session->Group().Dispatcher() : nullptr;
}

uint32_t CurrentGameNetworkSession::NextRandom() {
  net::Session* session = Live();
  return session ? session->Random().Next() : 0;
}

ReplicatedPlayer* CurrentGameNetworkSession::FindReplicatedPlayer(int32_t networkId) {
  net::Session* session = Live();
  return session ? session->FindPlayerByPeerId(networkId) : nullptr;
}

GameReplication* CurrentGameNetworkSession::Replication() {
  net::Session* session = Live();
  return session ? &session->Group().Replication().Registry(1) : nullptr;
}

// Gives -1 also with a live session, as long as its group does not know its own id.
int32_t CurrentGameNetworkSession::LocalPeerId() const {
  net::Session* session = Live();
  return session && session->Group().OwnIdKnown() ? session->Group().OwnId() : -1;
}

// On false, name keeps what the caller had in it.
bool CurrentGameNetworkSession::PeerName(int32_t peerId, std::u16string& name) const {
  net::Session* session = Live();
  ReplicatedPlayer* player = session ? session->FindPlayerByPeerId(peerId) : nullptr;
  if (!player) return false;
  name = player->Name.Get();
  return true;
}

void CurrentGameNetworkSession::SetLocalPlayerReady() {
  net::Session* session = Live();
  ReplicationScope::Use use(context_->replication);
  // The cast gives null both for a missing primary player and for one that is not a SessionPlayer;
  // either way nothing is marked ready.
  if (auto* primary = session ? dynamic_cast<SessionPlayer*>(session->PrimaryPlayer()) : nullptr)
    primary->SetReady(true);
}

bool CurrentGameNetworkSession::IsHost() const {
  net::Session* session = Live();
  return session && session->IsHosting();
}

void CurrentGameNetworkSession::Reset() {
  if (net::Session* session = Live()) session->Reset();
}

void CurrentGameNetworkSession::MarkRaceLeft() {
  net::Session* session = Live();
  if (!session) return;
  ReplicationScope::Use use(context_->replication);
  if (ReplicatedPlayer* primary = session->PrimaryPlayer()) primary->Status.Set(ReplicatedPlayer::STATUS_IN_LOBBY);
}

int32_t CurrentGameNetworkSession::RatedGame() const {
  net::Session* session = Live();
  return session && session->Replicated()->RatedGame.Get() ? 1 : 0;
}

bool CurrentGameNetworkSession::HasVoiceLayer() const {
  net::Session* session = Live();
  return session && session->Services().voice && session->Services().voice->HasVoiceLayer();
}

// A missing session or voice service counts as off, so this answers true where the two other voice
// queries answer false.
bool CurrentGameNetworkSession::VoiceOff() const {
  net::Session* session = Live();
  return !session || !session->Services().voice || session->Services().voice->VoiceOff();
}

bool CurrentGameNetworkSession::IsPeerTalking(int32_t networkId) const {
  net::Session* session = Live();
  return session && session->Services().voice && session->Services().voice->IsPeerTalking(networkId);
}

std::unique_ptr<RaceSession> CurrentGameNetworkSession::CreateRaceSession(int32_t gameMode, int32_t rulesKind) {
  net::Session* session = Live();
  // Both conditions are needed: the online mode without a live session falls back to a local race,
  // and so does any other mode while a session is live.
  if (gameMode == GM_ONLINE_MULTIPLAYER && session) return std::make_unique<NetworkRace>(*session, gameMode, rulesKind);
  return std::make_unique<LocalRaceSession>();
}

// Gives null for a race that is not a NetworkRace, such as the local one CreateRaceSession falls
// back to.
std::unique_ptr<Player> CurrentGameNetworkSession::CreateRemoteParticipant(int32_t playerNumber, RaceSession& race) {
  auto* network = dynamic_cast<NetworkRace*>(&race);
  if (!network) return nullptr;
  return std::make_unique<RemotePlayerController>(playerNumber, *network);
}

}  // namespace vv
