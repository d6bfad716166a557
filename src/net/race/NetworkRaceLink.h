#pragma once

// The race data exchange's view of a network race: its player records,
// the session's replicated players, the peer group's sends, state streams
// and the network heap, and the race's game messages.

#include <cstdint>

#include "net/race/RaceDataLink.h"

namespace vv {

class NetworkRace;

namespace net {
class PeerGroup;
class Session;
}  // namespace net

class NetworkRaceLink : public RaceDataLink {
 public:
  explicit NetworkRaceLink(NetworkRace& race);

  bool IsPrimary(const Player& participant) const override;
  int32_t RecordPeerId(const Player& participant) const override;
  int32_t OwnerPeerId(const Player& participant) const override;
  int32_t HostPeerId() const override;
  void SessionPeerIds(std::vector<int32_t>& out) const override;
  bool FirstLocalPlayerInLobby() const override;
  bool IsNetworkHeapLow() override;
  std::recursive_mutex& TransportLock() override;
  void SendUnreliable(int32_t peerId, const uint8_t* record) override;
  void SendReliableToAllExcept(const uint8_t* record, const std::vector<int32_t>& excluded) override;
  void AddStream(int32_t peerId, net::NetStateStream& stream) override;
  void RemoveStream(int32_t peerId, net::NetStateStream& stream) override;
  void Post(int32_t messageId, int32_t argument) override;
  void CarKeyframeReceived(const Player& performer, int32_t carTimeMs) override;
  void PerformersEvent(int32_t messageId, bool kept) override;

 private:
  NetworkRace& race_;
  // Kept apart from the race: the streams go off while it ends.
  net::Session& session_;
  net::PeerGroup& group_;
};

}  // namespace vv
