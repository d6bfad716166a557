#pragma once

// What the race data exchange needs of the session and the network beside
// the race itself: who owns which participant, whether this machine is
// still racing, the network heap, and the transport's sends and state
// streams. `SessionRaceDataLink` serves it from the real session and peer
// group; tests and the fuzz target give their own.

#include <cstdint>
#include <mutex>
#include <vector>

namespace vv {

struct PlayerInfo;

namespace net {
class NetStateStream;
}

class RaceDataLink {
 public:
  virtual ~RaceDataLink() = default;

  // The race replays a recording: nothing is exchanged.
  virtual bool IsReplay() const = 0;
  // The game flow's player record of a participant number (from 1): its
  // peer id and whether it is its machine's primary player; null when
  // none.
  virtual const PlayerInfo* PlayerRecord(int32_t playerNumber) const = 0;
  // The peer id of the replicated player with this network id, or -1 when
  // the session has none.
  virtual int32_t ReplicatedPeerId(int32_t networkId) const = 0;
  // The peer ids of every player of the replicated session.
  virtual void SessionPeerIds(std::vector<int32_t>& out) const = 0;
  // This machine's first local player has the status STATUS_IN_LOBBY (or
  // there is none): the race is over for this machine.
  virtual bool FirstLocalPlayerInLobby() const = 0;

  virtual bool IsNetworkHeapLow() = 0;
  // The transport's lock: the exchange holds it for its whole run.
  virtual std::recursive_mutex& TransportLock() = 0;
  // One whole record ([type][length][payload]).
  virtual void SendUnreliable(int32_t peerId, const uint8_t* record) = 0;
  virtual void SendReliableToAllExcept(const uint8_t* record, const std::vector<int32_t>& excluded) = 0;
  virtual void AddStream(int32_t peerId, net::NetStateStream& stream) = 0;
  virtual void RemoveStream(int32_t peerId, net::NetStateStream& stream) = 0;
  // The per-peer message callback: `Attach` registers it, `Detach` removes
  // it again.
  virtual void AttachCallback() = 0;
  virtual void DetachCallback() = 0;

  // The race's own answers: a race-begin record (type 57) with the shared
  // clock time it carries, and a game message posted.
  virtual void ReceiveRaceBegin(uint32_t networkTime, int32_t senderId) = 0;
  virtual void Post(int32_t messageId, int32_t argument) = 0;
};

}  // namespace vv
