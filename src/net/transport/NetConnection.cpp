#include "net/transport/NetConnection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/LittleEndian.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/transport/NetRecordCatalogue.h"
#include "net/transport/NetStateStream.h"
#include "net/transport/NetTransport.h"
#include "net/transport/PacketBuffer.h"
#include "net/transport/TransportServices.h"

namespace vv::net {

namespace {

bool IsZero(const platform::Ipv4Endpoint& e) { return e.address == 0 && e.port == 0; }

uint32_t HostOrder(const NetEndpoint& e) {
  return uint32_t(e.address[0]) << 24 | uint32_t(e.address[1]) << 16 | uint32_t(e.address[2]) << 8 | e.address[3];
}

}  // namespace

NetConnection::NetConnection(NetTransport& transport, const NetAddressBlock& block, int32_t peerId,
                             const platform::Ipv4Endpoint* source, const unsigned char* joinRecord,
                             int32_t handshakeTimeoutMs, int ownIndex, int latencyEntries, uint32_t broadcastPosition,
                             const unsigned char* peerKey)
    : transport_(transport),
      peerId_(peerId),
      ownIndex_(ownIndex),
      block_(block),
      broadcastPosition_(broadcastPosition),
      handshakeTimeout_(handshakeTimeoutMs),
      nonce_(transport.Context().random()) {
  BinnedHeap& heap = transport.Heap();
  ready_ = receiveQueue_.Init(heap, 0, true, receiveStorage_, sizeof receiveStorage_) && window_.Init(heap) &&
           inOrder_.Init(heap, kInOrderBlock, false, nullptr, kInOrderBlock) &&
           reliableQueue_.Init(heap, 1024, false, reliableStorage_, sizeof reliableStorage_) &&
           unreliableQueue_.Init(heap, 0, true, unreliableStorage_, sizeof unreliableStorage_) &&
           controlQueue_.Init(heap, 0, true, controlStorage_, sizeof controlStorage_);
  if (!ready_) Close(CloseReason::kNoMemory);
  if (joinRecord) std::memcpy(joinRecord_, joinRecord, kJoinRecordSize);
  if (peerKey && LinkKeys::Derive(transport.KeyPair(), peerKey, &keys_)) {
    std::memcpy(peerKey_, peerKey, kSealKeySize);
    sealed_ = true;
  }
  joinTarget_ = peerId == 0 && joinRecord;
  learnsKey_ = !sealed_ && joinTarget_;
  latencyCount_ = std::min(latencyEntries, kMaxLatencyEntries);
  std::fill(std::begin(latency_), std::end(latency_), kLatencyUnknown);
  if (peerId != -1) FillCandidates();
  nat_ = transport.OnlineSession() ? kNatWanted : kNatNone;
  // The transport announces the latency table once the connection is in
  // its table.
  if (source) BecomeEstablished(true, source, false);
}

NetConnection::~NetConnection() {
  keys_.Wipe();
  for (int i = 0; i < outstandingCount_; ++i) outstanding_[i].packet->Release();
  outstandingCount_ = 0;
}

const char* NetConnection::Describe(CloseReason reason) {
  switch (reason) {
    case CloseReason::kOpen: return "open";
    case CloseReason::kClosedHere: return "closed by this machine's session";
    case CloseReason::kTimedOut: return "nothing heard for the time-out";
    case CloseReason::kResendLimit: return "a reliable packet went unacknowledged through every resend";
    case CloseReason::kNoAnswer: return "the join target never answered";
    case CloseReason::kAnsweredAgain: return "the host answered this join again under another peer id";
    case CloseReason::kNoMemory: return "the network heap is short";
    case CloseReason::kWindowRefused: return "a received block did not fit its slot";
  }
  return "?";
}

uint32_t NetConnection::OutstandingNumber(int i) const { return outstanding_[i].packet->Sequence(); }

const unsigned char* NetConnection::Queue(const unsigned char* record, bool reliable) {
  if (closed_) return nullptr;
  if (reliable) {
    // A reliable packet keeps 256 bytes for records: a longer one could
    // never leave and would hold back everything behind it.
    if (record[1] > kMaxReliablePayload) return nullptr;
    if (!established_ && record[0] == kRecordKeepAlive) return nullptr;
    const unsigned char* stored = reliableQueue_.Push(record);
    if (!stored) Close(CloseReason::kNoMemory);
    return stored;
  }
  if (!established_ && record[0] != kRecordJoinRequest) return nullptr;
  return unreliableQueue_.Push(record);
}

void NetConnection::FillCandidates() {
  const NetAddressBlock own = GetLocalAddressBlock(transport_.Context());
  struct Range {
    uint32_t net, mask;
  };
  // Private ranges first, where this machine has an address of its own:
  // a peer on the same network is best reached there.
  static constexpr Range kPrivate[] = {{0xC0A80000u, 0xFFFF0000u}, {0x0A000000u, 0xFF000000u}, {0xAC100000u, 0xFFF00000u}};
  bool taken[NetAddressBlock::kEntries] = {};
  int n = 0;
  for (const Range& range : kPrivate) {
    bool mine = false;
    for (const NetEndpoint& e : own.entries) mine = mine || (HostOrder(e) != 0 && (HostOrder(e) & range.mask) == range.net);
    if (!mine) continue;
    for (int i = 0; i < NetAddressBlock::kEntries; ++i) {
      const uint32_t a = HostOrder(block_.entries[i]);
      if (!taken[i] && a != 0 && (a & range.mask) == range.net) {
        candidates_[n++] = ToIpv4Endpoint(block_.entries[i]);
        taken[i] = true;
      }
    }
  }
  for (int i = 0; i < NetAddressBlock::kEntries; ++i) {
    const NetEndpoint& e = block_.entries[i];
    if (!taken[i] && (HostOrder(e) != 0 || e.port != 0)) candidates_[n++] = ToIpv4Endpoint(e);
  }
  while (n < NetAddressBlock::kEntries) candidates_[n++] = {};
}

void NetConnection::NextCandidate() {
  if (nat_ == kNatNegotiated) {
    current_ = natAddress_;
    return;
  }
  if (established_) return;
  for (int step = 0; step < 5; ++step) {
    const int i = nextCandidate_;
    nextCandidate_ = (nextCandidate_ + 1) % NetAddressBlock::kEntries;
    if (!IsZero(candidates_[i])) {
      current_ = candidates_[i];
      return;
    }
  }
}

void NetConnection::BecomeEstablished(bool direct, const platform::Ipv4Endpoint* at, bool announce) {
  const bool changed = !established_ || direct_ != direct;
  established_ = true;
  direct_ = direct;
  if (direct) nonceAgreed_ = true;
  if (at) current_ = *at;
  timeout_ = kTimeoutMs;
  if (announce && changed) AnnounceLatencyTable();
}

void NetConnection::AnnounceLatencyTable() { transport_.SendLatencyTable(peerId_); }

// The handshake's wait counts each tick as the time-out does, at most
// kLongestTimeoutStepMs: the hellos' answers that came while this side's
// transport was kept from running (a starved or stalled process) are read
// only after the tick that counts that gap. Counted whole, a joiner gave
// up its host, or a member its new peer, with the answer waiting in its
// socket.
bool NetConnection::CheckHandshakeTimeout() {
  if (established_ || handshakeWaited_ <= handshakeTimeout_) return false;
  if (peerId_ == 0) {
    // The join target never answered: the join failed.
    Close(CloseReason::kNoAnswer);
    return true;
  }
  BecomeEstablished(false, nullptr);
  if (nat_ == kNatWanted) {
    nat_ = kNatNegotiating;
    if (NetNatCoordinator* nat = transport_.NatCoordinator()) nat->Negotiate(peerId_, transport_.OwnPeerId());
  }
  return true;
}

void NetConnection::Tick(int32_t elapsedMs) {
  if (closed_) return;
  flow_.Tick(transport_.Now());
  age_ += elapsedMs;
  // The time-out counts the time this side could have heard the peer. A
  // tick that comes long after the last (the transport's thread kept from
  // running: a starved machine, a stalled process, the lock held through a
  // long game tick) ticks before the datagrams that came meanwhile are
  // read from the socket: counted whole, it closed a peer whose datagrams
  // were waiting, and a host dropped every member at once.
  const int32_t counted = std::min(elapsedMs, kLongestTimeoutStepMs);
  timeout_ -= counted;
  if (!established_ && !answerWaitInTicks_) handshakeWaited_ += counted;
  if (timeout_ < 0 && established_ && (direct_ || relayPeerId_ == -1)) {
    Close(CloseReason::kTimedOut);
    return;
  }
  // The resend timers count the same time: such a tick resends before it
  // reads the acks that came meanwhile, and counted whole, a stall made
  // every packet due at once and counted a send of each towards the
  // resend limit, while the time-out had counted a second at most.
  for (int i = 0; i < outstandingCount_; ++i) outstanding_[i].timer -= counted;

  int announce = -1;
  if (direct_) {
    const uint8_t b = static_cast<uint8_t>(std::min<uint32_t>(roundTrip_ / 10, 250));
    if (age_ > nextLatencyAnnouncement_ &&
        (ownLatency_ >= kLatencyNoLink || std::abs(int(ownLatency_) - int(b)) > 5))
      announce = b;
  } else if (ownLatency_ != kLatencyNoLink) {
    announce = kLatencyNoLink;
  }
  if (announce >= 0) {
    ownLatency_ = static_cast<uint8_t>(announce);
    nextLatencyAnnouncement_ = age_ + 1000;
    unsigned char record[7] = {kRecordLatency, 5};
    StoreLE32(record + 2, uint32_t(peerId_));
    record[6] = ownLatency_;
    transport_.SendToAll(nullptr, 0, record, true);
  }

  while (uint32_t(age_ / 1000) > reportsSent_) {
    if (established_ && !closed_) {
      unsigned char report[5] = {kRecordReceiveReport, 3, static_cast<unsigned char>(reportsSent_)};
      StoreLE16(report + 3, bytesReceived_);
      Queue(report, false);
    }
    ++reportsSent_;
  }
}

bool NetConnection::AddStream(NetStateStream* stream) {
  for (int i = 0; i < streamCount_; ++i)
    if (streams_[i] == stream) return true;
  if (streamCount_ == kMaxStreams) return false;
  streams_[streamCount_++] = stream;
  return true;
}

void NetConnection::RemoveStream(NetStateStream* stream) {
  for (int i = 0; i < streamCount_; ++i) {
    if (streams_[i] != stream) continue;
    std::copy(streams_ + i + 1, streams_ + streamCount_, streams_ + i);
    streams_[--streamCount_] = nullptr;
    return;
  }
}

void NetConnection::SetNatState(NatState state, const platform::Ipv4Endpoint& address) {
  nat_ = state;
  if (state == kNatNegotiated) natAddress_ = address;
  if (state == kNatNegotiated || state == kNatFailed) natFoundAge_ = age_;
}

uint32_t NetConnection::DeliveredRate() const {
  if (deliveredCount_ == 0) return 0;
  uint32_t sum = 0;
  for (int i = 0; i < deliveredCount_; ++i) sum += deliveredSamples_[i];
  if (deliveredCount_ == 10) return sum;
  return sum / uint32_t(deliveredCount_) * 10;
}

const unsigned char* NetConnection::NextReceived() {
  if (const unsigned char* record = inOrder_.Next()) return record;
  return receiveQueue_.Next();
}

void NetConnection::AddLatencyEntry() {
  if (latencyCount_ < kMaxLatencyEntries) latency_[latencyCount_++] = kLatencyUnknown;
}

void NetConnection::EraseLatencyEntry(int index) {
  if (index < 0 || index >= latencyCount_) return;
  std::copy(latency_ + index + 1, latency_ + latencyCount_, latency_ + index);
  latency_[--latencyCount_] = kLatencyUnknown;
  if (ownIndex_ > index) --ownIndex_;
}

}  // namespace vv::net
