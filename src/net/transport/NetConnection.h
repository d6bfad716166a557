#pragma once

// This machine's view of one other machine of the session: how to reach it
// (at one of its addresses or through a third machine that relays), the
// records waiting for it, the reliable packets it has not acknowledged, the
// reliable blocks that arrived ahead of their turn, and how fast it may be
// sent to. It runs the handshake (hellos over the peer's address
// candidates until one side's nonce wins), reliable delivery with acks and
// resends, the time-out and the periodic link reports.
//
// Peer ids: -1 for an unknown sender not yet admitted, 0 for the session a
// joining machine opens to. Everything runs under the transport's lock;
// the queues' first blocks and the reliable packets live inside the object
// so that a steady session does not allocate.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "net/transport/DatagramHeader.h"
#include "net/transport/DatagramSeal.h"
#include "net/transport/FlowControl.h"
#include "net/transport/NetAddressBlock.h"
#include "net/transport/NetMessageQueue.h"
#include "net/transport/ReceiveWindow.h"
#include "platform/Sockets.h"

namespace vv::net {

class NetTransport;
class NetStateStream;
struct RecordView;
class PacketBuffer;

class NetConnection {
 public:
  static constexpr int kMaxOutstanding = 32;
  static constexpr int kPacketStoreSlots = kMaxOutstanding + 1;
  static constexpr int kMaxStreams = 8;
  // The in-order queue's blocks (network heap); it grows while the game
  // does not read.
  static constexpr size_t kInOrderBlock = 2048;
  static constexpr int kMaxLatencyEntries = 16;
  static constexpr int32_t kTimeoutMs = 5000;
  // The most one tick counts towards the time-out and the resend timers
  // (see Tick).
  static constexpr int32_t kLongestTimeoutStepMs = 1000;
  // An established link that has sent nothing for this long sends anyway
  // (see KeepAliveDue).
  static constexpr int32_t kKeepAliveMs = 1000;
  static constexpr int32_t kHandshakeTimeoutMs = 2000;
  static constexpr uint32_t kHelloIntervalMs = 50;
  static constexpr uint32_t kNatHelloIntervalMs = 200;
  static constexpr int32_t kMaxResendDelayMs = 2000;
  static constexpr int32_t kResendMarginMs = 500;
  // A joiner that repeats its join record has not heard its admission: the
  // packets out for longer than this are sent again at once.
  static constexpr int32_t kPromptedResendMs = 200;
  static constexpr int kMaxSends = 10;
  static constexpr uint32_t kStaleMs = 200;
  // How much quicker than the quickest yet a datagram may seem to arrive.
  static constexpr uint32_t kAheadMs = 1000;
  static constexpr uint32_t kUnmeasuredRtt = 9999;
  // The join request: [7][117], the joiner's public key at kJoinKeyAt.
  static constexpr size_t kJoinRecordSize = 119;
  static constexpr size_t kJoinKeyAt = 87;
  // The host's answer to it: [8][40][own id][host id][host's public key].
  static constexpr uint8_t kOwnIdLength = 40;
  static constexpr size_t kOwnIdKeyAt = 10;

  static constexpr uint8_t kLatencyNoLink = 254;
  static constexpr uint8_t kLatencyUnknown = 255;

  enum NatState : uint8_t { kNatNone, kNatWanted, kNatNegotiating, kNatNegotiated, kNatFailed };
  // Why a connection closed, the first reason only: the loss notice's line
  // on standard error names it, so that a peer given up under load says
  // which rule gave it up.
  enum class CloseReason : uint8_t {
    kOpen,
    kClosedHere,
    kTimedOut,
    kResendLimit,
    kNoAnswer,
    kAnsweredAgain,
    kNoMemory,
    kWindowRefused,
  };
  static const char* Describe(CloseReason reason);

