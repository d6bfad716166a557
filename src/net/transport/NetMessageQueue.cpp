#include "net/transport/NetMessageQueue.h"

#include <cstring>

#include "core/BinnedHeap.h"
#include "core/LittleEndian.h"
#include "net/transport/NetRecordCatalogue.h"

namespace vv::net {

namespace {

constexpr size_t kMinBlockSize = 4;
constexpr size_t kLongLengthAbove = 252;

bool Bookkeeping(uint8_t type) {
  return type == kRecordQueueFree || type == kRecordQueueFiller || type == kRecordQueueRemoved;
}

// Bytes taken by the area (record or bookkeeping) starting at `a`.
size_t AreaSize(const unsigned char* a) {
  if (Bookkeeping(a[0]) && a[1] == 255) return size_t(LoadLE16(a + 2)) + 2;
  return size_t(a[1]) + 2;
}

void WriteArea(unsigned char* a, uint8_t type, size_t size) {
  const size_t length = size - 2;
  a[0] = type;
  if (length > kLongLengthAbove) {
    a[1] = 255;
    StoreLE16(a + 2, static_cast<uint16_t>(length));
  } else {
    a[1] = static_cast<unsigned char>(length);
  }
}

}  // namespace

bool NetMessageQueue::Init(BinnedHeap& heap, size_t growSize, bool overwrite, unsigned char* external,
                           size_t firstBlockSize) {
  Free();
  if (firstBlockSize < kMinBlockSize || firstBlockSize > kMaxBlockSize || growSize > kMaxBlockSize) return false;
  unsigned char* buffer = external ? external : static_cast<unsigned char*>(heap.AllocLocked(firstBlockSize));
  if (!buffer) return false;
  heap_ = &heap;
  firstNode_ = {buffer, &firstNode_, firstBlockSize};
  first_ = &firstNode_;
  blockCount_ = 1;
  growSize_ = growSize;
  overwrite_ = overwrite;
  externalFirst_ = external != nullptr;
  dropped_ = 0;
  MakeEmpty();
  return true;
}

void NetMessageQueue::FreeAddedBlocks() {
  Block* b = first_->next;
  while (b != first_) {
    Block* next = b->next;
    heap_->FreeLocked(b->buffer);
    heap_->FreeLocked(b);
    b = next;
  }
  first_->next = first_;
  blockCount_ = 1;
}

void NetMessageQueue::Free() {
  if (!first_) return;
  FreeAddedBlocks();
  if (!externalFirst_) heap_->FreeLocked(first_->buffer);
  first_ = nullptr;
  read_ = write_ = {};
  blockCount_ = 0;
  frontTaken_ = false;
}

void NetMessageQueue::Reset() {
  if (!first_) return;
  FreeAddedBlocks();
  MakeEmpty();
}

void NetMessageQueue::MakeEmpty() {
  Block* b = first_;
  do {
    WriteArea(b->buffer, kRecordQueueFree, b->size);
    b = b->next;
  } while (b != first_);
  read_ = write_ = {first_, 0};
  frontTaken_ = false;
}

unsigned char* NetMessageQueue::Push(const unsigned char* record) {
  if (!first_ || Bookkeeping(record[0])) return nullptr;
  const size_t need = size_t(record[1]) + 2;
  for (;;) {
    if (unsigned char* place = TryPlace(record, need)) return place;
    if (overwrite_) {
      if (IsEmpty()) return nullptr;
      PopFront();
      ++dropped_;
    } else if (growSize_ >= need + 2) {
      if (!Grow()) return nullptr;
    } else {
      return nullptr;
    }
  }
}

unsigned char* NetMessageQueue::TryPlace(const unsigned char* record, size_t need) {
  if (IsEmpty()) {
    // An empty queue is one free area per block: take the first that holds
    // the record with a free area behind it.
    Block* b = first_;
    do {
      if (b->size >= need + 2) {
        read_ = write_ = {b, 0};
        return PlaceAtWrite(record, need, b->size);
      }
      b = b->next;
    } while (b != first_);
    return nullptr;
  }
  for (size_t step = 0; step <= blockCount_; ++step) {
    const bool readAhead = read_.block == write_.block && read_.offset > write_.offset;
    const size_t end = readAhead ? read_.offset : write_.block->size;
    const size_t free = MergeFreeAtWrite(end);
    if (free >= need + 2) return PlaceAtWrite(record, need, free);
    if (readAhead) return nullptr;
    Block* next = write_.block->next;
    if (read_.block == next && read_.offset == 0) return nullptr;
    // A queue that grows does not write on into the block its reader is
    // still in: the next grow would have to move the reader's records into
    // the new block, which then holds them besides its own room, and under
    // a lasting backlog every such block is larger than the one before it
    // (a sender queueing faster than its link drained the network heap this
    // way at a few times the size of its records). A fresh block costs
    // only its own size. A queue of one block is a plain ring, though: it
    // writes on at its start while its reader has left room there, so a
    // backlog that fits the first block never takes the heap (it grew on
    // its first wrap and kept the blocks it took).
    if (read_.block == next && blockCount_ > 1 && growSize_ >= need + 2) return nullptr;
    // The rest of this block is too small: readers skip it, and writing goes
    // on at the start of the next one.
    WriteArea(At(write_), kRecordQueueFiller, free);
    write_ = {next, 0};
  }
  return nullptr;
}

size_t NetMessageQueue::MergeFreeAtWrite(size_t end) {
  unsigned char* area = At(write_);
  size_t size = AreaSize(area);
  while (write_.offset + size < end) size += AreaSize(area + size);
  WriteArea(area, kRecordQueueFree, size);
  return size;
}

unsigned char* NetMessageQueue::PlaceAtWrite(const unsigned char* record, size_t need, size_t areaSize) {
  unsigned char* place = At(write_);
  std::memcpy(place, record, need);
  WriteArea(place + need, kRecordQueueFree, areaSize - need);
  write_.offset += need;
  return place;
}

bool NetMessageQueue::Grow() {
  Block* block = write_.block;
  const bool empty = IsEmpty();
  // The oldest records may lie behind the write position in this block;
  // they move to the end of the new block, so the order of the ring holds.
  const bool readAhead = !empty && read_.block == block && read_.offset > write_.offset;
  const size_t moved = readAhead ? block->size - read_.offset : 0;
  const size_t size = growSize_ + moved;
  if (size > kMaxBlockSize) return false;
  auto* node = static_cast<Block*>(heap_->AllocLocked(sizeof(Block)));
  auto* buffer = node ? static_cast<unsigned char*>(heap_->AllocLocked(size)) : nullptr;
  if (!buffer) {
    if (node) heap_->FreeLocked(node);
    return false;
  }
  *node = {buffer, block->next, size};
  block->next = node;
  ++blockCount_;
  WriteArea(buffer, kRecordQueueFree, growSize_);
  if (empty) {
    read_ = write_ = {node, 0};
    return true;
  }
  if (moved) {
    std::memcpy(buffer + growSize_, block->buffer + read_.offset, moved);
    read_ = {node, growSize_};
  }
  WriteArea(At(write_), kRecordQueueFiller, block->size - write_.offset);
  write_ = {node, 0};
  return true;
}

void NetMessageQueue::PopFront() {
  if (!first_ || IsEmpty()) return;
  unsigned char* record = At(read_);
  const size_t size = AreaSize(record);
  WriteArea(record, kRecordQueueRemoved, size);
  read_.offset += size;
  frontTaken_ = false;
  SkipToRecord();
}

void NetMessageQueue::SkipToRecord() {
  for (;;) {
    if (IsEmpty()) {
      MakeEmpty();
      return;
    }
    if (read_.offset >= read_.block->size) {
      read_ = {read_.block->next, 0};
    } else if (At(read_)[0] == kRecordQueueFiller) {
      read_.offset += AreaSize(At(read_));
    } else {
      return;
    }
  }
}

const unsigned char* NetMessageQueue::Next() {
  if (!first_) return nullptr;
  if (frontTaken_) PopFront();
  if (IsEmpty()) return nullptr;
  frontTaken_ = true;
  return At(read_);
}

const unsigned char* NetMessageQueue::RecordAt(size_t index) const {
  if (!first_) return nullptr;
  // Between the read and the write position lie only records and fillers.
  Position p = read_;
  for (;;) {
    if (p.block == write_.block && p.offset == write_.offset) return nullptr;
    if (p.offset >= p.block->size) {
      p = {p.block->next, 0};
      continue;
    }
    const unsigned char* area = At(p);
    if (area[0] != kRecordQueueFiller && area[0] != kRecordQueueRemoved) {
      if (index == 0) return area;
      --index;
    }
    p.offset += AreaSize(area);
  }
}

}  // namespace vv::net
