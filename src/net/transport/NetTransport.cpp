/*
 * Runs the links to the other machines over a game socket and an optional broadcast socket. Update
 * is the pass: it advances timers, sends relayed, raw and freshly composed datagrams in that
 * order, waits, reads what arrived and routes it to a connection, a pending joiner, the relay ring
 * or a ring for the kit or broadcasts. Other code queues records with the Send and Queue methods
 * and collects results with PopReceived, PopBroadcast and DeliverServicePackets. A recursive lock
 * guards the shared tables and rings; helpers without a Guard rely on their caller holding it. A
 * datagram's reference moves along with its pointer, and whoever ends up with it must release it.
 */
#include "net/transport/NetTransport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "core/LittleEndian.h"
#include "net/NetContext.h"
#include "net/transport/NetRecordCatalogue.h"
#include "net/transport/PacketBuffer.h"
#include "net/transport/TransportServices.h"

namespace vv::net {

// Connections are built with placement new in pool elements of this fixed size; a larger object
// would run over its element.
static_assert(sizeof(NetConnection) <= NetworkPools::kConnectionSize, "a connection must fit its pool's element");

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The length is tested first, so memcmp does not look beyond the bytes that were received.
bool StartsWith(const unsigned char* bytes, size_t length, const unsigned char* magic, size_t n) {
  return length >= n && std::memcmp(bytes, magic, n) == 0;
}

bool IsServiceDatagram(const unsigned char* bytes, size_t length) {
  return StartsWith(bytes, length, kQueryReportMagic, sizeof kQueryReportMagic) ||
         StartsWith(bytes, length, kNatNegotiationMagic, sizeof kNatNegotiationMagic);
}

}  // namespace

// Adds at the tail of a circular queue. The limit lets a caller hold fewer entries than the ring
// has room for. On false nothing was stored and the datagram is still the caller's to release.
// With head_ on the last slot and one entry held, the next goes to slot 0.
bool NetTransport::Ring::Push(const RingEntry& entry, int limit) {
  if (count_ >= std::min(limit, kRingSize)) return false;
  entries_[(head_ + count_) % kRingSize] = entry;
  ++count_;
  return true;
}

// Takes the oldest entry, and with it the duty to release its datagram.
bool NetTransport::Ring::Pop(RingEntry* entry) {
  if (count_ == 0) return false;
  *entry = entries_[head_];
  // Clearing the slot leaves no second pointer to a datagram that now belongs to the caller.
  entries_[head_] = {};
  head_ = (head_ + 1) % kRingSize;
  --count_;
  return true;
}

void NetTransport::Ring::ReleaseAll() {
  RingEntry entry;
  while (Pop(&entry))
    if (entry.datagram) entry.datagram->Release();
}

// Keeps pointers to the socket handles, not the handles themselves: Update reads them again on
// each pass and so follows a socket that is opened or replaced later.
NetTransport::NetTransport(NetContext& context, const platform::SocketHandle* gameSocket,
                           const platform::SocketHandle* broadcastSocket)
    : context_(context), gameSlot_(gameSocket), broadcastSlot_(broadcastSocket) {
  // The pools are set up first, because the broadcast queue is given their heap on the next line.
  context_.pools.Setup();
  broadcastQueue_.Init(Heap(), 1024, false, broadcastStorage_, sizeof broadcastStorage_);
}

NetTransport::~NetTransport() {
  Guard hold(lock_);
  while (count_ > 0) DestroyConnection(table_[--count_]);
  while (pendingCount_ > 0) DestroyConnection(pending_[--pendingCount_]);
  for (Ring* ring : {&relayRing_, &outgoingService_, &incomingService_, &broadcastSend_, &broadcastReceive_})
    ring->ReleaseAll();
  // The datagram PopBroadcast is reading has already left its ring, so ReleaseAll did not reach
  // it.
  if (broadcastHeld_) broadcastHeld_->Release();
  broadcastQueue_.Free();
}

PacketPool& NetTransport::Packets() { return *context_.pools.Packets(); }
BinnedHeap& NetTransport::Heap() { return context_.pools.NetworkHeap(); }
uint32_t NetTransport::OwnMachineId() const { return context_.sockets.MachineId(); }
uint32_t NetTransport::NetworkTime() { return context_.clock->NetworkTime(); }

// Searches only the table of added connections. Pending joiners are not found, neither here nor by
// FindByMachine.
NetConnection* NetTransport::Find(int32_t peerId) {
  for (int i = 0; i < count_; ++i)
    if (table_[i]->PeerId() == peerId) return table_[i];
  return nullptr;
}

NetConnection* NetTransport::FindByMachine(uint32_t machineId) {
  for (int i = 0; i < count_; ++i)
    if (table_[i]->MachineId() == machineId) return table_[i];
  return nullptr;
}

// The object was made with placement new in pool memory, so its destructor is called by hand
// before the element goes back. The caller takes the pointer out of its table.
void NetTransport::DestroyConnection(NetConnection* connection) {
  connection->~NetConnection();
  context_.pools.connections.Free(connection);
}

// Pending connections form a stack with the newest on top. The result tells whether there was one
// to destroy, which PopReceived, RemoveAll and AddConnection rely on.
bool NetTransport::DiscardNewestPending() {
  if (pendingCount_ == 0) return false;
  DestroyConnection(pending_[--pendingCount_]);
  pending_[pendingCount_] = nullptr;
  return true;
}