  // `joinRecord` is the join request a join target sends as its hello, or
  // null (a blank [7][117]). With a `source` the peer is known to be
  // reachable there: the connection starts established and direct.
  // `peerKey` is the peer's public key (see Sealed), or null. False when
  // its queues cannot be set up (the network heap is short).
  NetConnection(NetTransport& transport, const NetAddressBlock& block, int32_t peerId,
                const platform::Ipv4Endpoint* source, const unsigned char* joinRecord, int32_t handshakeTimeoutMs,
                int ownIndex, int latencyEntries, uint32_t broadcastPosition, const unsigned char* peerKey);
  ~NetConnection();
  NetConnection(const NetConnection&) = delete;
  NetConnection& operator=(const NetConnection&) = delete;

  // Whether the constructor got its queues; a connection without them is
  // closed from the start.
  bool Ready() const { return ready_; }

  // Rules for what a connection takes: nothing once closed; before
  // establishment reliable records wait (a keep-alive, type 18, is dropped)
  // and of unreliable ones only join requests (type 7) are taken.
  const unsigned char* Queue(const unsigned char* record, bool reliable);
  // The next datagram for this peer (header still to be completed by the
  // transport), or null.
  PacketBuffer* BuildPacket(uint32_t now);
  // One datagram credited to this connection; takes over the reference.
  void ReceivePacket(PacketBuffer* datagram, const platform::Ipv4Endpoint& source);
  // Whether a datagram in this peer's name that came straight from
  // `source` can be the peer's. The machine id in a header is no secret,
  // and a source address can be forged too: this only turns away what
  // comes from elsewhere before its seal is checked (Unseal). While
  // the handshake runs the peer may be anywhere; once the link is direct
  // only its address counts; a relayed link takes the peer's own
  // addresses, and hellos (which OnHello weighs by their nonce).
  bool TakesFrom(const platform::Ipv4Endpoint& source, const PacketBuffer& datagram) const;
  void Tick(int32_t elapsedMs);

  // The link's seal (DatagramSeal.h). A connection made with the peer's
  // public key seals everything it sends and takes only datagrams whose
  // seal proves them the peer's; a join target learns the host's key from
  // the host's answer and takes nothing before; a connection made without
  // a key (a stranger's pending join, a test's hand-made link) neither
  // seals nor checks.
  bool Sealed() const { return sealed_; }
  // The peer's public key; zeros while unknown.
  const unsigned char* PeerKey() const { return peerKey_; }
  const unsigned char* SendKey() const { return keys_.send; }
  // Whether a received datagram is the peer's: on a sealed link its tag
  // matches and its counter was not taken before; the counter is then
  // taken and the tag dropped. Nothing else of the connection changes, so
  // a datagram refused here is dropped without effect.
  bool Unseal(PacketBuffer& datagram);
  // The join target's wait for its answer counted in the joining game's own
  // network ticks (each at most the peer group's longest step) instead of
  // the transport's passes: a host started with its joiners on a loaded
  // machine comes to its menus as late as the load makes it, and a joiner
  // counting the wall clock gave it up while it was still starting. The
  // game's ticks slow down with the same load. Once a tick is counted
  // here, the passes count nothing more.
  void CountAnswerWait(int32_t stepMs) {
    answerWaitInTicks_ = true;
    if (!established_) handshakeWaited_ += std::max(stepMs, 0);
  }
  // A joiner repeats its unsealed join request until it hears its host:
  // on the host's sealed link, before the joiner sent anything sealed, it
  // only makes the admission's packets due again (see ResendAdmission).
  bool TakesRepeatedJoin(PacketBuffer& datagram);
  // Datagrams refused by their seal.
  uint32_t Unproved() const { return unproved_; }

  bool AddStream(NetStateStream* stream);
  void RemoveStream(NetStateStream* stream);
  void SetNatState(NatState state, const platform::Ipv4Endpoint& address);
  // Ten times the average of the delivered-rate samples the peer reported.
  uint32_t DeliveredRate() const;

  // The next record received in order (reliable blocks first, then plain
  // records); valid until the next call.
  const unsigned char* NextReceived();
  void Close(CloseReason why = CloseReason::kClosedHere) {
    if (!closed_) why_ = why;
    closed_ = true;
  }
  CloseReason ClosedWhy() const { return why_; }
  // The age at which the peer was last heard (a datagram credited).
  int32_t LastHeardAge() const { return lastHeardAge_; }

