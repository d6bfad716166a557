#pragma once

// A first-in-first-out queue of records kept in a circular chain of memory
// blocks, so that records are copied in once and handed out in place.
//
// Every byte of a block belongs to one area: a stored record, a free area
// (0x83), a filler that readers skip (0x84, the unused end of a block) or a
// removed record (0x86). For these three the length byte 255 means that
// bytes 2..3 hold the length; lengths above 252 are always written so. The
// write position always rests on a free area; from it up to the read
// position lies only free, filler and removed space, from the read position
// up to it only records and fillers.
//
// No lock of its own: each queue is used under its owner's lock.

#include <cstddef>
#include <cstdint>

namespace vv {
class BinnedHeap;
}

namespace vv::net {

class NetMessageQueue {
 public:
  static constexpr size_t kMaxBlockSize = 0xFFFF;

  NetMessageQueue() = default;
  ~NetMessageQueue() { Free(); }
  NetMessageQueue(const NetMessageQueue&) = delete;
  NetMessageQueue& operator=(const NetMessageQueue&) = delete;

  // The first block is `external` (the owner's memory, never freed) or,
  // without it, `firstBlockSize` bytes of the heap. A full queue grows by
  // blocks of `growSize` bytes (0: never) or, with `overwrite`, drops its
  // oldest records. False when the heap has no first block or a size is
  // outside 4..65535.
  bool Init(BinnedHeap& heap, size_t growSize, bool overwrite, unsigned char* external, size_t firstBlockSize);

  // Copies the record in; returns where it is stored, or null when it does
  // not fit (a queue that neither grows nor overwrites keeps its records),
  // or when its type is one of the queue's own.
  unsigned char* Push(const unsigned char* record);
  // The oldest record, valid until the next call, which removes it first;
  // null when the queue is empty. An overwrite queue's Push may drop it
  // sooner, and then the next call removes nothing more.
  const unsigned char* Next();
  void PopFront();
  // The oldest record without handing it out: it stays until PopFront, so
  // a reader that finds no room for it leaves it for the next time.
  const unsigned char* Front() const { return first_ && !IsEmpty() ? At(read_) : nullptr; }
  // The record `index` places behind the oldest, or null when the queue
  // holds fewer; a walk from the front, for queues kept short.
  const unsigned char* RecordAt(size_t index) const;
  bool IsEmpty() const { return read_.block == write_.block && read_.offset == write_.offset; }

  // Frees every block but the first and makes the first one free area.
  void Reset();
  // Releases the blocks (not an external first buffer); Init starts again.
  void Free();

  size_t BlockCount() const { return blockCount_; }
  // Records an overwrite queue dropped to make room, since Init.
  uint64_t DroppedRecords() const { return dropped_; }
  bool Frozen() const { return frozen_; }
  void SetFrozen(bool frozen) { frozen_ = frozen; }

 private:
  struct Block {
    unsigned char* buffer;
    Block* next;
    size_t size;
  };
  struct Position {
    Block* block = nullptr;
    size_t offset = 0;
  };

  unsigned char* At(Position p) const { return p.block->buffer + p.offset; }
  unsigned char* TryPlace(const unsigned char* record, size_t need);
  unsigned char* PlaceAtWrite(const unsigned char* record, size_t need, size_t areaSize);
  size_t MergeFreeAtWrite(size_t end);
  bool Grow();
  void SkipToRecord();
  void MakeEmpty();
  void FreeAddedBlocks();

  BinnedHeap* heap_ = nullptr;
  Block firstNode_{};
  Block* first_ = nullptr;
  Position read_;
  Position write_;
  size_t growSize_ = 0;
  size_t blockCount_ = 0;
  uint64_t dropped_ = 0;
  bool overwrite_ = false;
  bool frontTaken_ = false;
  bool externalFirst_ = false;
  bool frozen_ = false;
};

}  // namespace vv::net