// Returns the peer id of the connection, or -1 if the table is full or no memory is found. A
// machine that is already in the table keeps its connection and id, and the other arguments are
// then ignored.
int32_t NetTransport::AddConnection(int32_t handshakeTimeoutMs, const NetAddressBlock& block, int32_t peerId,
                                    const platform::Ipv4Endpoint* source, const unsigned char* joinRecord,
                                    const unsigned char* peerKey) {
  Guard hold(lock_);
  if (NetConnection* existing = FindByMachine(block.id)) return existing->PeerId();
  if (count_ == kMaxConnections) return -1;
  void* memory = context_.pools.connections.Alloc();
  if (!memory) {
    // With the pool used up, the newest pending joiner gives way to the connection being added. On
    // this path the caller's timeout is replaced by the standard one.
    if (!DiscardNewestPending()) return -1;
    handshakeTimeoutMs = NetConnection::kHandshakeTimeoutMs;
    memory = context_.pools.connections.Alloc();
    if (!memory) return -1;
  }
  // Passing -1 asks for the next free number. A given id moves the counter past itself, so a later
  // automatic id cannot equal it: with nextPeerId_ at 3, adding peer 7 makes the next one 8.
  if (peerId == -1) {
    peerId = nextPeerId_++;
  } else if (peerId >= nextPeerId_) {
    nextPeerId_ = peerId + 1;
  }
  auto* connection = new (memory)
      NetConnection(*this, block, peerId, source, joinRecord, handshakeTimeoutMs, count_, count_, lastNumber_, peerKey);
  table_[count_++] = connection;
  // Runs after count_ has grown, so the new connection gets its entry too. Latency entries follow
  // table positions, and RemoveConnectionAt erases them by the same index.
  for (int i = 0; i < count_; ++i) table_[i]->AddLatencyEntry();
  SendCapacity(peerId);
  if (source) SendLatencyTable(peerId);
  return peerId;
}

// A record for a peer that is not in the table is dropped without notice.
void NetTransport::Send(int32_t peerId, const unsigned char* record, bool reliable) {
  Guard hold(lock_);
  if (NetConnection* connection = Find(peerId)) connection->Queue(record, reliable);
}

void NetTransport::SendToAll(const int32_t* excluded, int excludedCount, const unsigned char* record,
                             bool reliable) {
  Guard hold(lock_);
  if (reliable) {
    // record[1] is the payload length, so a reliable record of 255 bytes is refused here while an
    // unreliable one goes on.
    if (record[1] > kMaxReliablePayload) return;
    // If the queue cannot grow, the links are closed and lastNumber_ stays put, so the numbers go
    // on matching what the queue holds.
    if (!broadcastQueue_.Push(record)) {
      CloseAllLocked(NetConnection::CloseReason::kNoMemory);
      return;
    }
    ++lastNumber_;
  }
  for (int i = 0; i < count_; ++i) {
    NetConnection* connection = table_[i];
    bool skip = false;
    for (int k = 0; k < excludedCount; ++k) skip = skip || excluded[k] == connection->PeerId();
    if (reliable) {
      // Stand-ins: the record itself is copied from the broadcast queue
      // when the connection builds its packet.
      const unsigned char standIn[2] = {skip ? kRecordBroadcastSkip : kRecordBroadcastSlot, 0};
      connection->Queue(standIn, true);
    } else if (!skip) {
      connection->Queue(record, false);
    }
  }
}

// Numbers run from frontNumber_ to lastNumber_, and the distance from the front is the queue
// index. Signed differences keep this right when the counter wraps: with front 0xFFFFFFFE and last
// 1, number 0 is at index 2. The pointer leads into the queue, so use it under the lock, before
// Advance drops the record.
const unsigned char* NetTransport::BroadcastRecord(uint32_t number) {
  if (int32_t(number - frontNumber_) < 0 || int32_t(number - lastNumber_) > 0) return nullptr;
  return broadcastQueue_.RecordAt(number - frontNumber_);
}

// Closing leaves the connection in the table; a later PopReceived reports the loss and removes it.
void NetTransport::CloseConnection(int32_t peerId) {
  Guard hold(lock_);
  if (NetConnection* connection = Find(peerId)) connection->Close();
}

void NetTransport::CloseAll() {
  Guard hold(lock_);
  CloseAllLocked(NetConnection::CloseReason::kClosedHere);
}

// Needs the lock held. Since it destroys nothing, callers may use it in the middle of their work
// without their connection pointers going stale.
void NetTransport::CloseAllLocked(NetConnection::CloseReason why) {
  for (int i = 0; i < count_; ++i) table_[i]->Close(why);
  for (int i = 0; i < pendingCount_; ++i) pending_[i]->Close(why);
}

// Destroys connections at once, without the loss notice PopReceived would give. Going from the end
// avoids moving the rest of the table down.
void NetTransport::RemoveAll() {
  Guard hold(lock_);
  while (count_ > 0) RemoveConnectionAt(count_ - 1);
  while (DiscardNewestPending()) {
  }
}

// Closes the link and marks the loss as already reported, so PopReceived removes the connection
// without a message or a notice.
void NetTransport::MarkLost(int32_t peerId) {
  Guard hold(lock_);
  if (NetConnection* connection = Find(peerId)) {
    connection->Close();
    connection->SetLossReported();
  }
}

