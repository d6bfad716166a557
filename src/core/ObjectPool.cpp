/*
 * Allocates blocks of equal-sized items and threads the items into a free list. Each block ends in
 * a trailer with the address and size of the next block; as the size is needed to find the
 * trailer, every walk carries pointer and size together. Grow and GrowSorted both take a block
 * from NewBlock and differ only in where they link it into the chain.
 */
#include "core/ObjectPool.h"

#include <cstdint>
#include <cstdlib>

#include "core/FatalError.h"

namespace vv {

// Makes a block and puts its items on the free list, but leaves linking it to the caller. On a
// null return blockSize is not set. A free item's first bytes hold the link to the next, so an
// item must be at least as large as a pointer.
void* ObjectPool::NewBlock(size_t* blockSize) {
  if (blocks_) {
    if (mode_ == kOneBlockFatal) FatalError("Out of poolmememory!");
    if (mode_ == kOneBlockOrNull) return nullptr;
  }
  // At least one item, since items - 1 below would wrap around for 0.
  size_t items = itemsPerBlock_ ? itemsPerBlock_ : 1;
  size_t size = items * itemSize_ + kTrailerSize;
  char* block = static_cast<char*>(std::malloc(size));
  if (!block) FatalError("ObjectPool: out of memory for a block of %zu bytes", size);
  // Block sizes run 8, 16, 32 items when the pool starts with 8.
  if (mode_ == kDoublingBlocks) itemsPerBlock_ = items * 2;
  // Thread the items in address order in front of the current free list.
  for (size_t i = 0; i + 1 < items; ++i)
    *reinterpret_cast<void**>(block + i * itemSize_) = block + (i + 1) * itemSize_;
  *reinterpret_cast<void**>(block + (items - 1) * itemSize_) = head_;
  head_ = block;
  *blockSize = size;
  return block;
}

void ObjectPool::Grow() {
  size_t size;
  void* block = NewBlock(&size);
  if (!block) return;
  *TrailerOf(block, size) = {blocks_, blocksSize_};
  blocks_ = block;
  blocksSize_ = size;
}

// Keeps the chain in ascending address order, which lets RebuildFreeList produce a free list in
// address order as well.
void ObjectPool::GrowSorted() {
  size_t size;
  void* block = NewBlock(&size);
  if (!block) return;
  // Find the link that should point at the new block: the pool's head or
  // the trailer of the last block below it.
  void** link = &blocks_;
  size_t* linkSize = &blocksSize_;
  while (*link && reinterpret_cast<uintptr_t>(*link) < reinterpret_cast<uintptr_t>(block)) {
    Trailer* t = TrailerOf(*link, *linkSize);
    link = &t->next;
    linkSize = &t->nextSize;
  }
  *TrailerOf(block, size) = {*link, *linkSize};
  *link = block;
  *linkSize = size;
}

// Only takes the block out of the chain: its memory is not freed, and its items stay on the free
// list if they were there.
bool ObjectPool::UnlinkBlock(void* block) {
  void** link = &blocks_;
  size_t* linkSize = &blocksSize_;
  while (*link) {
    Trailer* t = TrailerOf(*link, *linkSize);
    if (*link == block) {
      *link = t->next;
      *linkSize = t->nextSize;
      return true;
    }
    link = &t->next;
    linkSize = &t->nextSize;
  }
  return false;
}

void ObjectPool::FreeAll() {
  void* block = blocks_;
  size_t size = blocksSize_;
  while (block) {
    // Copied, because the trailer lies inside the block about to be freed.
    Trailer t = *TrailerOf(block, size);
    std::free(block);
    block = t.next;
    size = t.nextSize;
  }
  blocks_ = nullptr;
  blocksSize_ = 0;
  head_ = nullptr;
}

// Puts every item of every block on the free list, including those in use, and overwrites their
// first bytes, so no item may still be needed. Without blocks the list is empty and the result
// null.
void* ObjectPool::RebuildFreeList() {
  void* first = nullptr;
  void** tail = &first;
  void* block = blocks_;
  size_t size = blocksSize_;
  while (block) {
    // Worked out from the block's own size, since blocks of a doubling pool differ in length.
    size_t items = (size - kTrailerSize) / itemSize_;
    char* item = static_cast<char*>(block);
    for (size_t i = 0; i < items; ++i, item += itemSize_) {
      *tail = item;
      tail = reinterpret_cast<void**>(item);
    }
    Trailer* t = TrailerOf(block, size);
    block = t->next;
    size = t->nextSize;
  }
  *tail = nullptr;
  head_ = first;
  return first;
}

size_t ObjectPool::BlockCount() const {
  size_t count = 0;
  void* block = blocks_;
  size_t size = blocksSize_;
  while (block) {
    ++count;
    Trailer* t = TrailerOf(block, size);
    block = t->next;
    size = t->nextSize;
  }
  return count;
}

// Index 0 is the head of the chain: the newest block after Grow, the lowest address after
// GrowSorted. Past the end it returns null and leaves items untouched.
void* ObjectPool::BlockAt(size_t index, size_t* items) const {
  void* block = blocks_;
  size_t size = blocksSize_;
  for (; block && index > 0; --index) {
    Trailer* t = TrailerOf(block, size);
    block = t->next;
    size = t->nextSize;
  }
  if (block && items) *items = (size - kTrailerSize) / itemSize_;
  return block;
}

}  // namespace vv