  // Latency table: one byte per connection of this machine (its own slot
  // standing for this machine).
  void AddLatencyEntry();
  void EraseLatencyEntry(int index);
  uint8_t LatencyTo(int index) const { return index >= 0 && index < latencyCount_ ? latency_[index] : kLatencyUnknown; }
  uint8_t OwnLatencyByte() const { return ownLatency_; }

  int32_t PeerId() const { return peerId_; }
  void SetPeerId(int32_t id) { peerId_ = id; }
  uint32_t MachineId() const { return block_.id; }
  const NetAddressBlock& Block() const { return block_; }
  const platform::Ipv4Endpoint& CurrentAddress() const { return current_; }
  int OwnIndex() const { return ownIndex_; }
  void SetOwnIndex(int index) { ownIndex_ = index; }

  bool Closed() const { return closed_; }
  // Whether the peer hears where this side sends (a stranger who forged
  // its source address does not): it acknowledged a packet of this
  // connection, or sealed a datagram under the link's keys. A joiner seals
  // only once the host's answer, with the host's key, reached it; its
  // acknowledgements ride on datagrams the flow control paces, and on a
  // lossy link to a loaded machine none came within the host's wait while
  // its sealed clock prompts did: the host closed a join the joiner held
  // for admitted, and the joiner, no longer asking, lost its host.
  bool Answered() const { return answered_ || heardSealed_; }
  bool Established() const { return established_; }
  bool Direct() const { return direct_; }
  bool NonceAgreed() const { return nonceAgreed_; }
  bool LossReported() const { return lossReported_; }
  void SetLossReported() { lossReported_ = true; }
  bool SendDue() const { return sendDue_; }
  void SetSendDue(bool due) { sendDue_ = due; }
  // The game's network tick marks every connection due, and a game busy
  // loading a race, drawing its first slow frames or taking a race down
  // on a loaded machine may not tick for longer than the peer's time-out:
  // the peers dropped it and migrated host. The transport's own thread
  // therefore keeps an established link alive: a datagram (acks, due
  // resends, whatever waits) once a second while nothing else leaves. A
  // game that is gone, or a link that is cut, still times out.
  bool KeepAliveDue() const { return established_ && !closed_ && age_ - lastSentAge_ >= kKeepAliveMs; }
  void NoteSent() { lastSentAge_ = age_; }
  // Clock datagrams, which leave outside the flow control's pacing: a
  // joiner whose shared clock is settling prompts its host with an empty
  // datagram marked kFlagClockPrompt, and the host answers each prompt with
  // a datagram holding only its time echo. Under heavy loss the pacing held
  // both sides to a few datagrams a second, too few time echoes for the
  // clock to settle before a race's start gave up on the joiner.
  void PromptClock() { clockPromptDue_ = true; }
  bool ClockDatagramDue() const { return clockPromptDue_ || echoAsked_; }
  PacketBuffer* BuildClockPacket(uint32_t now);
  bool Probing() const { return probing_; }
  bool Probed() const { return probed_; }
  void SetProbing(bool on) { probing_ = on; }
  void SetProbed(bool on) { probed_ = on; }

  uint32_t Nonce() const { return nonce_; }
  uint32_t RoundTrip() const { return roundTrip_; }
  int32_t RelayPeerId() const { return relayPeerId_; }
  void SetRelayPeerId(int32_t id) { relayPeerId_ = id; }
  uint32_t PeerCapacity() const { return peerCapacity_; }
  uint32_t CapacityShare() const { return capacityShare_; }
  void SetCapacityShare(uint32_t share) { capacityShare_ = share; }
  // Every datagram credited to the connection counts for the reports.
  void Credit(size_t length) { bytesReceived_ = static_cast<uint16_t>(bytesReceived_ + length + 28); }
  uint32_t BroadcastPosition() const { return broadcastPosition_; }
  NatState Nat() const { return nat_; }
  // The negotiated address (state 3).
  const platform::Ipv4Endpoint& NatAddress() const { return natAddress_; }
  int32_t Age() const { return age_; }
  int32_t TimeLeft() const { return timeout_; }
  int OutstandingCount() const { return outstandingCount_; }
  // The resend timer and send count of the i-th outstanding packet, oldest
  // first, and its number.
  int32_t OutstandingTimer(int i) const { return outstanding_[i].timer; }
  uint8_t OutstandingSends(int i) const { return outstanding_[i].sends; }
  uint32_t OutstandingNumber(int i) const;
  uint32_t ReliableCounter() const { return reliableCounter_; }
  const ReceiveWindow& Window() const { return window_; }
  FlowControl& Flow() { return flow_; }
  uint32_t NewestSendTime() const { return newestSendTime_; }
  // Widened numbers of the highest datagram and the last reliable block
  // received.
  uint32_t PacketSequence() const { return packetSequence_; }
  uint32_t ReliableSequence() const { return reliableSequence_; }