// A peer that is not in the table counts as closed, so callers need no separate test for one that
// has been removed.
bool NetTransport::IsClosed(int32_t peerId) {
  Guard hold(lock_);
  NetConnection* connection = Find(peerId);
  return !connection || connection->Closed();
}

// The index holds only until a connection before it is removed, which moves the later ones down by
// one.
int NetTransport::IndexOf(int32_t peerId) {
  Guard hold(lock_);
  for (int i = 0; i < count_; ++i)
    if (table_[i]->PeerId() == peerId) return i;
  return -1;
}

// Matches on the block's machine id alone; its addresses play no part.
int32_t NetTransport::FindPeerId(const NetAddressBlock& block) {
  Guard hold(lock_);
  NetConnection* connection = FindByMachine(block.id);
  return connection ? connection->PeerId() : -1;
}

void NetTransport::ChangePeerId(int32_t oldId, int32_t newId) {
  Guard hold(lock_);
  if (NetConnection* connection = Find(oldId)) connection->SetPeerId(newId);
}

void NetTransport::AddStream(int32_t peerId, NetStateStream* stream) {
  Guard hold(lock_);
  if (NetConnection* connection = Find(peerId)) connection->AddStream(stream);
}

void NetTransport::RemoveStream(int32_t peerId, NetStateStream* stream) {
  Guard hold(lock_);
  if (NetConnection* connection = Find(peerId)) connection->RemoveStream(stream);
}

// Marks the connections as having something to send; ComposeNext still decides by their pacing
// when a datagram goes out.
void NetTransport::MarkAllSendDue() {
  Guard hold(lock_);
  for (int i = 0; i < count_; ++i) table_[i]->SetSendDue(true);
}

// Closes the gap while keeping the order, since latency entries in the remaining connections are
// matched by position. Removing index 1 of 4 moves 2 to 1 and 3 to 2, clears slot 3 and erases
// entry 1 in the three that stay. The pointer is saved first because its slot is overwritten.
void NetTransport::RemoveConnectionAt(int index) {
  NetConnection* gone = table_[index];
  for (int i = index; i + 1 < count_; ++i) table_[i] = table_[i + 1];
  table_[--count_] = nullptr;
  for (int i = 0; i < count_; ++i) table_[i]->EraseLatencyEntry(index);
  DestroyConnection(gone);
}

// Hands out one record per call and returns null when nothing is left. Open connections come
// first, then pending joiners with peer id -1, then closed connections, which are reported and
// removed. The bytes belong to the connection or to lossNotice_, so the caller should be done with
// them before calling again.
const unsigned char* NetTransport::PopReceived(int32_t* peerId, NetAddressBlock* block) {
  Guard hold(lock_);
  for (int i = 0; i < count_; ++i) {
    NetConnection* connection = table_[i];
    // Whatever a closed connection has not handed over yet is passed by; the last loop deals with
    // the connection itself.
    if (connection->Closed()) continue;
    if (const unsigned char* record = connection->NextReceived()) {
      *peerId = connection->PeerId();
      *block = connection->Block();
      return record;
    }
  }
  while (pendingCount_ > 0) {
    NetConnection* connection = pending_[pendingCount_ - 1];
    if (!connection->Closed()) {
      if (const unsigned char* record = connection->NextReceived()) {
        *peerId = -1;
        *block = connection->Block();
        return record;
      }
    }
    // A joiner with nothing more to read is destroyed. If the caller did not add that machine
    // through AddConnection, it has to ask to join again.
    DiscardNewestPending();
  }
  // The index moves on only past open connections, since a removal shifts the next one into the
  // same position. A loss is reported in one call and the connection removed in a later one, so it
  // can still be looked up while the caller handles the notice.
  for (int i = 0; i < count_;) {
    NetConnection* connection = table_[i];
    if (!connection->Closed()) {
      ++i;
      continue;
    }
    if (!connection->LossReported()) {
      connection->SetLossReported();
      // Once for each link that closed by itself (the session's own closes
      // are marked reported and say why where they are made).
      std::fprintf(stderr,
                   "Velvane 2: the link to peer %d is lost: %s (last heard %d ms ago, %d reliable packets "
                   "unacknowledged, round trip %u ms)\n",
                   int(connection->PeerId()), NetConnection::Describe(connection->ClosedWhy()),
                   int(connection->Age() - connection->LastHeardAge()), connection->OutstandingCount(),
                   unsigned(connection->RoundTrip()));
      // The peer id goes behind the two header bytes. The next loss overwrites the same buffer.
      StoreLE32(lossNotice_ + 2, uint32_t(connection->PeerId()));
      *peerId = connection->PeerId();
      *block = connection->Block();
      return lossNotice_;
    }
    RemoveConnectionAt(i);
  }
  return nullptr;
}

