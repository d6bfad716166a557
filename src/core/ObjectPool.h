#pragma once

#include <cstddef>

#include "core/Poison.h"

namespace vv {

// Fixed-size items taken from blocks of the process heap. Free items are
// linked through their first word; allocation and release are a few
// instructions inline. Blocks end in a trailer {next block, its size} so the
// block list needs no storage of its own. Not thread-safe: main thread only.
class ObjectPool {
 public:
  enum GrowMode : int {
    kOneBlockFatal = 0,   // a second block is fatal: "Out of poolmememory!"
    kFixedBlocks = 1,     // every block holds itemsPerBlock items
    kDoublingBlocks = 2,  // each block holds twice the items of the one before
    kOneBlockOrNull = 3,  // a second block is refused; Alloc returns null
  };

  static constexpr size_t kTrailerSize = 2 * sizeof(void*);

  constexpr ObjectPool(size_t itemSize, size_t itemsPerBlock, GrowMode mode)
      : itemSize_(RoundItemSize(itemSize)), itemsPerBlock_(itemsPerBlock), mode_(mode) {}
  ~ObjectPool() { FreeAll(); }
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;

  // Null only when the pool is exhausted in kOneBlockOrNull mode.
  void* Alloc() {
    if (!head_) Grow();
    void* item = head_;
    if (item) {
      head_ = *static_cast<void**>(item);
      UnpoisonMemory(item, itemSize_);
    }
    return item;
  }
  void Free(void* item) {
    *static_cast<void**>(item) = head_;
    head_ = item;
    PoisonMemory(static_cast<char*>(item) + sizeof(void*), itemSize_ - sizeof(void*));
  }

  // Adds one block (or refuses, by grow mode), newest first in the list.
  void Grow();
  // As Grow, but keeps the block list in ascending address order.
  void GrowSorted();
  // Takes a block out of the list without freeing it; false if not listed.
  bool UnlinkBlock(void* block);
  // Returns every block to the process heap.
  void FreeAll();
  // Makes every item of every block free again, block by block in list
  // order; only for when no item is in use. Returns the new free-list head.
  void* RebuildFreeList();

  size_t ItemSize() const { return itemSize_; }
  size_t ItemsPerBlock() const { return itemsPerBlock_; }
  size_t BlockCount() const;
  // The i-th block of the list and its item count (for owners and tests).
  void* BlockAt(size_t index, size_t* items = nullptr) const;

 private:
  struct Trailer {
    void* next;
    size_t nextSize;
  };

  static constexpr size_t RoundItemSize(size_t size) {
    size = size < sizeof(void*) ? sizeof(void*) : size;
    return (size + alignof(void*) - 1) & ~(alignof(void*) - 1);
  }
  Trailer* TrailerOf(void* block, size_t blockSize) const {
    return reinterpret_cast<Trailer*>(static_cast<char*>(block) + blockSize - kTrailerSize);
  }
  void* NewBlock(size_t* blockSize);

  void* head_ = nullptr;
  size_t itemSize_;
  size_t itemsPerBlock_;
  void* blocks_ = nullptr;
  size_t blocksSize_ = 0;
  GrowMode mode_;
};

}  // namespace vv
