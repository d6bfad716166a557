/*
 * Connects the race data exchange to the network race. NetworkRaceLink answers the exchange's
 * questions from the race, the session and the peer group, and forwards its sends and stream
 * registrations to the group. The NetworkRace methods at the end create the exchange on first use
 * and hand it each frame's sending and each incoming record. The time of the last lights is kept
 * in the race and copied into the exchange and back around each send.
 */
#include "net/race/NetworkRaceLink.h"

#include "game/race/Player.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/race/NetworkRace.h"
#include "net/replication/ReplicatedPlayer.h"

namespace vv {

NetworkRaceLink::NetworkRaceLink(NetworkRace& race)
    : race_(race), session_(race.NetSession()), group_(race.Group()) {}

bool NetworkRaceLink::IsPrimary(const Player& participant) const { return race_.IsPrimary(participant); }

int32_t NetworkRaceLink::RecordPeerId(const Player& participant) const { return race_.PeerIdOf(participant); }

int32_t NetworkRaceLink::OwnerPeerId(const Player& participant) const {
  // A participant without a replicated player gives -1, which the exchange treats as no owner.
  ReplicatedPlayer* player = race_.ReplicatedPlayerOf(participant);
  return player ? int32_t(player->PeerId.Get()) : -1;
}

int32_t NetworkRaceLink::HostPeerId() const { return group_.HostId(); }

// Appends to the list without clearing it, so the caller empties it first. Empty player slots are
// skipped.
void NetworkRaceLink::SessionPeerIds(std::vector<int32_t>& out) const {
  for (int32_t i = 0, n = session_.GetNumPlayers(); i < n; ++i)
    if (ReplicatedPlayer* player = session_.GetPlayer(i)) out.push_back(int32_t(player->PeerId.Get()));
}

bool NetworkRaceLink::FirstLocalPlayerInLobby() const {
  ReplicatedPlayer* first = session_.PrimaryPlayer();
  // With no primary player left this also counts as being in the lobby, so the exchange shuts down
  // instead of sending on.
  return !first || first->Status.Get() == ReplicatedPlayer::STATUS_IN_LOBBY;
}

bool NetworkRaceLink::IsNetworkHeapLow() { return session_.Context().pools.IsNetworkHeapLow(); }

std::recursive_mutex& NetworkRaceLink::TransportLock() { return group_.Transport().Lock(); }

void NetworkRaceLink::SendUnreliable(int32_t peerId, const uint8_t* record) { group_.SendToPeer(peerId, record, false); }

void NetworkRaceLink::SendReliableToAllExcept(const uint8_t* record, const std::vector<int32_t>& excluded) {
  group_.SendToAllExcept(record, true, excluded.data(), int(excluded.size()));
}

void NetworkRaceLink::AddStream(int32_t peerId, net::NetStateStream& stream) {
  group_.Transport().AddStream(peerId, &stream);
}

void NetworkRaceLink::RemoveStream(int32_t peerId, net::NetStateStream& stream) {
  group_.Transport().RemoveStream(peerId, &stream);
}

void NetworkRaceLink::Post(int32_t messageId, int32_t argument) { race_.Post(messageId, argument); }

void NetworkRaceLink::CarKeyframeReceived(const Player& performer, int32_t carTimeMs) {
  const int index = performer.playerNumber - 1;
  // Player numbers count from 1 and the array from 0. A number outside the array's range is
  // ignored.
  if (index >= 0 && index < RaceSession::kMaxParticipants) race_.newestRecordedCarTime[index] = carTimeMs;
}

void NetworkRaceLink::PerformersEvent(int32_t messageId, bool kept) {
  if (race_.trace_) race_.trace_->PerformersEvent(messageId, kept);
}

// ---- the network race's side of the exchange ----------------------------------

NetworkRaceData& NetworkRace::DataExchange() {
  if (!dataExchange) {
    // The link and the recordings come first because the exchange keeps references to both. They
    // must also outlive it.
    dataLink = std::make_unique<NetworkRaceLink>(*this);
    stuntRecordings = std::make_unique<ReplayStuntRecordings>();
    dataExchange = std::make_unique<NetworkRaceData>(*this, *dataLink, *stuntRecordings);
  }
  return *dataExchange;
}

void NetworkRace::SendRaceData() {
  ReplicationScope::Use use(session_.Context().replication);
  NetworkRaceData& data = DataExchange();
  // The race's own value wins over the exchange's, so a change the race makes to
  // lastLightStateTime takes effect at the next send.
  data.lastLightTime = lastLightStateTime;
  data.ExchangeData();
  lastLightStateTime = data.lastLightTime;
  // Back in the lobby: records from the peers are no longer heard either.
  if (data.LeftRace()) RemoveCallback();
}

void NetworkRace::ReceiveRaceData(const unsigned char* record, int32_t senderPeer) {
  DataExchange().OnPeerMessage(record, senderPeer);
}

void NetworkRace::RegisterStateStreams() {
  ReplicationScope::Use use(session_.Context().replication);
  DataExchange().Start();
}

void NetworkRace::UnregisterStateStreams() {
  // Tested directly rather than through DataExchange, which would build the whole exchange just to
  // find nothing registered.
  if (dataExchange) dataExchange->UnregisterStateStreams();
}

}  // namespace vv