// Walks one datagram across several calls. It stays in broadcastHeld_ because the returned bytes
// lie inside it, and it is released once a later call finds no further record. The result is null
// when the ring is empty too.
const unsigned char* NetTransport::PopBroadcast(platform::Ipv4Endpoint* from) {
  Guard hold(lock_);
  for (;;) {
    if (broadcastHeld_) {
      RecordView record;
      while (broadcastHeld_->NextPeerRecord(record)) {
        if (record.type == kRecordEndMark) continue;
        if (from) *from = broadcastFrom_;
        return record.bytes;
      }
      broadcastHeld_->Release();
      broadcastHeld_ = nullptr;
    }
    RingEntry entry;
    if (!broadcastReceive_.Pop(&entry)) return nullptr;
    broadcastHeld_ = entry.datagram;
    broadcastFrom_ = entry.address;
  }
}

// Builds a datagram for one record that belongs to no connection, and passes its reference to the
// caller. A failed allocation closes the links; a record that cannot be appended only gives null.
PacketBuffer* NetTransport::DatagramOutsideConnections(const unsigned char* record) {
  PacketRequest request;
  request.pooled = false;
  // A LAN answer with the longest description (255 bytes of record) does
  // not fit 256 bytes behind the header: such a datagram is made larger.
  const size_t needed = kDatagramHeaderSize + 2 + size_t(record[1]) + kSealRoom;
  request.size = static_cast<uint16_t>(std::max(kBroadcastDatagramSize, needed));
  PacketBuffer* datagram = PacketBuffer::Alloc(Packets(), request);
  if (!datagram) {
    CloseAllLocked(NetConnection::CloseReason::kNoMemory);
    return nullptr;
  }
  if (datagram->AppendRecord(record)) return datagram;
  datagram->Release();
  return nullptr;
}

// The header is left open here, because ServiceBroadcastSocket finishes it just before sending.
void NetTransport::QueueBroadcastDatagram(const platform::Ipv4Endpoint& to, const unsigned char* record) {
  Guard hold(lock_);
  PacketBuffer* datagram = DatagramOutsideConnections(record);
  if (datagram && !broadcastSend_.Push({datagram, to, -1})) datagram->Release();
}

void NetTransport::QueueGameSocketDatagram(const platform::Ipv4Endpoint& to, const unsigned char* record) {
  Guard hold(lock_);
  PacketBuffer* datagram = DatagramOutsideConnections(record);
  if (!datagram) return;
  // TakeRaw hands datagrams from this ring out unchanged, so the header has to be complete before
  // the push.
  datagram->FinishHeader(OwnMachineId());
  if (!outgoingService_.Push({datagram, to, -1})) datagram->Release();
}

void NetTransport::QueueRawDatagram(const platform::Ipv4Endpoint& to, const unsigned char* bytes, size_t length) {
  Guard hold(lock_);
  PacketRequest request;
  request.pooled = false;
  // A block holds at least a header's and a seal's room, however short the
  // datagram (the kit's datagrams are never sealed).
  constexpr size_t kLeast = kDatagramHeaderSize + kSealRoom;
  request.size = static_cast<uint16_t>(length < kLeast ? kLeast : length);
  // The size field has 16 bits, in which 65537 would turn into 1. A longer input is therefore not
  // allocated and takes the same way out as a failed allocation.
  PacketBuffer* datagram = length <= 0xFFFF ? PacketBuffer::Alloc(Packets(), request) : nullptr;
  if (!datagram) {
    CloseAllLocked(NetConnection::CloseReason::kNoMemory);
    return;
  }
  datagram->SetRaw(bytes, length);
  if (!outgoingService_.Push({datagram, to, -1})) datagram->Release();
}

// Calls the kit with the lock held. The lock is recursive, so the kit may queue an answer from
// inside the call. With no kit set, the datagrams are just released.
void NetTransport::DeliverServicePackets() {
  Guard hold(lock_);
  RingEntry entry;
  while (incomingService_.Pop(&entry)) {
    const unsigned char* bytes = entry.datagram->Data();
    const size_t length = entry.datagram->Length();
    if (kit_) {
      if (StartsWith(bytes, length, kQueryReportMagic, sizeof kQueryReportMagic)) {
        kit_->ParseQueryReport(bytes, length, entry.address);
      } else {
        // No second comparison is needed: ReceiveFromSocket lets only the two service formats into
        // this ring.
        kit_->ParseNatNegotiation(bytes, length, entry.address);
      }
    }
    entry.datagram->Release();
  }
}

// Queues one reliable record per table entry, the target's own included: four bytes of peer id and
// one latency byte make the payload of 5. It stops at the first record the connection refuses.
void NetTransport::SendLatencyTable(int32_t peerId) {
  Guard hold(lock_);
  NetConnection* target = Find(peerId);
  if (!target || target->Closed()) return;
  for (int i = 0; i < count_; ++i) {
    unsigned char record[7] = {kRecordLatency, 5};
    StoreLE32(record + 2, uint32_t(table_[i]->PeerId()));
    record[6] = table_[i]->OwnLatencyByte();
    if (!target->Queue(record, true)) return;
  }
}

uint32_t NetTransport::DeliveredSum() const {
  uint32_t sum = 0;
  for (int i = 0; i < count_; ++i) sum += table_[i]->DeliveredRate();
  return sum;
}

// Tries the packet pool first and then a separate block of full receive size. The result can still
// be null, and Update calls this while the lock is released.
PacketBuffer* NetTransport::NewReceiveBuffer() {
  PacketBuffer* datagram = PacketBuffer::Alloc(Packets(), {});
  if (datagram) return datagram;
  PacketRequest request;
  request.pooled = false;
  request.size = static_cast<uint16_t>(kReceiveBufferSize);
  return PacketBuffer::Alloc(Packets(), request);
}

