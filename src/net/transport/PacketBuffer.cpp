/*
 * Builds outgoing datagrams in one memory block and takes received ones apart. On the way out,
 * Alloc sets aside room for what comes last, records and then trailing bytes are appended,
 * FinishHeader fixes the length, and AddSeal computes its tag over that length. On the way in,
 * SetReceivedLength splits the bytes into records and trailing block, the seal is matched and
 * dropped, and the record walk advances a parse position. The pool's lock guards changes to the
 * reference count and the taking and returning of storage.
 */
#include "net/transport/PacketBuffer.h"

#include <cstring>
#include <mutex>
#include <new>

#include "core/BinnedHeap.h"
#include "core/LittleEndian.h"
#include "net/transport/DatagramSeal.h"
#include "net/transport/NetRecordCatalogue.h"
#include "net/transport/PacketPool.h"

namespace vv::net {

namespace {

constexpr unsigned char kReliableBlockType = 4;

}  // namespace

PacketBuffer* PacketBuffer::Alloc(PacketPool& pool, const PacketRequest& request) {
  const size_t size = request.pooled ? PacketPool::kDataBlockSize : request.size;
  // A reliable packet is never sent itself (its records are copied into
  // datagrams): it keeps room for its end mark, every other one for a seal.
  const size_t reserved = kDatagramHeaderSize + (request.keepVoiceRoom ? kVoiceRoom : 0) +
                          (request.reliable ? 1 : kSealRoom);
  const size_t opening = request.presetRecordBytes ? request.presetRecordBytes
                                                   : (request.reliable ? kRecordHeaderSize + 1 : 0);
  // This also keeps size - reserved from wrapping round to a huge capacity further down, and
  // ensures that the preset records or the three-byte block record fit.
  if (size < reserved + opening) return nullptr;

  PacketBuffer* buffer = nullptr;
  unsigned char* data = request.external;
  uint16_t owned = 0;
  {
    std::lock_guard<std::mutex> hold(pool.lock_);
    if (request.pooled) {
      data = pool.TakeDataBlock();
    } else if (!data) {
      data = static_cast<unsigned char*>(pool.Heap().AllocLocked(size));
      owned = static_cast<uint16_t>(size);
    }
    if (!data) return nullptr;
    buffer = new (pool.TakeBufferObject()) PacketBuffer();
  }
  // Header fields nobody sets go out as zeros, not as what the block held.
  std::memset(data, 0, kDatagramHeaderSize);
  buffer->pool_ = &pool;
  buffer->data_ = data;
  buffer->sequence_ = request.sequence;
  buffer->references_ = 1;
  buffer->ownedSize_ = owned;
  buffer->pooled_ = request.pooled;
  buffer->reliable_ = request.reliable;
  buffer->blockSize_ = static_cast<uint16_t>(size);
  buffer->capacity_ = static_cast<uint16_t>(size - reserved);
  if (request.presetRecordBytes) {
    buffer->writePosition_ = buffer->recordBytes_ = request.presetRecordBytes;
  } else if (request.reliable) {
    const unsigned char block[3] = {kReliableBlockType, 1, static_cast<unsigned char>(request.sequence)};
    buffer->AppendRecord(block);
  }
  return buffer;
}

void PacketBuffer::AddRef() {
  std::lock_guard<std::mutex> hold(pool_->lock_);
  ++references_;
}

// The pool reference is copied first because pool_ is gone once the destructor has run. External
// storage has neither ownedSize_ nor pooled_ set, so it stays with the caller. The object came
// from placement new, hence the explicit destructor call before its memory goes back.
void PacketBuffer::Release() {
  PacketPool& pool = *pool_;
  std::lock_guard<std::mutex> hold(pool.lock_);
  if (--references_ > 0) return;
  if (ownedSize_) {
    pool.Heap().FreeLocked(data_);
  } else if (pooled_) {
    pool.GiveDataBlock(data_);
  }
  this->~PacketBuffer();
  pool.GiveBufferObject(this);
}

unsigned char* PacketBuffer::AppendRecord(const unsigned char* record) {
  const size_t n = size_t(record[1]) + kRecordHeaderSize;
  unsigned char* place = data_ + kDatagramHeaderSize + writePosition_;
  if (!AppendBytes(record, n)) return nullptr;
  return place;
}

bool PacketBuffer::AppendBytes(const unsigned char* bytes, size_t n) {
  // The trailing block starts directly behind the records, so a record added after it would
  // overwrite it.
  if (trailingBytes_ || n > FreeCapacity()) return false;
  std::memcpy(data_ + kDatagramHeaderSize + writePosition_, bytes, n);
  writePosition_ = static_cast<uint16_t>(writePosition_ + n);
  recordBytes_ = writePosition_;
  return true;
}

const unsigned char* PacketBuffer::Trailing() const {
  return data_ + kDatagramHeaderSize + recordBytes_ + (reliable_ ? 1 : 0);
}

bool PacketBuffer::AppendTrailing(const unsigned char* bytes, size_t n) {
  const size_t at = kDatagramHeaderSize + recordBytes_ + (reliable_ ? 1 : 0) + trailingBytes_;
  const size_t end = blockSize_ - (reliable_ ? 0 : kSealRoom);
  // Testing at > end first keeps end - at from wrapping. The limit comes from the block size, not
  // capacity_, so trailing bytes may use the voice room and any record space left over.
  if (at > end || n > end - at) return false;
  std::memcpy(data_ + at, bytes, n);
  trailingBytes_ = static_cast<uint16_t>(trailingBytes_ + n);
  return true;
}

// Call this after the last append, since length_ is set here and nowhere else on the sending path
// before the seal. The end mark is counted in a local only: 40 record bytes are announced as 41,
// recordBytes_ stays 40, and a second call gives the same result.
void PacketBuffer::FinishHeader(uint32_t ownMachineId) {
  size_t records = recordBytes_;
  if (reliable_) data_[kDatagramHeaderSize + records++] = 0;
  StoreLE16(data_ + header::kH, static_cast<uint16_t>(records + kHeaderBytesInH));
  StoreLE32(data_ + header::kSender, ownMachineId);
  std::memcpy(data_ + header::kMagic, kProtocolMagic, 4);
  length_ = static_cast<uint32_t>(kDatagramHeaderSize + records + trailingBytes_);
}

bool PacketBuffer::AddSeal(uint32_t counter, const unsigned char* sendKey) {
  if (length_ + kSealTagSize > blockSize_) return false;
  // The counter must be in place before the tag is computed over the datagram; header fields have
  // to be set before this too.
  StoreLE32(data_ + header::kSealCounter, counter);
  WriteSealTag(data_, length_, counter, sendKey, data_ + length_);
  length_ += uint32_t(kSealTagSize);
  return true;
}

bool PacketBuffer::SealMatches(const unsigned char* receiveKey) const {
  // The tag lies behind the records, where the trailing block was counted.
  if (trailingBytes_ < kSealTagSize) return false;
  return SealTagMatches(data_, length_, LoadLE32(data_ + header::kSealCounter), receiveKey);
}

// Call it once per matched tag: a second call would cut real trailing bytes if enough are left. H
// needs no change, as it does not count the trailing block.
void PacketBuffer::DropSeal() {
  if (trailingBytes_ < kSealTagSize) return;
  length_ -= uint32_t(kSealTagSize);
  trailingBytes_ = static_cast<uint16_t>(trailingBytes_ - kSealTagSize);
}

void PacketBuffer::SetReceiverId(uint32_t id) { StoreLE32(data_ + header::kReceiver, id); }
void PacketBuffer::SetSendTime(uint32_t ms) { StoreLE32(data_ + header::kSendTime, ms); }
void PacketBuffer::SetRelayPeer(uint16_t peer) { StoreLE16(data_ + header::kRelayPeer, peer); }
void PacketBuffer::SetSequenceByte(uint8_t sequence) { data_[header::kSequence] = sequence; }
void PacketBuffer::SetFlags(uint8_t flags) { data_[header::kFlags] = flags; }

bool PacketBuffer::SetReceivedLength(size_t n) {
  // H is the sender's word on where its records end; it is believed only
  // inside what actually arrived.
  const size_t h = n >= 2 ? LoadLE16(data_ + header::kH) : 0;
  // The header size test comes before n - 2 is used, so that subtraction cannot wrap.
  if (n > blockSize_ || n < kDatagramHeaderSize || h < kHeaderBytesInH || h > n - 2) {
    pool_->refused_.fetch_add(1, std::memory_order_relaxed);
    Release();
    return false;
  }
  if (ownedSize_ && n < ownedSize_) {
    if (void* smaller = pool_->Heap().ReallocLocked(n, data_)) {
      data_ = static_cast<unsigned char*>(smaller);
      ownedSize_ = blockSize_ = static_cast<uint16_t>(n);
    }
  }
  length_ = static_cast<uint32_t>(n);
  recordBytes_ = static_cast<uint16_t>(h - kHeaderBytesInH);
  writePosition_ = recordBytes_;
  // Two bytes of the datagram are not counted in H: with n = 150 and H = 100, 48 trailing bytes
  // remain, a seal tag among them if there is one.
  trailingBytes_ = static_cast<uint16_t>(n - h - 2);
  parsePosition_ = 0;
  return true;
}

// Null bytes mean the data already lies in the block. Zeroed positions make NextRecord return
// false at once.
bool PacketBuffer::SetRaw(const unsigned char* bytes, size_t n) {
  if (n > blockSize_) return false;
  if (bytes) std::memcpy(data_, bytes, n);
  length_ = static_cast<uint32_t>(n);
  recordBytes_ = writePosition_ = trailingBytes_ = parsePosition_ = 0;
  return true;
}

bool PacketBuffer::NextRecord(RecordView& record) {
  if (parsePosition_ >= recordBytes_) return false;
  const unsigned char* at = Records() + parsePosition_;
  const size_t left = recordBytes_ - parsePosition_;
  // An end mark has no length byte, so it must be recognised before at[1] is read.
  if (at[0] == 0) {
    record = {0, 0, at};
    ++parsePosition_;
    return true;
  }
  // With 5 bytes left, a length byte of 4 needs 6 and stops the walk. Moving the position to the
  // end makes later calls return false without counting the same cut again.
  if (left < kRecordHeaderSize || size_t(at[1]) + kRecordHeaderSize > left) {
    pool_->cutWalks_.fetch_add(1, std::memory_order_relaxed);
    parsePosition_ = recordBytes_;
    return false;
  }
  record = {at[0], at[1], at};
  parsePosition_ = static_cast<uint16_t>(parsePosition_ + record.Size());
  return true;
}

bool PacketBuffer::NextPeerRecord(RecordView& record) {
  while (NextRecord(record)) {
    if (record.type == kRecordEndMark || RecordAcceptedFromPeer(record)) return true;
    pool_->refusedRecords_.fetch_add(1, std::memory_order_relaxed);
  }
  return false;
}

}  // namespace vv::net
