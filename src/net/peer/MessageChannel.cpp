#include "net/peer/MessageChannel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/LittleEndian.h"
#include "net/transport/NetRecordCatalogue.h"

namespace vv::net {

namespace {

constexpr uint8_t kFirstPart = 2;
constexpr uint8_t kLastPart = 1;
constexpr size_t kPartHeader = 4;

// Whether the records from `at` up to `end` are whole.
bool WholeRecords(const unsigned char* at, const unsigned char* end) {
  while (at < end) {
    if (end - at < 2 || size_t(end - at) < size_t(at[1]) + 2) return false;
    at += size_t(at[1]) + 2;
  }
  return true;
}

}  // namespace

ChannelBlock* BlockRing::At(int32_t number) const {
  if (number < base || number >= base + count) return nullptr;
  return slots_[Index(number)];
}

bool BlockRing::Push(ChannelBlock* block) {
  if (count >= kSlots - 1) return false;
  slots_[Index(base + count)] = block;
  ++count;
  return true;
}

ChannelBlock* BlockRing::PopFront() {
  if (count == 0) return nullptr;
  ChannelBlock* block = slots_[Index(base)];
  slots_[Index(base)] = nullptr;
  ++base;
  --count;
  return block;
}

MessageChannel::MessageChannel(MemberList& members, ChannelLink& link, uint8_t channelNumber)
    : members_(members), link_(link), channelNumber_(channelNumber) {
  members_.Attach(this);
  deliverable_.reserve(kCapacity);
  spare_.reserve(kKeptBlocks);
  for (int i = 0; i < kKeptBlocks; ++i) spare_.push_back(MakeBlock());
}

MessageChannel::~MessageChannel() { members_.Attach(nullptr); }

int32_t MessageChannel::OwnPeerId() {
  Member* self = members_.Self();
  return self ? self->peerId : -1;
}

MemberStream* MessageChannel::StreamOf(int32_t peerId) {
  Member* member = members_.Find(peerId);
  return member ? member->stream : nullptr;
}

MemberStream* MessageChannel::OwnStream() {
  Member* self = members_.Self();
  return self ? self->stream : nullptr;
}

void MessageChannel::Leave(const char* why) {
  if (left_) return;
  left_ = true;
  std::fprintf(stderr, "Velvane 2: leaving the network session: %s\n", why);
  link_.LeaveGroup(why);
}

void MessageChannel::OnMemberAdded(Member& member) {
  const size_t n = size_t(members_.Count());
  for (auto& stream : streams_) stream->acked.resize(n, -1);
  auto stream = std::make_unique<MemberStream>();
  stream->member = &member;
  stream->acked.assign(n, -1);
  stream->owned.reserve(BlockRing::kSlots);
  // This machine's own open block is numbered by its own entry.
  if (member.isSelf) stream->acked[size_t(member.index)] = 0;
  member.stream = stream.get();
  streams_.insert(streams_.begin() + member.index, std::move(stream));
  SendOpenBlock();
}

void MessageChannel::OnMemberRemoved(Member& member) {
  const size_t index = size_t(member.index);
  if (index >= streams_.size()) return;
  MemberStream& gone = *streams_[index];
  // What the lost member left unfinished is abandoned; what waits for it
  // goes on without it.
  for (int32_t n = gone.ring.base; n < gone.ring.base + gone.ring.count; ++n)
    if (ChannelBlock* block = gone.ring.At(n)) {
      block->flags |= ChannelBlock::kAbandoned;
      MarkDone(*block);
      Unlist(*block);
    }
  for (auto& stream : streams_)
    if (index < stream->acked.size()) stream->acked.erase(stream->acked.begin() + long(index));
  FreeStream(gone);
  streams_.erase(streams_.begin() + long(index));
  member.stream = nullptr;
}

void MessageChannel::FreeStream(MemberStream& stream) {
  while (stream.ring.PopFront()) {
  }
  stream.owned.clear();
}

// Blocks let go of wait in a spare list with their buffers: a session's
// steady traffic then reuses them instead of allocating each block anew.
std::unique_ptr<ChannelBlock> MessageChannel::MakeBlock() {
  auto block = std::make_unique<ChannelBlock>();
  block->records.reserve(kPartRoom * 2);
  block->waitsFor.reserve(kBlockLinks);
  block->blocking.reserve(kBlockLinks);
  block->satisfied.reserve(kBlockLinks);
  return block;
}

std::unique_ptr<ChannelBlock> MessageChannel::NewBlock() {
  if (spare_.empty()) return MakeBlock();
  std::unique_ptr<ChannelBlock> block = std::move(spare_.back());
  spare_.pop_back();
  return block;
}

void MessageChannel::KeepSpare(std::unique_ptr<ChannelBlock> block) {
  if (spare_.size() >= size_t(kKeptBlocks)) return;
  block->records.clear();
  block->readAt = 0;
  block->flags = 0;
  block->number = 0;
  block->requestedFrom = -1;
  block->addressee = -2;
  block->waitsFor.clear();
  block->blocking.clear();
  block->satisfied.clear();
  block->stream = nullptr;
  spare_.push_back(std::move(block));
}

ChannelBlock* MessageChannel::Block(MemberStream& stream, int32_t number, bool create) {
  if (ChannelBlock* block = stream.ring.At(number)) return block;
  if (!create || number < stream.ring.base) return nullptr;
  if (number >= stream.ring.base + BlockRing::kSlots - 1) {
    Leave("a member's stream holds more than 256 blocks");
    return nullptr;
  }
  while (stream.ring.base + stream.ring.count <= number) {
    std::unique_ptr<ChannelBlock> owned = NewBlock();
    ChannelBlock* block = owned.get();
    block->number = stream.ring.base + stream.ring.count;
    block->stream = &stream;
    ChannelBlock* previous = stream.ring.At(block->number - 1);
    stream.ring.Push(block);
    stream.owned.push_back(std::move(owned));
    // This machine's own blocks are never delivered back to it.
    if (!stream.member->isSelf) MakeDeliverable(*block);
    if (previous) DependOn(*block, *previous);
  }
  return stream.ring.At(number);
}

void MessageChannel::MakeDeliverable(ChannelBlock& block) {
  if (static_cast<int>(deliverable_.size()) >= kCapacity) {
    Leave("more than 256 blocks are ready for delivery");
    return;
  }
  deliverable_.push_back(&block);
}

void MessageChannel::Unlist(ChannelBlock& block) {
  auto it = std::find(deliverable_.begin(), deliverable_.end(), &block);
  if (it != deliverable_.end()) deliverable_.erase(it);
}

// Each block of a stream waits for the one before it, so a block that
// waits for one of a stream's blocks waits for all the earlier ones too:
// it keeps only its newest link to each stream. Its lists then hold at
// most one link a member, however many blocks its sender acknowledged
// before it (a late tick acknowledges a burst of them at once).
void MessageChannel::DependOn(ChannelBlock& later, ChannelBlock& earlier) {
  const std::pair<int32_t, int32_t> key{earlier.stream->member->peerId, earlier.number};
  // A block that is done waits for nothing any more.
  if (&later == &earlier || (later.flags & ChannelBlock::kDone)) return;
  if (earlier.flags & ChannelBlock::kDone) {
    KeepSatisfied(later, key);
    return;
  }
  for (ChannelBlock*& waited : later.waitsFor) {
    if (waited->stream != earlier.stream) continue;
    if (waited->number >= earlier.number) return;
    auto it = std::find(waited->blocking.begin(), waited->blocking.end(), &later);
    if (it != waited->blocking.end()) waited->blocking.erase(it);
    waited = &earlier;
    earlier.blocking.push_back(&later);
    return;
  }
  later.waitsFor.push_back(&earlier);
  earlier.blocking.push_back(&later);
  Unlist(later);
}

void MessageChannel::KeepSatisfied(ChannelBlock& later, std::pair<int32_t, int32_t> key) {
  for (auto& done : later.satisfied) {
    if (done.first != key.first) continue;
    done.second = std::max(done.second, key.second);
    return;
  }
  later.satisfied.push_back(key);
}

void MessageChannel::MarkDone(ChannelBlock& block) {
  if (block.flags & ChannelBlock::kDone) return;
  block.flags |= ChannelBlock::kDone;
  // A done block (delivered, abandoned or known delivered elsewhere) is
  // let go of by what it waited for, so that freeing it leaves no trace.
  for (ChannelBlock* earlier : block.waitsFor) {
    auto it = std::find(earlier->blocking.begin(), earlier->blocking.end(), &block);
    if (it != earlier->blocking.end()) earlier->blocking.erase(it);
  }
  block.waitsFor.clear();
  const std::pair<int32_t, int32_t> key{block.stream->member->peerId, block.number};
  std::vector<ChannelBlock*> freed;
  freed.swap(block.blocking);
  for (ChannelBlock* waiter : freed) {
    auto it = std::find(waiter->waitsFor.begin(), waiter->waitsFor.end(), &block);
    if (it == waiter->waitsFor.end()) continue;
    waiter->waitsFor.erase(it);
    KeepSatisfied(*waiter, key);
    if (waiter->waitsFor.empty()) MakeDeliverable(*waiter);
  }
  // Nothing comes to wait for a done block: its list takes its storage
  // back, empty.
  freed.clear();
  block.blocking.swap(freed);
}

bool MessageChannel::Send(const unsigned char* record, int32_t addressee) {
  const size_t size = size_t(record[1]) + 2;
  // Every record must fit one part.
  if (size + 2 >= kPartRoom) return false;
  if (holding_) {
    if (static_cast<int>(heldSends_.size()) >= kCapacity) {
      Leave("more than 256 sends are held");
      return false;
    }
    heldSends_.emplace_back(addressee, std::vector<unsigned char>(record, record + size));
    return true;
  }
  MemberStream* own = OwnStream();
  if (!own) return false;
  Member* self = members_.Self();
  ChannelBlock* block = Block(*own, own->acked[size_t(self->index)], true);
  if (!block) return false;
  if (block->records.size() + size + 3 > kMaxBlockBytes) {
    Leave("a block grew past its limit");
    return false;
  }
  if (addressee != -1) {
    const unsigned char to[3] = {kRecordAddressee, 1, uint8_t(addressee)};
    block->records.insert(block->records.end(), to, to + 3);
  }
  block->records.insert(block->records.end(), record, record + size);
  block->flags |= ChannelBlock::kComplete | ChannelBlock::kContent;
  return true;
}

void MessageChannel::ReleaseHeldSends() {
  for (auto& stream : streams_) stream->forwardTo = -1;
  holding_ = false;
  std::vector<std::pair<int32_t, std::vector<unsigned char>>> held;
  held.swap(heldSends_);
  for (auto& [addressee, record] : held) Send(record.data(), addressee);
}

void MessageChannel::SendToOthers(const unsigned char* record) {
  for (int i = 0; i < members_.Count(); ++i) {
    Member* member = members_.At(i);
    if (!member->isSelf) link_.SendTo(member->peerId, record);
  }
}

// Parts of type 35: the first flagged as such, the last as complete, each
// below 249 payload bytes. `to` -1 means every other member; an origin
// other than -1 puts a marker before each part.
void MessageChannel::SendParts(const ChannelBlock& block, int32_t to, int32_t origin) {
  unsigned char part[2 + kPartRoom];
  size_t length = 2;
  bool first = true;
  auto flush = [&](bool last) {
    part[0] = kRecordChannelPart;
    part[1] = uint8_t(length);
    part[2] = channelNumber_;
    part[3] = uint8_t((first ? kFirstPart : 0) | (last ? kLastPart : 0));
    if (origin >= 0) {
      unsigned char marker[7] = {kRecordOrigin, 5, channelNumber_};
      StoreLE32(marker + 3, uint32_t(origin));
      link_.SendTo(to, marker);
    }
    if (to < 0) {
      SendToOthers(part);
    } else {
      link_.SendTo(to, part);
    }
    first = false;
    length = 2;
  };
  const unsigned char* at = block.records.data();
  const unsigned char* end = at + block.records.size();
  while (at < end) {
    const size_t size = size_t(at[1]) + 2;
    if (length + size >= kPartRoom && length > 2) flush(false);
    std::memcpy(part + kPartHeader + (length - 2), at, size);
    length += size;
    at += size;
  }
  flush(true);
}

void MessageChannel::SendOpenBlock() {
  MemberStream* own = OwnStream();
  if (!own) return;
  Member* self = members_.Self();
  int32_t& count = own->acked[size_t(self->index)];
  ChannelBlock* block = own->ring.At(count);
  if (!block || !(block->flags & ChannelBlock::kComplete)) return;
  SendParts(*block, -1, -1);
  MarkDone(*block);
  ++count;
}

void MessageChannel::Receive(const unsigned char* record, int32_t senderId) {
  if (left_) return;
  Member* host = members_.Host();
  if (catchingUp_ && (!host || host->peerId != senderId)) {
    if (static_cast<int>(deferred_.size()) >= kCapacity) {
      Leave("more than 256 records arrived while catching up");
      return;
    }
    deferred_.emplace_back(senderId, std::vector<unsigned char>(record, record + size_t(record[1]) + 2));
    return;
  }
  const bool fromHost = host && host->peerId == senderId;
  if (!fromHost)
    if (MemberStream* direct = StreamOf(senderId); direct && direct->awaitingForwardEnd) {
      if (static_cast<int>(waitingDirect_.size()) >= kCapacity) {
        Leave("more than 256 records arrived ahead of the host's forwarding");
        return;
      }
      waitingDirect_.emplace_back(senderId, std::vector<unsigned char>(record, record + size_t(record[1]) + 2));
      return;
    }
  // Lengths as the catalogue has them; a channel record of any other
  // length, or of another channel, is ignored.
  const uint8_t type = record[0], length = record[1];
  int32_t origin = senderId;
  if (type == kRecordChannelPart || type == kRecordBlockAcknowledged) {
    auto it = std::find_if(originMarkers_.begin(), originMarkers_.end(),
                           [&](const std::pair<int32_t, int32_t>& m) { return m.first == senderId; });
    if (it != originMarkers_.end()) {
      origin = it->second;
      originMarkers_.erase(it);
    }
  }
  switch (type) {
    case kRecordChannelPart: {
      if (length < 2 || length >= kPartRoom || record[2] != channelNumber_) return;
      MemberStream* stream = StreamOf(origin);
      if (stream && !stream->member->isSelf) ReceivePart(record, *stream);
      return;
    }
    case kRecordBlockAcknowledged: {
      if (length != 5 || record[2] != channelNumber_) return;
      MemberStream* stream = StreamOf(origin);
      if (stream) ReceiveAcknowledged(record, *stream);
      return;
    }
    case kRecordBlockRequest:
      if (length == 9 && record[2] == channelNumber_) ReceiveResendRequest(record, senderId);
      return;
    case kRecordOrigin: {
      if (length != 5 || record[2] != channelNumber_) return;
      const int32_t from = int32_t(LoadLE32(record + 3));
      auto it = std::find_if(originMarkers_.begin(), originMarkers_.end(),
                             [&](const std::pair<int32_t, int32_t>& m) { return m.first == senderId; });
      if (it != originMarkers_.end()) {
        it->second = from;
      } else if (static_cast<int>(originMarkers_.size()) < kOriginMarkers) {
        originMarkers_.emplace_back(senderId, from);
      }
      return;
    }
    case kRecordDependency: {
      if (length != 17 || record[2] != channelNumber_) return;
      MemberStream* a = StreamOf(int32_t(LoadLE32(record + 3)));
      MemberStream* b = StreamOf(int32_t(LoadLE32(record + 7)));
      if (!a || !b) return;
      ChannelBlock* earlier = Block(*a, int32_t(LoadLE32(record + 11)), true);
      ChannelBlock* later = Block(*b, int32_t(LoadLE32(record + 15)), true);
      if (earlier && later) DependOn(*later, *earlier);
      return;
    }
    // The catch-up is the host's alone, and only while it runs.
    case kRecordStreamBases:
      if (length == 33 && record[2] == channelNumber_ && catchingUp_ && host && host->peerId == senderId)
        ReceiveStreamBases(record);
      return;
    case kRecordCatchUp:
      if (length == 97 && record[2] == channelNumber_ && catchingUp_ && host && host->peerId == senderId)
        ReceiveCatchUp(record);
      return;
    default:
      return;
  }
}

// A joiner's catch-up ends before the host has forwarded everything the
// other members sent before they knew of the joiner, while what they send
// it directly afterwards may already be here: taken at once, it would be
// numbered ahead of the forwarded blocks. The host forwards a member's
// blocks before it acknowledges them, and never forwards the first block
// the member sent after adding the joiner; so once the host acknowledges
// more of a member's blocks than reached this machine, the forwarding of
// that member has ended and its direct records are taken, in arrival order.
void MessageChannel::ReleaseDirect(bool all) {
  Member* host = members_.Host();
  MemberStream* own = OwnStream();
  bool released = false;
  for (auto& stream : streams_) {
    if (!stream->awaitingForwardEnd) continue;
    const size_t k = size_t(stream->member->index);
    if (all || !host || !host->stream || !own || host->stream->acked[k] > own->acked[k]) {
      stream->awaitingForwardEnd = false;
      released = true;
    }
  }
  if (!released) return;
  std::vector<std::pair<int32_t, std::vector<unsigned char>>> waiting;
  waiting.swap(waitingDirect_);
  for (auto& [sender, record] : waiting) Receive(record.data(), sender);
}

// The host's oldest held block of every stream but the new member's.
void MessageChannel::ReceiveStreamBases(const unsigned char* record) {
  const int last = members_.Count() - 1;
  for (int i = 0; i < last && i < kSnapshotMembers; ++i) {
    MemberStream* stream = members_.At(i)->stream;
    if (!stream || stream->ring.count > 0) continue;
    const int32_t base = int32_t(LoadLE32(record + 3 + 4 * i));
    stream->ring.base = base;
    stream->acked[size_t(i)] = base - 1;
  }
}

// The host's snapshot: how far every member has got in every stream, and
// what the host had delivered; then the records deferred meanwhile.
void MessageChannel::ReceiveCatchUp(const unsigned char* record) {
  if (!catchingUp_) return;
  const int count = members_.Count();
  const int last = std::min(count - 1, kSnapshotMembers);
  for (int i = 0; i < count && i < kSnapshotMembers; ++i) {
    MemberStream* stream = members_.At(i)->stream;
    for (int j = 0; j < last; ++j) {
      int32_t value = int32_t(LoadLE32(record + 3 + 4 * j));
      if (i >= 1 && i < count - 1) value += int8_t(record[35 + 7 * i + j]);
      stream->acked[size_t(j)] = value;
    }
  }
  for (int i = 0; i < last; ++i) {
    MemberStream& stream = *members_.At(i)->stream;
    const int32_t through = int32_t(LoadLE32(record + 3 + 4 * i)) + int8_t(record[91 + i]);
    for (int32_t n = stream.ring.base; n <= through && n < stream.ring.base + stream.ring.count; ++n)
      if (ChannelBlock* block = stream.ring.At(n)) {
        MarkDone(*block);
        Unlist(*block);
      }
  }
  // What the host still forwards of the other members comes first.
  Member* host = members_.Host();
  for (int i = 0; i < count - 1; ++i) {
    MemberStream* stream = members_.At(i)->stream;
    if (members_.At(i) != host && !members_.At(i)->isSelf) stream->awaitingForwardEnd = true;
  }
  EndCatchUp();
}

void MessageChannel::StartCatchUp(int newMemberIndex) {
  holding_ = true;
  Member* joiner = members_.At(newMemberIndex);
  if (!joiner || !joiner->stream) return;
  const int32_t to = joiner->peerId;
  const int count = std::min(members_.Count(), kSnapshotMembers);
  unsigned char bases[35] = {kRecordStreamBases, 33, channelNumber_};
  for (int i = 0; i < count; ++i) {
    const MemberStream& stream = *members_.At(i)->stream;
    StoreLE32(bases + 3 + 4 * i, uint32_t(stream.ring.base));
    if (i != newMemberIndex) joiner->stream->acked[size_t(i)] = stream.ring.base - 1;
  }
  link_.SendTo(to, bases);
  for (int i = 0; i < count; ++i) {
    if (i == newMemberIndex) continue;
    MemberStream& stream = *members_.At(i)->stream;
    for (int32_t n = stream.ring.base; n < stream.ring.base + stream.ring.count; ++n) {
      const ChannelBlock* block = stream.ring.At(n);
      if (block->flags & ChannelBlock::kContent) SendParts(*block, to, stream.member->peerId);
    }
    stream.forwardTo = to;
  }
  for (int i = 0; i < count; ++i) {
    if (i == newMemberIndex) continue;
    const MemberStream& stream = *members_.At(i)->stream;
    for (int32_t n = stream.ring.base; n < stream.ring.base + stream.ring.count; ++n) {
      const ChannelBlock* block = stream.ring.At(n);
      for (const ChannelBlock* waiter : block->blocking) {
        unsigned char d[19] = {kRecordDependency, 17, channelNumber_};
        StoreLE32(d + 3, uint32_t(stream.member->peerId));
        StoreLE32(d + 7, uint32_t(waiter->stream->member->peerId));
        StoreLE32(d + 11, uint32_t(block->number));
        StoreLE32(d + 15, uint32_t(waiter->number));
        link_.SendTo(to, d);
      }
    }
  }
  unsigned char snapshot[99] = {kRecordCatchUp, 97, channelNumber_};
  const MemberStream& first = *members_.At(0)->stream;
  int32_t base[kSnapshotMembers] = {};
  for (int j = 0; j < count; ++j) {
    base[j] = first.acked[size_t(j)] - (j == 0 ? 1 : 0);
    StoreLE32(snapshot + 3 + 4 * j, uint32_t(base[j]));
  }
  auto clampByte = [](int32_t v) { return uint8_t(int8_t(v < -127 || v > 127 ? 0 : v)); };
  for (int i = 1; i < count; ++i)
    for (int j = 0; j < count && j < 7; ++j)
      snapshot[35 + 7 * i + j] = clampByte(members_.At(i)->stream->acked[size_t(j)] - base[j]);
  for (int i = 1; i < count; ++i) {
    const MemberStream& stream = *members_.At(i)->stream;
    int32_t through = stream.ring.base - 1;
    while (through + 1 < stream.ring.base + stream.ring.count &&
           (stream.ring.At(through + 1)->flags & ChannelBlock::kDone))
      ++through;
    snapshot[91 + i] = uint8_t(through - base[i]);
  }
  link_.SendTo(to, snapshot);
}

void MessageChannel::ReceivePart(const unsigned char* record, MemberStream& stream) {
  const unsigned char* records = record + kPartHeader;
  const unsigned char* end = record + 2 + record[1];
  // A part whose records run past it is dropped whole.
  if (!WholeRecords(records, end)) return;
  const size_t i = size_t(stream.member->index);
  MemberStream* own = OwnStream();
  const uint8_t flags = record[3];
  if (flags & kFirstPart) {
    if (own && own != &stream) ++own->acked[i];
    ++stream.acked[i];
  }
  ChannelBlock* block = Block(stream, stream.acked[i], true);
  if (!block || (block->flags & ChannelBlock::kComplete)) return;
  if (block->records.size() + size_t(end - records) > kMaxBlockBytes) {
    Leave("a member's block grew past its limit");
    return;
  }
  block->records.insert(block->records.end(), records, end);
  block->flags |= ChannelBlock::kContent;
  // While a new member catches up, what reaches this machine of the
  // stream goes on to it; an acknowledgement of the join ends that. The
  // part goes on before this machine acknowledges the block, which is how
  // the joiner tells the end of the forwarding (ReleaseDirect).
  if (stream.forwardTo >= 0) {
    bool joinAcknowledged = false;
    for (const unsigned char* at = records; at < end; at += size_t(at[1]) + 2)
      joinAcknowledged = joinAcknowledged || at[0] == kRecordAcknowledge;
    if (joinAcknowledged) {
      stream.forwardTo = -1;
    } else {
      Forward(record, stream.member->peerId, stream.forwardTo);
    }
  }
  if (flags & kLastPart) {
    block->flags |= ChannelBlock::kComplete;
    block->readAt = 0;
    unsigned char acknowledged[7] = {kRecordBlockAcknowledged, 5, channelNumber_};
    StoreLE32(acknowledged + 3, uint32_t(stream.member->peerId));
    SendToOthers(acknowledged);
  }
}

void MessageChannel::Forward(const unsigned char* record, int32_t origin, int32_t to) {
  unsigned char marker[7] = {kRecordOrigin, 5, channelNumber_};
  StoreLE32(marker + 3, uint32_t(origin));
  link_.SendTo(to, marker);
  link_.SendTo(to, record);
}

void MessageChannel::ReceiveAcknowledged(const unsigned char* record, MemberStream& sender) {
  Member* owner = members_.Find(int32_t(LoadLE32(record + 3)));
  if (!owner || !owner->stream || &sender == owner->stream) return;
  const size_t k = size_t(sender.member->index);
  const int32_t r = ++sender.acked[size_t(owner->index)];
  if (sender.forwardTo >= 0) Forward(record, sender.member->peerId, sender.forwardTo);
  if (owner->isSelf) return;
  ChannelBlock* acknowledged = Block(*owner->stream, r, true);
  ChannelBlock* next = Block(sender, sender.acked[k] + 1, true);
  if (acknowledged && next) DependOn(*next, *acknowledged);
}

// A member asks for a block of a lost member. A block this machine no
// longer holds is not answered (the requester asks another): leaving the
// group for it would let any peer evict any other.
void MessageChannel::ReceiveResendRequest(const unsigned char* record, int32_t requester) {
  Member* owner = members_.Find(int32_t(LoadLE32(record + 3)));
  if (!owner || !owner->stream) {
    link_.Drop(requester);
    return;
  }
  const ChannelBlock* block = owner->stream->ring.At(int32_t(LoadLE32(record + 7)));
  if (!block || !(block->flags & ChannelBlock::kComplete)) return;
  auto dependency = [&](int32_t peer, int32_t number) {
    unsigned char d[19] = {kRecordDependency, 17, channelNumber_};
    StoreLE32(d + 3, uint32_t(peer));
    StoreLE32(d + 7, uint32_t(owner->peerId));
    StoreLE32(d + 11, uint32_t(number));
    StoreLE32(d + 15, uint32_t(block->number));
    link_.SendTo(requester, d);
  };
  for (const ChannelBlock* earlier : block->waitsFor) dependency(earlier->stream->member->peerId, earlier->number);
  for (const auto& [peer, number] : block->satisfied) dependency(peer, number);
  SendParts(*block, requester, owner->peerId);
}

const unsigned char* MessageChannel::NextDelivered(int32_t* originId) {
  if (catchingUp_ || left_) return nullptr;
  MemberStream* own = OwnStream();
  const int32_t self = OwnPeerId();
  for (size_t i = 0; i < deliverable_.size();) {
    ChannelBlock& block = *deliverable_[i];
    if ((block.flags & ChannelBlock::kDone) || block.stream == own) {
      ++i;
      continue;
    }
    if (!(block.flags & ChannelBlock::kComplete)) {
      if (!Abandonable(block)) {
        ++i;
        continue;
      }
      // Abandon unlists the block (and what only lost members built on it)
      // and releases what waits for it: walk again from the start.
      Abandon(block);
      i = 0;
      continue;
    }
    while (!(block.flags & ChannelBlock::kAbandoned) && block.readAt < block.records.size()) {
      const unsigned char* record = block.records.data() + block.readAt;
      block.readAt += size_t(record[1]) + 2;
      if (record[0] == kRecordAddressee && record[1] == 1) {
        block.addressee = record[2];
        continue;
      }
      const bool mine = block.addressee == -2 || block.addressee == (self & 0xFF);
      block.addressee = -2;
      if (mine) {
        *originId = block.stream->member->peerId;
        return record;
      }
    }
    // Nothing left (or abandoned): done, and what waited for it is free.
    deliverable_.erase(deliverable_.begin() + long(i));
    MarkDone(block);
    i = 0;
  }
  return nullptr;
}

void MessageChannel::Update() {
  if (left_) return;
  if (Member* self = members_.Self()) {
    SendOpenBlock();
    if (self->isHost && catchingUp_) EndCatchUp();
  }
  if (!catchingUp_) {
    Member* host = members_.Host();
    ReleaseDirect(!host || !link_.IsConnected(host->peerId));
    RefetchFromLostMembers();
  }
  // Blocks every connected member has acknowledged and this machine is done
  // with are let go.
  for (auto& stream : streams_) {
    const size_t index = size_t(stream->member->index);
    while (ChannelBlock* front = stream->ring.Front()) {
      if (!(front->flags & ChannelBlock::kDone)) break;
      bool everyone = true;
      for (int m = 0; m < members_.Count() && everyone; ++m) {
        Member* other = members_.At(m);
        if (other->isSelf || !other->stream || !link_.IsConnected(other->peerId)) continue;
        everyone = other->stream->acked[index] >= front->number;
      }
      if (!everyone) break;
      stream->ring.PopFront();
      Unlist(*front);
      auto it = std::find_if(stream->owned.begin(), stream->owned.end(),
                             [&](const std::unique_ptr<ChannelBlock>& b) { return b.get() == front; });
      if (it != stream->owned.end()) {
        KeepSpare(std::move(*it));
        stream->owned.erase(it);
      }
    }
  }
}

// The first unfinished block of a member that is gone is asked for again
// from the first connected member known to have all of it.
void MessageChannel::RefetchFromLostMembers() {
  MemberStream* own = OwnStream();
  for (auto& stream : streams_) {
    Member* lost = stream->member;
    if (lost->isSelf || link_.IsConnected(lost->peerId)) continue;
    ChannelBlock* block = nullptr;
    for (int32_t n = stream->ring.base; n < stream->ring.base + stream->ring.count && !block; ++n) {
      ChannelBlock* b = stream->ring.At(n);
      if (!(b->flags & (ChannelBlock::kComplete | ChannelBlock::kAbandoned))) block = b;
    }
    if (!block || (block->requestedFrom >= 0 && link_.IsConnected(block->requestedFrom))) continue;
    const size_t i = size_t(lost->index);
    Member* holder = nullptr;
    for (int m = 0; m < members_.Count() && !holder; ++m) {
      Member* other = members_.At(m);
      if (!other->isSelf && other != lost && other->stream && link_.IsConnected(other->peerId) &&
          other->stream->acked[i] >= block->number)
        holder = other;
    }
    // Nobody connected has it whole: delivery gives it up once only lost
    // members are known to have had it.
    if (!holder) continue;
    // The copy starts the block afresh: its first part numbers it again.
    block->records.clear();
    block->readAt = 0;
    block->flags &= uint8_t(~ChannelBlock::kContent);
    stream->acked[i] = block->number - 1;
    if (own) own->acked[i] = block->number - 1;
    unsigned char request[11] = {kRecordBlockRequest, 9, channelNumber_};
    StoreLE32(request + 3, uint32_t(lost->peerId));
    StoreLE32(request + 7, uint32_t(block->number));
    link_.SendTo(holder->peerId, request);
    block->requestedFrom = holder->peerId;
  }
}

// An unfinished block is given up when it is marked so, or when only lost
// members are known to have had it: its owner is gone, at least one other
// member acknowledged it, none of those is still connected, and nothing a
// connected member built on it still needs it. A block whose owner is still
// connected is never given up: its parts are still on their way, and every
// other member will deliver them.
bool MessageChannel::Abandonable(const ChannelBlock& block, int depth) {
  if (block.flags & ChannelBlock::kAbandoned) return true;
  if (block.flags & ChannelBlock::kComplete) return false;
  const Member* owner = block.stream->member;
  if (owner->isSelf || link_.IsConnected(owner->peerId)) return false;
  // Dependencies from outside may loop; such a knot is never given up.
  if (depth > 2 * BlockRing::kSlots) return false;
  bool acknowledged = false;
  for (int m = 0; m < members_.Count(); ++m) {
    Member* other = members_.At(m);
    if (other->isSelf || other == owner || !other->stream) continue;
    if (other->stream->acked[size_t(owner->index)] < block.number) continue;
    if (link_.IsConnected(other->peerId)) return false;
    acknowledged = true;
  }
  if (!acknowledged) return false;
  for (const ChannelBlock* waiter : block.blocking)
    if (waiter->stream != block.stream && link_.IsConnected(waiter->stream->member->peerId) &&
        !Abandonable(*waiter, depth + 1))
      return false;
  return true;
}

void MessageChannel::Abandon(ChannelBlock& block) {
  if (block.flags & (ChannelBlock::kAbandoned | ChannelBlock::kDone)) return;
  block.flags |= ChannelBlock::kAbandoned;
  const std::vector<ChannelBlock*> waiters = block.blocking;
  for (ChannelBlock* waiter : waiters)
    if (waiter->stream == block.stream || !link_.IsConnected(waiter->stream->member->peerId)) Abandon(*waiter);
  for (int32_t n = block.number + 1; n < block.stream->ring.base + block.stream->ring.count; ++n)
    Abandon(*block.stream->ring.At(n));
  // Nothing of it is delivered: it counts as done at once.
  Unlist(block);
  MarkDone(block);
}

void MessageChannel::EndCatchUp() {
  catchingUp_ = false;
  std::vector<std::pair<int32_t, std::vector<unsigned char>>> deferred;
  deferred.swap(deferred_);
  for (auto& [sender, record] : deferred) Receive(record.data(), sender);
}

bool MessageChannel::IsStreamSettled(const Member& member) const {
  if (!member.stream) return true;
  const BlockRing& ring = member.stream->ring;
  if (ring.count == 0) return true;
  if (ring.count > 1) return false;
  const int32_t number = ring.base;
  for (const auto& stream : streams_)
    if (stream.get() != member.stream && stream->acked[size_t(member.index)] >= number) return false;
  return true;
}

int32_t MessageChannel::Acked(const Member& member, int stream) const {
  if (!member.stream || stream < 0 || size_t(stream) >= member.stream->acked.size()) return -1;
  return member.stream->acked[size_t(stream)];
}

void MessageChannel::SetAcked(Member& member, int stream, int32_t count) {
  if (member.stream && stream >= 0 && size_t(stream) < member.stream->acked.size())
    member.stream->acked[size_t(stream)] = count;
}

int32_t MessageChannel::Base(const Member& member) const { return member.stream ? member.stream->ring.base : 0; }

int MessageChannel::HeldBlocks(const Member& member) const { return member.stream ? member.stream->ring.count : 0; }

}  // namespace vv::net

namespace vv::net {

std::string MessageChannel::Describe() const {
  std::string out = std::string(catchingUp_ ? "catching up " : "") + (holding_ ? "holding " : "") +
                    "deliverable " + std::to_string(deliverable_.size()) + "\n";
  for (const auto& stream : streams_) {
    out += "  " + std::to_string(stream->member->peerId) + " acked";
    for (int32_t a : stream->acked) out += " " + std::to_string(a);
    out += " blocks";
    for (int32_t n = stream->ring.base; n < stream->ring.base + stream->ring.count; ++n) {
      const ChannelBlock* b = stream->ring.At(n);
      out += " " + std::to_string(n) + "/" + std::to_string(b->flags);
      for (const ChannelBlock* w : b->waitsFor)
        out += "<" + std::to_string(w->stream->member->peerId) + "." + std::to_string(w->number);
    }
    out += "\n";
  }
  return out;
}

}  // namespace vv::net