void NetTransport::AdvanceClock() {
  context_.clock->Update();
  now_ = context_.clock->LocalTime();
}

void NetTransport::Advance() {
  Guard hold(lock_);
  if (context_.pools.IsNetworkHeapVeryLow()) CloseAllLocked(NetConnection::CloseReason::kNoMemory);
  AdvanceClock();
  // The first pass has no earlier time to measure from, so it counts as zero.
  const int32_t elapsed = passed_ ? int32_t(now_ - lastPass_) : 0;
  passed_ = true;
  lastPass_ = now_;
  for (int i = 0; i < count_; ++i) {
    table_[i]->Tick(elapsed);
    if (table_[i]->KeepAliveDue()) table_[i]->SetSendDue(true);
  }
  CheckCapacity();
  // Broadcast records every open connection has taken are dropped.
  while (!broadcastQueue_.IsEmpty()) {
    // A connection's position is the last broadcast number it has taken. With the front at 5, a
    // connection at 4 still needs the record and one at 5 does not. Closed connections hold
    // nothing back, and with no connections the queue empties.
    bool awaited = false;
    for (int i = 0; i < count_ && !awaited; ++i)
      awaited = !table_[i]->Closed() && int32_t(table_[i]->BroadcastPosition() - frontNumber_) < 0;
    if (awaited) break;
    broadcastQueue_.PopFront();
    // Has to go with PopFront, since BroadcastRecord finds a record by its distance from this
    // number.
    ++frontNumber_;
  }
}

// Returns one finished datagram and its address, or null when there is nothing to send now; Update
// calls it again while the socket can take more. Among connections that are due, the one furthest
// past its time goes first.
PacketBuffer* NetTransport::ComposeNext(platform::Ipv4Endpoint* to) {
  Guard hold(lock_);
  // A connection picked for waiting voice alone that builds no datagram
  // (closed, still reaching its peer, out of packets) is not picked again
  // in this pass: its voice stays waiting, and the pass would never end.
  uint32_t voiceRefused = 0;
  // Clock datagrams first, outside the pacing (see NetConnection).
  for (int i = 0; i < count_; ++i) {
    NetConnection* connection = table_[i];
    if (!connection->ClockDatagramDue()) continue;
    if (PacketBuffer* datagram = connection->BuildClockPacket(now_)) return Finish(*connection, datagram, to, false);
  }
  for (;;) {
    NetConnection* chosen = nullptr;
    int chosenIndex = 0;
    bool forVoice = false;
    int32_t best = 0;
    for (int i = 0; i < count_; ++i) {
      NetConnection* connection = table_[i];
      // voiceRefused has one bit per table index, so kMaxConnections must not exceed 32.
      const bool voiceOnly = !connection->SendDue() && !(voiceRefused & (1u << i)) && voice_ && context_.session &&
                             voice_->HasVoiceFor(connection->PeerId());
      if (!connection->SendDue() && !voiceOnly) continue;
      const uint32_t next = connection->Flow().NextSendTime();
      // Scales the interval by 1000 and rounds it to the nearest whole number: 0.0166 gives 17.
      const uint32_t interval = uint32_t(connection->Flow().PacketInterval() * 1000.0f + 0.5f);
      // A negative key means the connection may send, which begins one interval before its next
      // send time. With next 1050 and interval 20, the key is 0 at time 1030 and the connection
      // waits; at 1040 it is -10 and it qualifies. A next time of 0 gives minus the current time,
      // which normally puts that connection first.
      const int32_t key = next == 0 ? int32_t(0 - now_) : int32_t(next - interval - now_);
      if (key >= 0) continue;
      // The smallest key wins, and on a tie the lower table index.
      if (!chosen || key < best) {
        chosen = connection;
        chosenIndex = i;
        forVoice = voiceOnly;
        best = key;
      }
    }
    if (!chosen) return nullptr;
    // Cleared before the build, so the flag that led to this choice does not lead to it again when
    // no datagram comes out.
    chosen->SetSendDue(false);
    PacketBuffer* datagram = chosen->BuildPacket(now_);
    if (!datagram) {
      if (forVoice) voiceRefused |= 1u << chosenIndex;
      continue;
    }
    if (voice_ && context_.session) {
      unsigned char voice[kVoiceRoom];
      const size_t n = voice_->WriteVoiceBlock(voice, sizeof voice, chosen->PeerId());
      // Voice goes behind the records of whichever connection was chosen, even if voice was not
      // the reason. The length is capped at the buffer that was filled.
      datagram->AppendTrailing(voice, n < sizeof voice ? n : sizeof voice);
    }
    return Finish(*chosen, datagram, to, true);
  }
}