 private:
  struct Outstanding {
    int32_t timer;
    uint8_t sends;
    PacketBuffer* packet;
    // The age at the last send.
    int32_t sentAt;
  };

  void FillCandidates();
  void NextCandidate();
  bool CheckHandshakeTimeout();
  PacketBuffer* BuildHello(bool accept);
  void BecomeEstablished(bool direct, const platform::Ipv4Endpoint* at, bool announce = true);
  void AnnounceLatencyTable();
  bool MakeReliablePackets();
  bool TakeReliableRecord(PacketBuffer* packet, const unsigned char* record);
  // False when the connection closed over its resend limit.
  bool CopyDueReliable(PacketBuffer* datagram, int32_t budget);
  void CopyStreams(PacketBuffer* datagram, int32_t budget);
  void Pad(PacketBuffer* datagram);
  void Stamp(PacketBuffer* datagram, unsigned char* echo, uint32_t now);
  // Step 9: numbers the datagram and says how it travels; null when this
  // connection cannot send it (released).
  PacketBuffer* Address(PacketBuffer* datagram);
  PacketBuffer* NewDatagram(size_t size, bool keepVoiceRoom);

  void ReceiveFromUnknown(PacketBuffer* datagram);
  // The join target's first sealed datagram: the host's key from its
  // answer, kept once the datagram's seal matches under it.
  bool LearnHostKey(PacketBuffer& datagram);
  void OnAck(const unsigned char* record);
  void OnReliableBlock(PacketBuffer* datagram, const unsigned char* block, const platform::Ipv4Endpoint& source);
  void OnHello(const unsigned char* record, const platform::Ipv4Endpoint& source);
  // Every host's answer (record 8) a block brings, taken (`fresh`) or a
  // duplicate.
  void CheckAnswer(const RecordView& record, bool fresh);
  // Whether a datagram from `source` can be the peer's own: from one of
  // its addresses (any port) or its negotiated one.
  bool MayBePeer(const platform::Ipv4Endpoint& source) const;
  // The peer's join record came again (see kPromptedResendMs).
  void ResendAdmission();
  bool IsCandidate(const platform::Ipv4Endpoint& source) const;
  void OnTimeEcho(const unsigned char* record);
  void OnLatency(const unsigned char* record);
  void OnReceiveReport(const unsigned char* record);
  void PushUp(const unsigned char* record);

  NetTransport& transport_;
  bool ready_ = false;

  // Identity.
  int32_t peerId_;
  int ownIndex_;
  NetAddressBlock block_;
  platform::Ipv4Endpoint current_;
  platform::Ipv4Endpoint candidates_[NetAddressBlock::kEntries];
  int nextCandidate_ = 0;

  // Queues.
  NetMessageQueue receiveQueue_;
  ReceiveWindow window_;
  // Reliable records in block order, out of the window as soon as their
  // block and every one before it arrived (see OnReliableBlock).
  NetMessageQueue inOrder_;
  NetMessageQueue reliableQueue_;
  NetMessageQueue unreliableQueue_;
  NetMessageQueue controlQueue_;
  NetStateStream* streams_[kMaxStreams] = {};
  int streamCount_ = 0;
  bool windowTurn_ = true;

  // Reliable sending.
  uint32_t reliableCounter_ = 0;
  uint32_t packetCounter_ = 0;
  Outstanding outstanding_[kMaxOutstanding] = {};
  int outstandingCount_ = 0;
  uint32_t broadcastPosition_;

