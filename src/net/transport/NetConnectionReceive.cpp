// What a connection does with a datagram credited to it: the stale rule and
// the time echo kept ready, then each record in order, handled here or
// passed up (or both).

#include <algorithm>
#include <cstring>

#include "core/LittleEndian.h"
#include "net/NetContext.h"
#include "net/transport/ExtendSequence.h"
#include "net/transport/NetConnection.h"
#include "net/transport/NetRecordCatalogue.h"
#include "net/transport/NetTransport.h"
#include "net/transport/PacketBuffer.h"

namespace vv::net {

void NetConnection::ReceivePacket(PacketBuffer* datagram, const platform::Ipv4Endpoint& source) {
  if (closed_) {
    datagram->Release();
    return;
  }
  const uint32_t now = transport_.Now();
  const DatagramHeader header = datagram->Header();
  if (transport_.OwnPeerId() != 0) {
    // The time from a datagram's send time to its arrival here is the
    // path's delay plus the two clocks' offset; the least of it seen is the
    // quickest the peer's datagrams come. One that claims to have come much
    // quicker was sent at a time the peer has not reached: believed, its
    // send time would make every datagram the peer really sends look stale.
    // Measured against the quickest arrival, not the newest: a datagram
    // that came late (a stalled receiver) would otherwise make every timely
    // one after it look early, for good.
    const int32_t lag = int32_t(now - header.sendTime);
    if (sendTimeSeen_ && lag < leastLag_ - int32_t(kAheadMs)) {
      datagram->Release();
      return;
    }
    if (!sendTimeSeen_ || lag < leastLag_) leastLag_ = lag;
    if (!sendTimeSeen_ || int32_t(header.sendTime - newestSendTime_) > 0) {
      sendTimeSeen_ = true;
      newestSendTime_ = header.sendTime;
      echoArrival_ = static_cast<uint16_t>(now);
      StoreLE32(timeEcho_ + 2, newestSendTime_);
      StoreLE16(timeEcho_ + 6, 0);
      StoreLE32(timeEcho_ + 8, transport_.NetworkTime());
    } else if (newestSendTime_ - header.sendTime > kStaleMs) {
      datagram->Release();
      return;
    }
  }
  timeout_ = kTimeoutMs;
  lastHeardAge_ = age_;
  if ((header.flags & kFlagClockPrompt) && transport_.IsHost() && established_) echoAsked_ = true;
  // Widened against the highest yet, which a late datagram leaves alone
  // (see OnReliableBlock).
  const uint32_t sequence = WidenSequence(packetSequence_, header.sequence);
  if (int32_t(sequence - packetSequence_) > 0) packetSequence_ = sequence;
  flow_.OnPacketReceived(sequence, uint32_t(datagram->Length()), now);

  if (peerId_ == -1) {
    ReceiveFromUnknown(datagram);
    return;
  }
  RecordView record;
  while (datagram->NextPeerRecord(record)) {
    switch (record.type) {
      case kRecordEndMark:
        continue;
      case kRecordReliableBlock:
        OnReliableBlock(datagram, record.bytes, source);
        continue;
      case kRecordHello:
        // Whatever follows a hello is not read.
        OnHello(record.bytes, source);
        datagram->Release();
        return;
      case kRecordJoinRequest:
        if (established_ && transport_.IsHost()) ResendAdmission();
        datagram->Release();
        return;
      case kRecordAck:
        OnAck(record.bytes);
        break;
      case kRecordTimeEcho:
        OnTimeEcho(record.bytes);
        break;
      case kRecordRateFeedback:
        flow_.OnFeedback(record.bytes, now);
        break;
      case kRecordReceiveReport:
        OnReceiveReport(record.bytes);
        break;
      default:
        break;
    }
    PushUp(record.bytes);
    if (closed_) break;
  }
  datagram->Release();
}

bool NetConnection::Unseal(PacketBuffer& datagram) {
  if (!sealed_) {
    if (learnsKey_) return LearnHostKey(datagram);
    return true;
  }
  const uint32_t counter = datagram.Header().sealCounter;
  if (!sealWindow_.Fresh(counter) || !datagram.SealMatches(keys_.receive)) {
    ++unproved_;
    return false;
  }
  sealWindow_.Take(counter);
  datagram.DropSeal();
  heardSealed_ = true;
  return true;
}

bool NetConnection::LearnHostKey(PacketBuffer& datagram) {
  const unsigned char* hostKey = nullptr;
  RecordView record;
  while (!hostKey && datagram.NextRecord(record))
    if (record.type == kRecordOwnId && record.length == kOwnIdLength) hostKey = record.bytes + kOwnIdKeyAt;
  datagram.RewindRecords();
  LinkKeys keys;
  const uint32_t counter = datagram.Header().sealCounter;
  if (!hostKey || !sealWindow_.Fresh(counter) || !LinkKeys::Derive(transport_.KeyPair(), hostKey, &keys) ||
      !datagram.SealMatches(keys.receive)) {
    keys.Wipe();
    ++unproved_;
    return false;
  }
  keys_ = keys;
  keys.Wipe();
  std::memcpy(peerKey_, hostKey, kSealKeySize);
  sealed_ = true;
  learnsKey_ = false;
  sealWindow_.Take(counter);
  datagram.DropSeal();
  heardSealed_ = true;
  return true;
}

bool NetConnection::TakesRepeatedJoin(PacketBuffer& datagram) {
  if (!sealed_ || heardSealed_ || !(datagram.Header().flags & kFlagHandshake)) return false;
  RecordView record;
  const bool join = datagram.NextRecord(record) && record.type == kRecordJoinRequest &&
                    record.Size() == kJoinRecordSize &&
                    std::memcmp(record.bytes + kJoinKeyAt, peerKey_, kSealKeySize) == 0;
  datagram.RewindRecords();
  if (!join) return false;
  if (established_ && transport_.IsHost()) ResendAdmission();
  return true;
}

bool NetConnection::TakesFrom(const platform::Ipv4Endpoint& source, const PacketBuffer& datagram) const {
  if (peerId_ == -1 || !established_) return true;
  if (direct_) return source == current_;
  if (datagram.RecordBytes() > 0 && datagram.Records()[0] == kRecordHello) return true;
  if (nat_ == kNatNegotiated && source == natAddress_) return true;
  return IsCandidate(source);
}

bool NetConnection::IsCandidate(const platform::Ipv4Endpoint& source) const {
  for (const platform::Ipv4Endpoint& candidate : candidates_)
    if ((candidate.address != 0 || candidate.port != 0) && candidate == source) return true;
  return false;
}

// The joiner sends its join record every hello interval until a datagram
// with its admission reaches it, and only then; while the host's round trip
// to it is unmeasured a lost admission waited 2.5 s for its resend, and a
// second loss ran past the joiner's join time-out. A join record on an
// admitted connection therefore makes the packets out for a while due
// now. The peer asked for them: such a resend does not count towards the
// limit that gives up on a peer.
void NetConnection::ResendAdmission() {
  for (int i = 0; i < outstandingCount_; ++i) {
    Outstanding& entry = outstanding_[i];
    if (entry.sends == 0 || entry.timer <= 0 || age_ - entry.sentAt < kPromptedResendMs) continue;
    entry.timer = 0;
    --entry.sends;
  }
}

void NetConnection::ReceiveFromUnknown(PacketBuffer* datagram) {
  // An unknown sender is heard only for its join requests.
  RecordView record;
  while (datagram->NextPeerRecord(record) && record.type == kRecordJoinRequest) PushUp(record.bytes);
  datagram->Release();
}

void NetConnection::PushUp(const unsigned char* record) { receiveQueue_.Push(record); }

void NetConnection::OnAck(const unsigned char* record) {
  // An ack can only name a packet this side made, and the ones still out
  // are the newest 32 of them: the number is the newest made with that
  // low byte. Widened against the last ack heard instead, an ack that came
  // late (a resend's copy acknowledged again behind a window of newer
  // ones) moved that back, the next ack past the wrap was taken for 256
  // before it, and from then on none matched: the link stayed up with its
  // reliable packets never released.
  const uint32_t newest = reliableCounter_ - 1;
  const uint32_t number = newest - uint8_t(uint8_t(newest) - record[2]);
  int found = -1;
  for (int i = 0; i < outstandingCount_; ++i) {
    Outstanding& entry = outstanding_[i];
    if (entry.sends > 1) --entry.sends;
    if (entry.packet->Sequence() == number) found = i;
  }
  if (found < 0) return;
  answered_ = true;
  outstanding_[found].packet->Release();
  std::copy(outstanding_ + found + 1, outstanding_ + outstandingCount_, outstanding_ + found);
  outstanding_[--outstandingCount_] = {};
}

void NetConnection::OnReliableBlock(PacketBuffer* datagram, const unsigned char* block,
                                    const platform::Ipv4Endpoint& source) {
  // The sender makes a block only within 32 of its oldest unacknowledged
  // one, which is never past this window's base: every block it sends is
  // within 32 of the base. Widened against the last block received
  // instead, a late copy of an old block moved that back, and the next
  // block past the wrap was taken for an old one: acknowledged and
  // dropped, it and every block after it, while the sender saw them taken.
  const uint32_t number = WidenSequence(window_.Base(), block[2]);
  reliableSequence_ = number;
  const ReceiveWindow::Placement placement = window_.Place(number);
  if (placement != ReceiveWindow::Placement::kAhead) {
    // Old and duplicate blocks are acknowledged again: the first ack may
    // have been lost.
    const unsigned char ack[3] = {kRecordAck, 1, static_cast<unsigned char>(number)};
    controlQueue_.Push(ack);
  }
  const bool fresh = placement == ReceiveWindow::Placement::kNew;
  RecordView record;
  while (datagram->NextPeerRecord(record) && record.type != kRecordEndMark) {
    if (record.type == kRecordOwnId && joinTarget_ && !closed_) CheckAnswer(record, fresh);
    if (!fresh || closed_) continue;
    switch (record.type) {
      case kRecordLatency:
        if (established_) OnLatency(record.bytes);
        break;
      case kRecordCapacity:
        peerCapacity_ = LoadLE32(record.Payload());
        break;
      case kRecordOwnId:
        // The admission: the joiner's connection to its host is established
        // where the host's datagram came from.
        if (!established_ && peerId_ != -1) {
          BecomeEstablished(true, &source);
          nonceAgreed_ = true;
        }
        break;
      default:
        break;
    }
    if (!window_.Push(number, record.bytes)) Close(CloseReason::kWindowRefused);
  }
  if (!fresh) return;
  // The records of every block now complete in order leave the window at
  // once. Left there until the game read them, a game that did not tick
  // for a while (a slow race frame on a loaded machine) had its window
  // full after 32 blocks: the blocks after were neither taken nor
  // acknowledged, and the sender, its resends used up, gave up a peer that
  // was there all along. The window now holds only blocks that came ahead
  // of a missing one, which the sender's own limit of 32 keeps within it.
  while (const unsigned char* inOrder = window_.Next())
    if (!inOrder_.Push(inOrder)) Close(CloseReason::kNoMemory);
}

void NetConnection::CheckAnswer(const RecordView& record, bool fresh) {
  if (record.length != kOwnIdLength) return;
  const int32_t own = int32_t(LoadLE32(record.Payload()));
  if (answeredAs_ < 0) {
    if (fresh) answeredAs_ = own;
  } else if (own != answeredAs_) {
    Close(CloseReason::kAnsweredAgain);
  }
}

bool NetConnection::MayBePeer(const platform::Ipv4Endpoint& source) const {
  if (IsCandidate(source) || (nat_ == kNatNegotiated && source == natAddress_)) return true;
  // A translating router may give the peer another port, never another
  // address.
  for (const platform::Ipv4Endpoint& candidate : candidates_)
    if (candidate.address != 0 && candidate.address == source.address) return true;
  return false;
}

void NetConnection::OnHello(const unsigned char* record, const platform::Ipv4Endpoint& source) {
  // Hellos are heard from anywhere the peer may be while the link forms or
  // is relayed; one from an address of none of the peer's addresses is a
  // stranger's in the peer's name, and would move the link to itself with
  // a smaller nonce.
  if (!(established_ && direct_) && !MayBePeer(source)) return;
  const uint32_t nonce = LoadLE32(record + 2);
  const bool accept = LoadLE32(record + 6) != 0;
  if (nonce == nonce_) {
    if (accept) {
      if (!direct_) BecomeEstablished(true, &source);
    } else if (nonceAgreed_ && direct_) {
      replyDue_ = true;
    } else if (!nonceAgreed_) {
      // Both sides drew the same nonce: draw again.
      nonce_ = transport_.Context().random();
    }
  } else if (nonce < nonce_) {
    // Once both sides agree, a smaller nonce from elsewhere than where the
    // peer is reached would only move the link to whoever sent it.
    if (established_ && nonceAgreed_ && !(source == current_)) return;
    nonce_ = nonce;
    current_ = source;
    nonceAgreed_ = true;
    replyDue_ = true;
  } else if (established_ && !direct_ && !nonceAgreed_ && IsCandidate(source)) {
    // This side gave up its handshake and sends no more hellos, while the
    // peer, which began later, is still connecting with a larger nonce:
    // ignored, neither would ever answer the other and the link stayed
    // without a direct path (a member joining late through a lossy link
    // lost its connections to the others this way). A hello of the
    // smaller nonce goes back, which the peer adopts and accepts.
    helloDue_ = true;
    helloTo_ = source;
  }
}

void NetConnection::OnTimeEcho(const unsigned char* record) {
  transport_.OnTimeEcho(record, peerId_);
  const uint32_t echoed = LoadLE32(record + 2);
  const uint16_t hold = LoadLE16(record + 6);
  const int32_t rtt = int32_t(transport_.Now() - (echoed + hold));
  roundTrip_ = uint32_t(std::max(rtt, 0));
  flow_.OnRttSample(roundTrip_);
}

void NetConnection::OnLatency(const unsigned char* record) {
  const int32_t peer = int32_t(LoadLE32(record + 2));
  const int index = peer == transport_.OwnPeerId() ? ownIndex_ : transport_.IndexOf(peer);
  if (index < 0 || index >= latencyCount_) return;
  latency_[index] = record[6];
}

void NetConnection::OnReceiveReport(const unsigned char* record) {
  const uint16_t bytes = LoadLE16(record + 3);
  if (!reportSeen_) {
    // The first report only sets where the byte total starts.
    reportSeen_ = true;
    ExtendSequence(reportNumber_, record[2]);
    reportBytes_ = bytes;
    return;
  }
  const uint32_t before = reportNumber_;
  const int32_t advanced = int32_t(ExtendSequence(reportNumber_, record[2]) - before);
  if (advanced < 1) {
    // A late or repeated report (they travel unreliably) would move the
    // count and the total back and spoil the next sample.
    reportNumber_ = before;
    return;
  }
  const uint16_t sample = static_cast<uint16_t>(uint16_t(bytes - reportBytes_) / uint32_t(advanced));
  for (int i = 0; i < std::min(advanced, 10); ++i) {
    deliveredSamples_[deliveredNext_] = sample;
    deliveredNext_ = (deliveredNext_ + 1) % 10;
    deliveredCount_ = std::min(deliveredCount_ + 1, 10);
  }
  reportBytes_ = bytes;
}

}  // namespace vv::net