// A paced datagram counts for its connection's flow control.
PacketBuffer* NetTransport::Finish(NetConnection& connection, PacketBuffer* datagram, platform::Ipv4Endpoint* to,
                                   bool paced) {
  // The header and receiver id are completed before the seal is added; sending is counted last, so
  // a datagram that could not be sealed does not count.
  datagram->FinishHeader(OwnMachineId());
  NetConnection* relay = nullptr;
  if (datagram->Header().flags & kFlagRelayRequest) relay = Find(connection.RelayPeerId());
  // With a relay the receiver is the relay's machine, because Receive drops datagrams not
  // addressed to the machine they reach. Without one it is the peer itself.
  datagram->SetReceiverId(relay ? relay->MachineId() : connection.MachineId());
  // A datagram to be relayed is sealed for its first hop: the relay checks
  // it and seals it again for the next.
  NetConnection& link = relay ? *relay : connection;
  if (!Seal(link, datagram)) return nullptr;
  connection.NoteSent();
  if (paced) connection.Flow().OnSend(now_, uint32_t(datagram->Length()), datagram->TrailingBytes());
  estimator_.OnSend(now_, uint32_t(datagram->Length()), DeliveredSum());
  ++sent_;
  *to = connection.CurrentAddress();
  return datagram;
}

// True means the datagram may go out, also when the link uses no seal. On false it has already
// been released, and the caller must not touch it again.
bool NetTransport::Seal(NetConnection& link, PacketBuffer* datagram) {
  if (!link.Sealed()) return true;
  // A counter never comes round again under the same keys: past the last
  // one this machine falls silent rather than repeat a nonce.
  if (sealCounter_ == UINT32_MAX || !datagram->AddSeal(sealCounter_ + 1, link.SendKey())) {
    datagram->Release();
    return false;
  }
  // Moves only after a seal was added. The counter is shared by the links, so two sealed datagrams
  // do not get the same number even on different links.
  ++sealCounter_;
  return true;
}

// Forwarded datagrams do not pass through ComposeNext, so no connection's pacing holds them back,
// but they still count in the bandwidth estimate.
PacketBuffer* NetTransport::TakeRelayed(platform::Ipv4Endpoint* to) {
  Guard hold(lock_);
  RingEntry entry;
  while (relayRing_.Pop(&entry)) {
    NetConnection* destination = Find(entry.peerId);
    // The peer was present when Receive queued the datagram but may have been removed since.
    if (!destination) {
      entry.datagram->Release();
      continue;
    }
    // The receiver field still names this machine; the next one would drop the datagram if it were
    // not replaced before sealing.
    StoreLE32(entry.datagram->Data() + header::kReceiver, destination->MachineId());
    // The first hop's seal was checked and dropped: this machine vouches
    // for the datagram with its own seal on the second.
    if (!Seal(*destination, entry.datagram)) continue;
    estimator_.OnSend(now_, uint32_t(entry.datagram->Length()), DeliveredSum());
    *to = destination->CurrentAddress();
    return entry.datagram;
  }
  return nullptr;
}

PacketBuffer* NetTransport::TakeRaw(platform::Ipv4Endpoint* to) {
  Guard hold(lock_);
  RingEntry entry;
  if (!outgoingService_.Pop(&entry)) return nullptr;
  *to = entry.address;
  return entry.datagram;
}

// Takes over the datagram and sorts it: kit traffic and LAN answers go to their rings, the rest to
// Receive.
void NetTransport::ReceiveFromSocket(PacketBuffer* datagram, size_t bytes, const platform::Ipv4Endpoint& from) {
  Guard hold(lock_);
  ++received_;
  // The online kit's datagrams share the socket and have a format of their
  // own: they are kept whole for the kit.
  if (IsServiceDatagram(datagram->Data(), bytes)) {
    datagram->SetRaw(nullptr, bytes);
    // The lower limit bounds how many unread kit datagrams can tie up memory; beyond it new ones
    // are dropped.
    if (!incomingService_.Push({datagram, from, -1}, kHeldServiceDatagrams)) datagram->Release();
    return;
  }
  if (!datagram->SetReceivedLength(bytes)) return;
  // A host that may not broadcast answers a LAN search at the searcher's
  // game port: addressed to no machine, it joins the broadcast records.
  RecordView first;
  const bool lanAnswer = datagram->Header().receiver == 0 && datagram->NextRecord(first) &&
                         first.type == kRecordLanAnswer;
  if (lanAnswer) {
    datagram->RewindRecords();
    if (!broadcastReceive_.Push({datagram, from, -1})) datagram->Release();
    return;
  }
  // Looking at the first record moved the read position, so it is set back before the connection
  // reads the datagram.
  datagram->RewindRecords();
  Receive(datagram, from);
}

// On false the datagram still belongs to the caller. On true the new connection is on top of the
// pending stack, where Receive picks it up to deliver the datagram.
bool NetTransport::MakePending(PacketBuffer* datagram, const platform::Ipv4Endpoint& from) {
  // An unknown machine is heard only when it asks to join.
  RecordView first;
  const bool joins = datagram->NextRecord(first) && first.type == kRecordJoinRequest &&
                     first.Size() == NetConnection::kJoinRecordSize;
  datagram->RewindRecords();
  if (!joins || pendingCount_ == kMaxConnections) return false;
  void* memory = context_.pools.connections.Alloc();
  // Unlike AddConnection, this does not push out another joiner or close links when memory is
  // short; the request is simply not taken.
  if (!memory) return false;
  NetAddressBlock block;
  // The address is split lowest byte first and the port is turned to host order, the form the
  // address block takes.
  const NetEndpoint source = {{uint8_t(from.address), uint8_t(from.address >> 8), uint8_t(from.address >> 16),
                               uint8_t(from.address >> 24)},
                              platform::NetToHost16(from.port)};
  block.Set(datagram->Header().sender, &source, 1);
  // A pending connection has peer id -1 and no peer key. It gets a real id when AddConnection
  // makes a separate connection for the same machine.
  auto* connection = new (memory)
      NetConnection(*this, block, -1, nullptr, nullptr, NetConnection::kHandshakeTimeoutMs, count_, 0, lastNumber_,
                    nullptr);
  pending_[pendingCount_++] = connection;
  return true;
}

