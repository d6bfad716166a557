/*
 * Answers the race data exchange's questions from the live session and passes its sends and
 * streams on to the peer group. Incoming records take the other way: the peer group calls the
 * registered static listener, which forwards them to the receiver, if one is set. The session and
 * race data are held by reference and must outlive this object, whose destructor still uses the
 * session.
 */
#include "net/race/SessionRaceDataLink.h"

#include "core/MessageQueue.h"
#include "game/GameNetworkSession.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/race/NetworkRaceData.h"
#include "net/replication/ReplicatedPlayer.h"

namespace vv {

SessionRaceDataLink::SessionRaceDataLink(const RaceData& race, net::Session& session)
    : race_(race), session_(session) {}

// The peer group's listener entry holds a raw pointer to this object, so it must be gone before
// the object is.
SessionRaceDataLink::~SessionRaceDataLink() { DetachCallback(); }

bool SessionRaceDataLink::IsReplay() const { return Player::race.replayPlayback; }

const PlayerInfo* SessionRaceDataLink::PlayerRecord(int32_t playerNumber) const { return race_.Player(playerNumber); }

int32_t SessionRaceDataLink::ReplicatedPeerId(int32_t networkId) const {
  // One rule for every participant's replicated player: the game's.
  GameNetworkSession* game = GameNetworkSession::Instance();
  ReplicatedPlayer* player = game ? game->FindReplicatedPlayer(networkId) : nullptr;
  // Both a missing game session and an unknown network id end as -1.
  return player ? int32_t(player->PeerId.Get()) : -1;
}

void SessionRaceDataLink::SessionPeerIds(std::vector<int32_t>& out) const {
  // Ids are appended without clearing the list or removing duplicates, so a peer with two players
  // appears twice. Empty player slots are skipped.
  for (int32_t i = 0, n = session_.GetNumPlayers(); i < n; ++i)
    if (ReplicatedPlayer* player = session_.GetPlayer(i)) out.push_back(int32_t(player->PeerId.Get()));
}

bool SessionRaceDataLink::FirstLocalPlayerInLobby() const {
  ReplicatedPlayer* first = session_.PrimaryPlayer();
  return !first || first->Status.Get() == ReplicatedPlayer::STATUS_IN_LOBBY;
}

bool SessionRaceDataLink::IsNetworkHeapLow() { return session_.Context().pools.IsNetworkHeapLow(); }

std::recursive_mutex& SessionRaceDataLink::TransportLock() { return session_.Group().Transport().Lock(); }

void SessionRaceDataLink::SendUnreliable(int32_t peerId, const uint8_t* record) {
  session_.Group().SendToPeer(peerId, record, false);
}

void SessionRaceDataLink::SendReliableToAllExcept(const uint8_t* record, const std::vector<int32_t>& excluded) {
  // With nobody excluded the count is 0 and the pointer may be null.
  session_.Group().SendToAllExcept(record, true, excluded.data(), int(excluded.size()));
}

void SessionRaceDataLink::AddStream(int32_t peerId, net::NetStateStream& stream) {
  session_.Group().Transport().AddStream(peerId, &stream);
}

void SessionRaceDataLink::RemoveStream(int32_t peerId, net::NetStateStream& stream) {
  session_.Group().Transport().RemoveStream(peerId, &stream);
}

void SessionRaceDataLink::AttachCallback() {
  // A second entry for the same object would deliver each record twice, and detaching is done only
  // once.
  if (attached_) return;
  session_.Group().MessageListeners().push_back({&SessionRaceDataLink::OnMessage, this});
  attached_ = true;
}

void SessionRaceDataLink::DetachCallback() {
  if (!attached_) return;
  // The function and object pointer together identify the entry, so they must match the pair given
  // on attaching.
  session_.Group().RemoveListener(&SessionRaceDataLink::OnMessage, this);
  attached_ = false;
}

void SessionRaceDataLink::OnMessage(const unsigned char* record, int32_t senderId, const net::NetAddressBlock&,
                                    void* user) {
  auto* link = static_cast<SessionRaceDataLink*>(user);
  // Without a receiver the record is dropped, so clearing the receiver stops delivery even while
  // the callback stays attached.
  if (link->receiver_) link->receiver_->OnPeerMessage(record, senderId);
}

void SessionRaceDataLink::ReceiveRaceBegin(uint32_t networkTime, int32_t senderId) {
  // Calling an empty std::function would throw, so a race-begin record without a handler is
  // ignored.
  if (onRaceBegin) onRaceBegin(networkTime, senderId);
}

void SessionRaceDataLink::Post(int32_t messageId, int32_t argument) {
  // With no message queue the message is lost, and the caller is not told.
  if (MessageQueue* queue = MessageQueue::Instance()) queue->PostId(messageId, argument);
}

}  // namespace vv
