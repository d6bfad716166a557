// How a connection composes its datagrams: hellos while it is connecting,
// then reliable packets made once and resent by copying, and one data
// datagram per tick in a fixed order of what goes first.

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/LittleEndian.h"
#include "net/transport/NetConnection.h"
#include "net/transport/NetRecordCatalogue.h"
#include "net/transport/NetStateStream.h"
#include "net/transport/NetTransport.h"
#include "net/transport/PacketBuffer.h"

namespace vv::net {

namespace {

// A new reliable packet already holds its block record, whose third byte is the low byte of its
// number. RecordBytes() equal to this size therefore means no queued record has been taken yet.
constexpr size_t kBlockRecordSize = 3;

}  // namespace

// A failed allocation closes the connection here, so callers only pass the null on. The number is
// lent, not used up: packetCounter_ moves on in Address.
PacketBuffer* NetConnection::NewDatagram(size_t size, bool keepVoiceRoom) {
  PacketRequest request;
  request.sequence = packetCounter_;
  request.pooled = false;
  request.size = static_cast<uint16_t>(size);
  request.keepVoiceRoom = keepVoiceRoom;
  PacketBuffer* datagram = PacketBuffer::Alloc(transport_.Packets(), request);
  if (!datagram) Close(CloseReason::kNoMemory);
  return datagram;
}

// Peer 0 gets the join record in place of a hello, except when a hello of its own is being
// accepted.
PacketBuffer* NetConnection::BuildHello(bool accept) {
  PacketBuffer* hello = NewDatagram(kHandshakeDatagramSize, false);
  if (!hello) return nullptr;
  if (peerId_ == 0 && !accept) {
    hello->AppendRecord(joinRecord_);
  } else {
    unsigned char record[10] = {kRecordHello, 8};
    StoreLE32(record + 2, nonce_);
    StoreLE32(record + 6, accept ? 1u : 0u);
    hello->AppendRecord(record);
  }
  // The send time lets the receiver's stale rule see a hello as new.
  hello->SetSendTime(transport_.Now());
  hello->SetSequenceByte(0);
  hello->SetFlags(kFlagHandshake);
  return hello;
}

PacketBuffer* NetConnection::BuildPacket(uint32_t now) {
  if (closed_) return nullptr;
  if (replyDue_) {
    // Cleared first, so each request is answered once. The accept goes to current_, which OnHello
    // set to the address the smaller nonce came from.
    replyDue_ = false;
    PacketBuffer* hello = BuildHello(true);
    BecomeEstablished(true, nullptr);
    return hello;
  }
  if (helloDue_) {
    helloDue_ = false;
    // Only this hello goes there: on a relayed link the next call that gets as far as the relay
    // lookup sets current_ again.
    current_ = helloTo_;
    return BuildHello(false);
  }
  if (!established_) {
    // The check can end the handshake without closing the connection, hence the second test of
    // established_ below.
    if (CheckHandshakeTimeout() && closed_) return nullptr;
  }
  if (!established_) {
    if (age_ - lastHello_ > int32_t(kHelloIntervalMs)) {
      lastHello_ = age_;
      NextCandidate();
      return BuildHello(false);
    }
    // A host keeps building reliable packets for a peer it is still
    // reaching; they leave once it answers.
    if (transport_.IsHost()) MakeReliablePackets();
    return nullptr;
  }
  if (!direct_) {
    if (nat_ == kNatNegotiated && age_ - natFoundAge_ < handshakeTimeout_ &&
        age_ - lastHello_ > int32_t(kNatHelloIntervalMs)) {
      lastHello_ = age_;
      current_ = natAddress_;
      return BuildHello(false);
    }
    // Looked up on every call, so a relay that changed address is followed and a NAT address left
    // in current_ by the hello above is replaced.
    const NetConnection* relay = relayPeerId_ != -1 ? transport_.Find(relayPeerId_) : nullptr;
    current_ = relay ? relay->CurrentAddress() : platform::Ipv4Endpoint{};
  }
  if (!MakeReliablePackets()) return nullptr;

  PacketBuffer* datagram = NewDatagram(kDataDatagramSize, true);
  if (!datagram) return nullptr;
  const int32_t budget = transport_.BudgetMode() ? flow_.BytesAllowed(100) : INT32_MAX;
  // Tests what is already in the datagram, not the record to come, so the last one may run over:
  // with a budget of 500 and 498 bytes used, a 40-byte record still goes in and makes 538.
  auto withinBudget = [&] { return int32_t(kDatagramHeaderSize + datagram->RecordBytes()) <= budget; };

  unsigned char* echo = nullptr;
  unsigned char feedback[FlowControl::kFeedbackSize];
  if (flow_.TakeFeedback(feedback)) {
    if (newestSendTime_ != 0) echo = datagram->AppendRecord(timeEcho_);
    datagram->AppendRecord(feedback);
  }
  // Acks are not held to the budget. One that finds no room stays at the front of the queue for
  // the next datagram.
  while (const unsigned char* ack = controlQueue_.Front()) {
    if (!datagram->AppendRecord(ack)) break;
    controlQueue_.PopFront();
  }
  if (!CopyDueReliable(datagram, budget)) {
    datagram->Release();
    return nullptr;
  }
  if (withinBudget()) CopyStreams(datagram, budget);
  while (const unsigned char* record = unreliableQueue_.Front()) {
    if (!withinBudget() || !datagram->AppendRecord(record)) break;
    unreliableQueue_.PopFront();
  }
  Stamp(datagram, echo, now);
  if (probing_) Pad(datagram);
  return Address(datagram);
}

bool NetConnection::MakeReliablePackets() {
  if (!established_ && !transport_.IsHost()) return true;
  // The count alone is not enough, since acks may free packets from the middle. With a limit of
  // 32, if 100 is still out and 101 to 131 are acknowledged, only one is outstanding, yet 132 -
  // 100 = 32 stops number 132. The receiver's window depends on this span.
  while (reliableQueue_.Front() && outstandingCount_ < kMaxOutstanding &&
         (outstandingCount_ == 0 || reliableCounter_ - OutstandingNumber(0) < uint32_t(kMaxOutstanding))) {
    PacketRequest request;
    request.sequence = reliableCounter_;
    request.reliable = true;
    request.pooled = false;
    request.size = static_cast<uint16_t>(kReliablePacketSize);
    // Slots are reused by number, so kPacketStoreSlots must not be less than the span allowed
    // above, or a packet still out would share its slot with a new one.
    request.external = packetStore_[reliableCounter_ % kPacketStoreSlots];
    PacketBuffer* packet = PacketBuffer::Alloc(transport_.Packets(), request);
    if (!packet) {
      Close(CloseReason::kNoMemory);
      return false;
    }
    ++reliableCounter_;
    while (const unsigned char* record = reliableQueue_.Front()) {
      if (!TakeReliableRecord(packet, record)) break;
      reliableQueue_.PopFront();
    }
    packet->FinishHeader(transport_.OwnMachineId());
    // A timer of zero makes the packet due in the next CopyDueReliable.
    outstanding_[outstandingCount_++] = {0, 0, packet, age_};
  }
  return true;
}

// True means the record is dealt with and may be popped; false keeps it for the next packet. An
// empty packet never refuses, so the caller's loop always moves on.
bool NetConnection::TakeReliableRecord(PacketBuffer* packet, const unsigned char* record) {
  const bool empty = packet->RecordBytes() == kBlockRecordSize;
  if (record[0] == kRecordBroadcastSkip) {
    ++broadcastPosition_;
    return true;
  }
  if (record[0] == kRecordBroadcastSlot) {
    // The slot stands for the next broadcast record. At position 6 it fetches record 7; if that
    // does not fit, the position stays at 6 and the next packet fetches 7 again.
    const unsigned char* broadcast = transport_.BroadcastRecord(broadcastPosition_ + 1);
    if (broadcast && !packet->AppendRecord(broadcast) && !empty) return false;
    ++broadcastPosition_;
    return true;
  }
  // A record that does not fit even an empty packet could never travel.
  return packet->AppendRecord(record) || empty;
}

bool NetConnection::CopyDueReliable(PacketBuffer* datagram, int32_t budget) {
  const bool keepsResending = !direct_ && relayPeerId_ != -1;
  for (int i = 0; i < outstandingCount_; ++i) {
    Outstanding& entry = outstanding_[i];
    // OnAck lowers the count of packets still out, so a peer that keeps acknowledging others is
    // not given up quickly. A relayed link has no limit.
    if (entry.sends > kMaxSends && !keepsResending) {
      Close(CloseReason::kResendLimit);
      return false;
    }
    if (entry.timer > 0) continue;
    // A packet too big for the space left is passed over and stays due, as a smaller one behind it
    // may still fit; a spent budget ends the loop.
    if (int32_t(kDatagramHeaderSize + datagram->RecordBytes()) > budget) break;
    // The block is copied whole: block record, records and end mark.
    if (!datagram->AppendBytes(entry.packet->Records(), entry.packet->RecordBytes() + 1)) continue;
    entry.timer = int32_t(std::min<uint32_t>(roundTrip_, kMaxResendDelayMs)) + kResendMarginMs;
    entry.sentAt = age_;
    // Stops at 255 because a relayed link may resend without end.
    if (entry.sends < 255) ++entry.sends;
  }
  return true;
}

void NetConnection::CopyStreams(PacketBuffer* datagram, int32_t budget) {
  for (int i = 0; i < streamCount_; ++i) {
    NetStateStream* stream = streams_[i];
    if (!stream->HasData()) continue;
    if (int32_t(kDatagramHeaderSize + datagram->RecordBytes()) > budget) return;
    // Held until the record is copied. HasData ran without the lock, so the record is checked
    // again.
    std::lock_guard<std::mutex> hold(stream->Lock());
    if (const unsigned char* record = stream->NewestRecord()) datagram->AppendRecord(record);
  }
}

PacketBuffer* NetConnection::BuildClockPacket(uint32_t now) {
  const bool prompt = clockPromptDue_;
  const bool answer = echoAsked_ && newestSendTime_ != 0;
  // Both requests are cleared even if nothing can be sent; they are not kept for a later call.
  clockPromptDue_ = echoAsked_ = false;
  if (closed_ || !established_ || (!prompt && !answer)) return nullptr;
  PacketBuffer* datagram = NewDatagram(kDatagramHeaderSize + sizeof timeEcho_ + kSealRoom, false);
  if (!datagram) return nullptr;
  unsigned char* echo = answer ? datagram->AppendRecord(timeEcho_) : nullptr;
  Stamp(datagram, echo, now);
  datagram = Address(datagram);
  // Set after Address, which overwrites the flags.
  if (datagram && prompt) datagram->SetFlags(uint8_t(datagram->Header().flags | kFlagClockPrompt));
  return datagram;
}

void NetConnection::Stamp(PacketBuffer* datagram, unsigned char* echo, uint32_t now) {
  datagram->SetSendTime(now);
  // Written into the datagram's copy, not timeEcho_. The 16-bit difference survives a wrap:
  // arrival at 65530 and a send at 4 give 10. OnTimeEcho at the peer takes this hold off the round
  // trip.
  if (echo) StoreLE16(echo + 6, static_cast<uint16_t>(uint16_t(now) - echoArrival_));
}

void NetConnection::Pad(PacketBuffer* datagram) {
  const int32_t in30 = flow_.BytesAllowed(30);
  int32_t target = paddingTarget_;
  // The target moves only outside a band. At 600, allowances of 500 for 30 and 1400 for 100 leave
  // it alone; 700 for 30 raises it to 700, while 550 for 100 drops it to the allowance for 50.
  if (in30 > paddingTarget_) {
    target = in30;
  } else if (flow_.BytesAllowed(100) < paddingTarget_) {
    target = flow_.BytesAllowed(50);
  }
  paddingTarget_ = target;
  int32_t remaining = target - int32_t(datagram->RecordBytes()) - int32_t(kDatagramHeaderSize);
  unsigned char padding[2 + 253] = {kRecordPadding};
  while (remaining > 0) {
    const int32_t room = int32_t(datagram->FreeCapacity()) - 2;
    // The count covers payload only: 300 remaining become records of 253 and 47, or 304 bytes with
    // their two-byte heads.
    const int32_t k = std::min({remaining, int32_t(253), room});
    if (k <= 0) break;
    padding[1] = static_cast<unsigned char>(k);
    datagram->AppendRecord(padding);
    remaining -= k;
  }
}

// Takes over the datagram: without a direct path or a relay it is released and null returned. The
// counter then stays put, so the peer sees no gap in the numbers.
PacketBuffer* NetConnection::Address(PacketBuffer* datagram) {
  datagram->SetSequenceByte(static_cast<uint8_t>(packetCounter_));
  if (established_ && direct_) {
    datagram->SetFlags(0);
  } else if (established_ && relayPeerId_ != -1) {
    datagram->SetFlags(kFlagRelayRequest);
    datagram->SetRelayPeer(static_cast<uint16_t>(peerId_));
  } else {
    datagram->Release();
    return nullptr;
  }
  ++packetCounter_;
  return datagram;
}

}  // namespace vv::net
