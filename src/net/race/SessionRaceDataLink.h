#pragma once

// The race data exchange's view of the real session: the game flow's
// player records, the session's replicated players, the peer group's
// sends, state streams and message listeners, and the network heap.

#include <cstdint>
#include <functional>

#include "net/race/RaceDataLink.h"

namespace vv {

struct RaceData;
class NetworkRaceData;

namespace net {
class NetAddressBlock;
class Session;
}  // namespace net

class SessionRaceDataLink : public RaceDataLink {
 public:
  SessionRaceDataLink(const RaceData& race, net::Session& session);
  ~SessionRaceDataLink() override;

  // Where the peers' records go while the callback is attached.
  void SetReceiver(NetworkRaceData* receiver) { receiver_ = receiver; }
  // The race's handler of the race-begin record.
  std::function<void(uint32_t networkTime, int32_t senderId)> onRaceBegin;

  bool IsReplay() const override;
  const PlayerInfo* PlayerRecord(int32_t playerNumber) const override;
  int32_t ReplicatedPeerId(int32_t networkId) const override;
  void SessionPeerIds(std::vector<int32_t>& out) const override;
  bool FirstLocalPlayerInLobby() const override;
  bool IsNetworkHeapLow() override;
  std::recursive_mutex& TransportLock() override;
  void SendUnreliable(int32_t peerId, const uint8_t* record) override;
  void SendReliableToAllExcept(const uint8_t* record, const std::vector<int32_t>& excluded) override;
  void AddStream(int32_t peerId, net::NetStateStream& stream) override;
  void RemoveStream(int32_t peerId, net::NetStateStream& stream) override;
  void AttachCallback() override;
  void DetachCallback() override;
  void ReceiveRaceBegin(uint32_t networkTime, int32_t senderId) override;
  void Post(int32_t messageId, int32_t argument) override;

 private:
  static void OnMessage(const unsigned char* record, int32_t senderId, const net::NetAddressBlock& sender, void* user);

  const RaceData& race_;
  net::Session& session_;
  NetworkRaceData* receiver_ = nullptr;
  bool attached_ = false;
};

}  // namespace vv
