#pragma once

// What the race data exchange needs of the race's session and network
// beside the race itself: who owns which participant, whether this machine
// is still racing, the network heap, and the transport's sends and state
// streams. `NetworkRaceLink` serves it from the network race; tests and the
// fuzz target give their own.

#include <cstdint>
#include <mutex>
#include <vector>

namespace vv {

class Player;

namespace net {
class NetStateStream;
}

class RaceDataLink {
 public:
  virtual ~RaceDataLink() = default;

  // The participant's player record marks it its machine's primary player.
  virtual bool IsPrimary(const Player& participant) const = 0;
  // The peer id of the participant's player record, and of its replicated
  // player (the machine that owns it); -1 when there is none.
  virtual int32_t RecordPeerId(const Player& participant) const = 0;
  virtual int32_t OwnerPeerId(const Player& participant) const = 0;
  // The session host's peer id; -1 when none is known.
  virtual int32_t HostPeerId() const = 0;
  // The peer ids of every player of the replicated session.
  virtual void SessionPeerIds(std::vector<int32_t>& out) const = 0;
  // This machine's first local player has the status STATUS_IN_LOBBY (or
  // there is none): the race is over for this machine.
  virtual bool FirstLocalPlayerInLobby() const = 0;

  virtual bool IsNetworkHeapLow() = 0;
  // The transport's lock: the exchange holds it while it sends.
  virtual std::recursive_mutex& TransportLock() = 0;
  // One whole record ([type][length][payload]).
  virtual void SendUnreliable(int32_t peerId, const uint8_t* record) = 0;
  virtual void SendReliableToAllExcept(const uint8_t* record, const std::vector<int32_t>& excluded) = 0;
  virtual void AddStream(int32_t peerId, net::NetStateStream& stream) = 0;
  virtual void RemoveStream(int32_t peerId, net::NetStateStream& stream) = 0;

  // A game message posted.
  virtual void Post(int32_t messageId, int32_t argument) = 0;
  // A performer's car keyframe arrived: its recording now reaches this
  // car time (the watchers' clock holds behind it).
  virtual void CarKeyframeReceived(const Player& /*performer*/, int32_t /*carTimeMs*/) {}
  // A performer's race event arrived (its message id), and whether this
  // machine's event log kept it to play it back.
  virtual void PerformersEvent(int32_t /*messageId*/, bool /*kept*/) {}
};

}  // namespace vv
