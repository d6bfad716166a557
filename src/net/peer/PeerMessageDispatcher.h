#pragma once

// Race events in turns: every machine of a network race sees every other
// machine's race events (the 6xxx messages) at the same moments and in the
// same order, also while a direct link is broken or after a peer has left.
//
// Race events posted on this machine become records 130. Time is cut into
// turns of 500 ms; each machine sends a tick (116) when one of its turns
// ends. A turn goes back to the game only once every live peer has
// completed it, its events from all peers sorted by (time, argument byte,
// place in the sender's turn), the same order on every machine. Each
// machine keeps the recent turns of every peer, so that a peer whose direct
// link to another broke gets that peer's stream relayed by a third one
// (123 subscribe, 124 unsubscribe, 125 and 126 framing relayed turns). A
// peer no relay can serve is given up; its departure (129) lands in the
// turn current then and reaches the game as message 7020.
//
// As a receiver of the message queue it takes the race events
// (category 32) at once and hands delivered turns back as messages of its own. The
// network race drives it with the race clock; between races the peer group
// drives it and throws away what it delivers.
//
// Peers are trusted only as far as they must be: a peer speaks only for
// its own stream, or for another's through the relay this machine chose;
// a peer cannot post anything but a race event into this machine; a peer
// that runs too far ahead, or whose race clock falls 24 s behind this
// machine's, is cut off alone.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Message.h"
#include "core/MessageIds.h"
#include "core/MessageReceiver.h"
#include "net/peer/MessageChannel.h"
#include "net/peer/PeerStream.h"
#include "net/transport/NetAddressBlock.h"
#include "net/transport/NetMessageQueue.h"

namespace vv {
class BinnedHeap;
}

namespace vv::net {

// What the dispatcher needs of the peer group: the channel's needs (a
// record reliably to one peer, nothing when its connection is closed; for
// this machine's own id, IsConnected tells whether the id is known), and
// this machine's peer id.
class DispatcherLink : public ChannelLink {
 public:
  // -1 while unknown.
  virtual int32_t OwnPeerId() = 0;
};

class PeerMessageDispatcher : public MessageReceiver {
 public:
  static constexpr int kMostStreams = PeerStream::kSlots;
  static constexpr int32_t kTurnMs = 500;
  // A peer that holds this many fewer turns of a stream than this machine,
  // or has completed this many fewer turns of its own, is cut off.
  static constexpr uint32_t kLagCutOff = 48;
  static constexpr size_t kTickSize = 16;
  static constexpr size_t kQueueBlock = 256;
  static constexpr size_t kGatheredReserve = 256;
  static constexpr int32_t kDepartureMessage = EVENT_NETWORK_PEER_DEPARTED;

  PeerMessageDispatcher(DispatcherLink& link, BinnedHeap& heap);
  ~PeerMessageDispatcher() override;
  PeerMessageDispatcher(const PeerMessageDispatcher&) = delete;
  PeerMessageDispatcher& operator=(const PeerMessageDispatcher&) = delete;

  // The message queue's side.
  uint32_t ImmediateMask() override;
  void Handle(const Message& message) override;
  bool NextMessage(Message& out) override;

  // A stream for a machine of the race, unless it has one; false when 12
  // are listed (a 13th is refused).
  bool AddPeer(int32_t peerId);
  // Race start: enabled at time 0, the streams sorted by peer id and fresh.
  void Start();
  // One step at race time `now`.
  void Update(int32_t now);
  // The race is over for everybody: the streams are deleted, disabled.
  void Stop();
  // The peer group's driving between races: a step further, and whatever
  // was delivered is dropped (nobody reads it then).
  void Drive(int32_t stepMs);
  // One record reliably to the peer of every stream but this machine's.
  void SendToPeers(const unsigned char* record);
  // One record on a stream: from `source` (-1: this machine), relayed when
  // a relay passed it on.
  void Handle(PeerStream* stream, const unsigned char* record, int32_t source, bool relayed);
  // What a peer sent: records 116 and above from a peer that has a stream.
  void OnRecord(const unsigned char* record, int32_t source);
  // The same in the shape of the peer group's message listeners.
  static void RecordListener(const unsigned char* record, int32_t source, const NetAddressBlock& sender, void* user);

  // For the owner and tests.
  bool Enabled() const { return enabled_; }
  int32_t TickTime() const { return tickTime_; }
  int32_t Now() const { return now_; }
  int32_t DeliveredTurns() const { return delivered_; }
  bool StopAnnounced() const { return stopAnnounced_; }
  int StreamCount() const { return int(streams_.size()); }
  PeerStream* StreamAt(int slot) { return slot >= 0 && slot < StreamCount() ? streams_[size_t(slot)].get() : nullptr; }
  PeerStream* Find(int32_t peerId);
  PeerStream* OwnStream() { return own_; }
  bool IncomingEmpty() const { return incoming_.IsEmpty(); }
  bool OutgoingEmpty() const { return outgoing_.IsEmpty(); }

  // Race events that never travel: lap records, high-score places and the
  // frame's hardest contact are each machine's own.
  static bool StaysLocal(int32_t messageId);

 private:
  int SlotOf(const PeerStream* stream) const;
  PeerStream* Stream(int32_t peerId) { return Find(peerId); }
  void EmitTicks(int32_t t);
  void BuildTick(unsigned char tick[kTickSize]);
  void SendOutgoing();
  bool CheckStreams();
  void DeliverTurn();
  void RecordDeparture(PeerStream& stream);
  void ServeSubscribers(PeerStream& stream);
  void SetRelay(PeerStream& stream, int32_t peer);
  void Trim(PeerStream& stream);
  void Take(PeerStream& stream, const unsigned char* record, int32_t source, bool relayed);
  void TakeTick(PeerStream& stream, const unsigned char* tick, int32_t source, bool relayed);
  void Store(PeerStream& stream, const unsigned char* record);
  void CutOff(PeerStream& stream, const char* why);
  bool CutOffLaggards();
  bool Connected(const PeerStream& stream);

  // This machine's race events of one update, in the order they go out.
  struct Outgoing {
    unsigned char bytes[13];
    size_t arrival;
  };
  // A record of the turn being delivered, with its place in its turn.
  struct Gathered {
    const unsigned char* record;
    int32_t time;
    uint8_t argument;
    int position;
    int stream;
  };

  DispatcherLink& link_;
  std::vector<std::unique_ptr<PeerStream>> streams_;
  // Reused from update to update: a turn allocates nothing once they have
  // grown to the largest turn yet.
  std::vector<Outgoing> outgoingSorted_;
  std::vector<Gathered> gathered_;
  int32_t tickTime_ = 0;
  int32_t now_ = 0;
  bool enabled_ = false;
  PeerStream* own_ = nullptr;
  int32_t delivered_ = 0;
  NetMessageQueue incoming_;
  NetMessageQueue outgoing_;
  bool stopAnnounced_ = false;
  unsigned char incomingFirst_[1024];
  unsigned char outgoingFirst_[1024];
};

}  // namespace vv::net