// Takes over the datagram and releases or passes it on along every path. Relayed datagrams are
// handled first, then unknown senders, then requests to forward, and last the ordinary ones for
// this machine.
void NetTransport::Receive(PacketBuffer* datagram, const platform::Ipv4Endpoint& from) {
  Guard hold(lock_);
  const DatagramHeader header = datagram->Header();
  if (header.receiver != OwnMachineId() || !header.HasProtocolMagic()) {
    datagram->Release();
    return;
  }
  NetConnection* sender = FindByMachine(header.sender);
  const bool withVoice = voice_ && context_.session;
  if (header.flags & kFlagRelayed) {
    // A relay keeps the first sender's machine id in the header: a datagram
    // whose sender is not the peer it names as its first sender is not that
    // peer's. The relay sealed it for the hop from itself.
    NetConnection* first = Find(int32_t(header.relayPeer));
    NetConnection* relay = first && first == sender ? RelayAt(from, first) : nullptr;
    if (!relay || !relay->Unseal(*datagram)) {
      // Counts only datagrams that came from a known relay but failed the seal check.
      if (relay) ++unproved_;
      datagram->Release();
      return;
    }
    // Voice is credited to the peer that spoke, not to the relay. It is read before ReceivePacket,
    // which takes the datagram over.
    if (withVoice) voice_->ReadVoiceBlock(datagram->Trailing(), datagram->TrailingBytes(), first->PeerId());
    if (sender) sender->Credit(datagram->Length());
    first->ReceivePacket(datagram, from);
    return;
  }
  if (!sender) {
    if (!MakePending(datagram, from)) {
      datagram->Release();
      return;
    }
    pending_[pendingCount_ - 1]->ReceivePacket(datagram, from);
    return;
  }
  // Nothing in the header acts before the seal proved the datagram the
  // sender's.
  if (!sender->TakesFrom(from, *datagram)) {
    datagram->Release();
    return;
  }
  if (!sender->Unseal(*datagram)) {
    // A join that is sent again is dropped like other datagrams that fail here, but not counted as
    // unproved.
    if (!sender->TakesRepeatedJoin(*datagram)) ++unproved_;
    datagram->Release();
    return;
  }
  if (header.flags & kFlagRelayRequest) {
    const int32_t destination = int32_t(header.relayPeer);
    // Forwarded only for an admitted sender, to another admitted peer.
    if (sender->PeerId() == -1 || destination == sender->PeerId() || !Find(destination)) {
      datagram->Release();
      return;
    }
    unsigned char* bytes = datagram->Data();
    // The field names the destination on the way in and the origin on the way out. When peer 2
    // asks for forwarding to peer 5, 5 with the request flag becomes 2 with the relayed flag. Peer
    // ids must fit 16 bits here.
    StoreLE16(bytes + header::kRelayPeer, static_cast<uint16_t>(sender->PeerId()));
    bytes[header::kFlags] = static_cast<unsigned char>((bytes[header::kFlags] & ~kFlagRelayRequest) | kFlagRelayed);
    // The length is read while the datagram is still ours; after the push it belongs to the ring
    // or is gone.
    sender->Credit(datagram->Length());
    if (!relayRing_.Push({datagram, {}, destination})) datagram->Release();
    return;
  }
  if (withVoice) voice_->ReadVoiceBlock(datagram->Trailing(), datagram->TrailingBytes(), sender->PeerId());
  sender->Credit(datagram->Length());
  sender->ReceivePacket(datagram, from);
}

// Finds the relay by the source address alone, since the header names the first sender. That first
// sender is left out, so it cannot count as its own relay.
NetConnection* NetTransport::RelayAt(const platform::Ipv4Endpoint& from, const NetConnection* first) {
  // A relay is another admitted machine reached directly: the datagram
  // comes from where that machine is.
  for (int i = 0; i < count_; ++i) {
    NetConnection* c = table_[i];
    if (c != first && c->PeerId() != -1 && !c->Closed() && c->Established() && c->Direct() &&
        c->CurrentAddress() == from)
      return c;
  }
  return nullptr;
}

// The lock must be held exactly once on entry: unlocking a recursive mutex gives up one level, and
// a second one would keep the other threads out during the send.
void NetTransport::SendOnGameSocket(PacketBuffer* datagram, const platform::Ipv4Endpoint& to) {
  lock_.unlock();
  gameSocket_.Send(datagram, to);
  lock_.lock();
}

void NetTransport::ReleaseCompletedSend(OverlappedUdpSocket& socket) {
  // A completed send's reference passes to us with the wait.
  if (PacketBuffer* done = socket.CompletedSend()) done->Release();
}

