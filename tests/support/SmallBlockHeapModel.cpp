/*
 * Serves requests first-fit from a doubly linked free list in ascending address order, leaving
 * rounding and chunk handling to SmallBlockHeap's static helpers. Allocation takes or splits the
 * first block large enough and adds a chunk when none fits. Freeing walks to the block's place and
 * merges it with touching neighbours; new chunks enter the list the same way. List headers sit
 * inside the free memory itself, so poisoning has to follow every change.
 */
#include "SmallBlockHeapModel.h"

#include <cstdint>

#include "core/Poison.h"

namespace vv {

namespace {
constexpr size_t kMinBlock = SmallBlockHeap::kMinBlock;
constexpr size_t kMaxRequest = SIZE_MAX / 4;
}  // namespace

SmallBlockHeapModel::SmallBlockHeapModel(size_t firstChunkSize, size_t growthSize, SmallBlockHeap::ChunkSource& source)
    : firstChunkSize_(firstChunkSize), growthSize_(growthSize), source_(source) {
  // With a size of zero, the first chunk waits for the first allocation.
  if (firstChunkSize_ != 0) AddChunk(firstChunkSize_);
}

// Chunks go back whole, so blocks still held become invalid; the source must outlive the model.
SmallBlockHeapModel::~SmallBlockHeapModel() { SmallBlockHeap::ReleaseChunks(chunks_, source_); }

bool SmallBlockHeapModel::AddChunk(size_t size) {
  size_t usable = 0;
  char* area = SmallBlockHeap::AddChunkTo(chunks_, source_, size, &usable);
  if (area) Free(usable - 1, area);
  return area != nullptr;
}

void* SmallBlockHeapModel::Alloc(size_t n, size_t* taken) {
  if (n > kMaxRequest) return nullptr;
  size_t b = SmallBlockHeap::RoundRequest(n);
  for (;;) {
    FreeBlock* block = free_;
    while (block && block->size < b) block = block->next;
    if (block) {
      // A remainder below kMinBlock stays with the block, so `taken` can exceed the rounded
      // request.
      if (block->size - b < kMinBlock) {
        b = block->size;
        if (block->prev) block->prev->next = block->next; else free_ = block->next;
        if (block->next) block->next->prev = block->prev;
      } else {
        auto* rest = reinterpret_cast<FreeBlock*>(reinterpret_cast<char*>(block) + b);
        // The new header lies in poisoned memory and must be opened before it is written. It
        // inherits the old links, which keeps address order without a search.
        UnpoisonMemory(rest, sizeof(FreeBlock));
        rest->prev = block->prev;
        rest->next = block->next;
        rest->size = block->size - b;
        if (rest->prev) rest->prev->next = rest; else free_ = rest;
        if (rest->next) rest->next->prev = rest;
      }
      UnpoisonMemory(block, b);
      *taken = b;
      return block;
    }
    size_t chunk = SmallBlockHeap::GrowthChunkBytes(growthSize_, b);
    // A new chunk may merge with free space before it, so the search restarts from the head.
    if (chunk == 0 || !AddChunk(chunk)) return nullptr;
  }
}

void* SmallBlockHeapModel::Allocate(size_t n) {
  size_t taken = 0;
  void* block = Alloc(n, &taken);
  if (block) SmallBlockHeap::StoreSlackByte(block, n, taken);
  return block;
}

void SmallBlockHeapModel::Free(size_t n, void* block) {
  if (block) FreeRange(static_cast<char*>(block), SmallBlockHeap::TakenBytes(n, block));
}

void SmallBlockHeapModel::FreeRange(char* p, size_t size) {
  FreeBlock* prev = nullptr;
  FreeBlock* next = free_;
  while (next && reinterpret_cast<char*>(next) < p) {
    prev = next;
    next = next->next;
  }
  FreeBlock* block;
  if (prev && reinterpret_cast<char*>(prev) + prev->size == p) {
    prev->size += size;
    block = prev;
  } else {
    block = reinterpret_cast<FreeBlock*>(p);
    block->size = size;
    block->prev = prev;
    block->next = next;
    if (prev) prev->next = block; else free_ = block;
    if (next) next->prev = block;
  }
  // Runs after the merge with `prev`, so one free can join three blocks: freeing 64..96 between
  // 0..64 and 96..128 leaves a single block of 128.
  if (next && reinterpret_cast<char*>(block) + block->size == reinterpret_cast<char*>(next)) {
    block->size += next->size;
    block->next = next->next;
    if (next->next) next->next->prev = block;
  }
  // Only the header of a free block is the heap's to read.
  PoisonMemory(reinterpret_cast<char*>(block) + sizeof(FreeBlock), block->size - sizeof(FreeBlock));
}

size_t SmallBlockHeapModel::ChunkCount() const { return SmallBlockHeap::CountChunks(chunks_); }

size_t SmallBlockHeapModel::FreeBlockCount() const {
  size_t count = 0;
  for (FreeBlock* b = free_; b; b = b->next) ++count;
  return count;
}

size_t SmallBlockHeapModel::FreeBytes() const {
  size_t bytes = 0;
  for (FreeBlock* b = free_; b; b = b->next) bytes += b->size;
  return bytes;
}

// The largest rounded request that fits without a new chunk; 0 when nothing is free.
size_t SmallBlockHeapModel::LargestFreeBlock() const {
  size_t largest = 0;
  for (FreeBlock* b = free_; b; b = b->next)
    if (b->size > largest) largest = b->size;
  return largest;
}

}  // namespace vv