  // Receiving.
  uint32_t packetSequence_ = 0;
  uint32_t reliableSequence_ = 0;
  uint32_t newestSendTime_ = 0;
  // The least time from a send time to its arrival (see ReceivePacket).
  int32_t leastLag_ = 0;
  bool sendTimeSeen_ = false;
  // The time echo kept ready; its hold field is written when it is sent.
  unsigned char timeEcho_[12] = {13, 10};
  uint16_t echoArrival_ = 0;
  uint16_t bytesReceived_ = 0;
  uint32_t reportsSent_ = 0;
  uint32_t reportNumber_ = 0;
  uint16_t reportBytes_ = 0;
  bool reportSeen_ = false;
  uint16_t deliveredSamples_[10] = {};
  int deliveredCount_ = 0;
  int deliveredNext_ = 0;

  // Link state.
  bool closed_ = false;
  CloseReason why_ = CloseReason::kOpen;
  bool established_ = false;
  bool direct_ = false;
  bool nonceAgreed_ = false;
  bool replyDue_ = false;
  // A hello of this connection's own nonce goes to `helloTo_` next (see
  // OnHello).
  bool helloDue_ = false;
  platform::Ipv4Endpoint helloTo_{};
  bool probing_ = false;
  bool probed_ = false;
  bool lossReported_ = false;
  bool answered_ = false;
  bool sendDue_ = false;
  bool clockPromptDue_ = false;
  bool echoAsked_ = false;

  // Timing.
  int32_t age_ = 0;
  int32_t lastSentAge_ = 0;
  int32_t lastHeardAge_ = 0;
  int32_t timeout_ = kTimeoutMs;
  int32_t lastTick_ = 0;
  uint32_t roundTrip_ = kUnmeasuredRtt;
  int32_t handshakeTimeout_;
  // The handshake's wait, each tick counted as the time-out counts it (see
  // CheckHandshakeTimeout).
  int32_t handshakeWaited_ = 0;
  bool answerWaitInTicks_ = false;
  uint32_t nonce_;
  int32_t lastHello_ = INT32_MIN / 2;

  // Relaying.
  int32_t relayPeerId_ = -1;
  uint8_t latency_[kMaxLatencyEntries] = {};
  int latencyCount_ = 0;
  uint8_t ownLatency_ = kLatencyUnknown;
  int32_t nextLatencyAnnouncement_ = 0;
  uint32_t peerCapacity_ = 0;
  uint32_t capacityShare_ = 0;
  int32_t paddingTarget_ = 0;

  // NAT.
  NatState nat_ = kNatNone;
  platform::Ipv4Endpoint natAddress_;
  int32_t natFoundAge_ = 0;

  unsigned char joinRecord_[kJoinRecordSize] = {7, kJoinRecordSize - 2};
  // The join target's link: the own id its first answer gave (-1 before).
  // A host that gave up a join while its answer waited unread in a stopped
  // joiner's socket opens a new one for the request the joiner sends as it
  // wakes, and the new join's blocks are numbered from the first again: the
  // joiner took them for the old join's, answered under an id the host no
  // longer knew, and was never admitted nor lost its host. An answer under
  // another id closes the link, and the joiner asks again (PeerGroup).
  bool joinTarget_ = false;
  int32_t answeredAs_ = -1;

  // Seal.
  bool sealed_ = false;
  bool learnsKey_ = false;
  // The peer sent a datagram whose seal matched.
  bool heardSealed_ = false;
  uint32_t unproved_ = 0;
  unsigned char peerKey_[kSealKeySize] = {};
  LinkKeys keys_;
  SealWindow sealWindow_;
  FlowControl flow_;

  // Fixed storage of the queues' first blocks and the reliable packets.
  unsigned char receiveStorage_[2048];
  unsigned char reliableStorage_[4096];
  unsigned char unreliableStorage_[2048];
  unsigned char controlStorage_[256];
  unsigned char packetStore_[kPacketStoreSlots][kReliablePacketSize];
};

}  // namespace vv::net