// Does one pass and is meant to be called over and over. The lock is taken by hand rather than
// with a Guard, because it is given up around socket calls, the wait and the reads.
void NetTransport::Update() {
  gameSocket_.SetSocket(*gameSlot_);
  broadcastSocket_.SetSocket(broadcastSlot_ ? *broadcastSlot_ : platform::kNoSocket);
  lock_.lock();
  Advance();
  platform::Ipv4Endpoint to;
  // The three loops give relayed datagrams precedence over raw ones and raw over composed ones.
  // They stop while a send is still pending, and what is left stays queued for a later pass.
  while (gameSocket_.PendingSends() == 0) {
    PacketBuffer* datagram = TakeRelayed(&to);
    if (!datagram) break;
    SendOnGameSocket(datagram, to);
  }
  while (gameSocket_.PendingSends() == 0) {
    PacketBuffer* datagram = TakeRaw(&to);
    if (!datagram) break;
    lock_.unlock();
    const bool inFlight = gameSocket_.Send(datagram, to);
    lock_.lock();
    if (!inFlight) break;
  }
  while (gameSocket_.PendingSends() == 0) {
    PacketBuffer* datagram = ComposeNext(&to);
    if (!datagram) break;
    SendOnGameSocket(datagram, to);
  }

  lock_.unlock();
  // A socket that still held datagrams when the last pass stopped reading
  // has no receive in flight to wake the wait: waiting the full time would
  // let a flood fill the socket's buffer, where the peers' datagrams are
  // lost among it.
  gameSocket_.Wait(backlog_ ? 0 : kWaitMs, &wake_);
  // The datagrams are read off the socket without the lock: under a flood
  // reading is most of a pass, and the game's threads get the lock in
  // between instead of waiting for a pass that keeps it.
  struct Arrival {
    PacketBuffer* datagram;
    platform::Ipv4Endpoint from;
    size_t bytes;
  };
  // One place more than the direct reads need, for a receive that completed during the wait.
  Arrival arrivals[kReceivesPerPass + 1];
  int arrived = 0;
  if (PacketBuffer* received = gameSocket_.CompletedReceive())
    arrivals[arrived++] = {received, gameSocket_.CompletedSource(), gameSocket_.CompletedBytes()};
  backlog_ = false;
  bool noBuffer = false;
  if (gameSocket_.PendingReceives() == 0) {
    // Stays true only if all the reads brought a datagram, which means the socket may hold more;
    // the next pass then does not wait.
    backlog_ = true;
    for (int i = 0; i < kReceivesPerPass && backlog_; ++i) {
      PacketBuffer* datagram = NewReceiveBuffer();
      Arrival& a = arrivals[arrived];
      if (!datagram) {
        backlog_ = false;
        noBuffer = true;
      } else if (gameSocket_.Receive(datagram, &a.from, &a.bytes)) {
        a.datagram = datagram;
        ++arrived;
      } else {
        // Nothing came at once, so reading stops. The buffer stays with the socket and is not
        // released here.
        backlog_ = false;
      }
    }
  }
  // Without a buffer no receive can be started, so the pass pauses. The lock is still free at this
  // point.
  if (noBuffer) std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
  lock_.lock();
  ReleaseCompletedSend(gameSocket_);
  for (int i = 0; i < arrived; ++i) {
    // The clock is read again per datagram, so that handling a long batch does not leave the later
    // ones with an old time.
    AdvanceClock();
    ReceiveFromSocket(arrivals[i].datagram, arrivals[i].bytes, arrivals[i].from);
  }
  if (broadcastSocket_.Socket() != platform::kNoSocket) ServiceBroadcastSocket();
  lock_.unlock();
}

// Entered with the lock held once, since it may release it. It sends what is queued while no send
// is pending, polls without waiting and starts at most one read per pass, so broadcast traffic
// takes little time from the game socket.
void NetTransport::ServiceBroadcastSocket() {
  RingEntry entry;
  while (broadcastSocket_.PendingSends() == 0 && broadcastSend_.Pop(&entry)) {
    entry.datagram->FinishHeader(OwnMachineId());
    if (!broadcastSocket_.Send(entry.datagram, entry.address)) break;
  }
  broadcastSocket_.Wait(0, nullptr);
  ReleaseCompletedSend(broadcastSocket_);
  auto take = [this](PacketBuffer* datagram, size_t bytes, const platform::Ipv4Endpoint& from) {
    // The length test comes first because a short datagram would leave the magic bytes unwritten.
    // Datagrams of other programs on the port end here.
    if (bytes < header::kMagic + 4 || std::memcmp(datagram->Data() + header::kMagic, kProtocolMagic, 4) != 0) {
      datagram->Release();
      return;
    }
    if (!datagram->SetReceivedLength(bytes)) return;
    if (!broadcastReceive_.Push({datagram, from, -1}, kHeldBroadcasts)) datagram->Release();
  };
  if (PacketBuffer* received = broadcastSocket_.CompletedReceive())
    take(received, broadcastSocket_.CompletedBytes(), broadcastSocket_.CompletedSource());
  if (broadcastSocket_.PendingReceives() == 0) {
    PacketBuffer* datagram = NewReceiveBuffer();
    if (!datagram) {
      // Other threads can use the transport during the pause; the lock is taken back because
      // Update unlocks it after this returns.
      lock_.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
      lock_.lock();
      return;
    }
    platform::Ipv4Endpoint from;
    size_t bytes = 0;
    if (broadcastSocket_.Receive(datagram, &from, &bytes)) take(datagram, bytes, from);
  }
}

}  // namespace vv::net
