#include "core/SmallBlockHeap.h"

#include <cstdlib>

#include "core/FatalError.h"
#include "core/Poison.h"

namespace vv {

namespace {
constexpr size_t kAlignMask = SmallBlockHeap::kWord - 1;
constexpr size_t kMaxRequest = SIZE_MAX / 4;
}  // namespace

SmallBlockHeap::SmallBlockHeap(size_t firstChunkSize, size_t growthSize)
    : firstChunkSize_(firstChunkSize), growthSize_(growthSize) {
  if (firstChunkSize_ != 0 && !AddChunk(firstChunkSize_))
    FatalError("SmallBlockHeap: cannot allocate a chunk of %zu bytes", firstChunkSize_);
}

SmallBlockHeap::~SmallBlockHeap() {
  while (chunks_) {
    Chunk* next = chunks_->next;
    std::free(chunks_);
    chunks_ = next;
  }
}

size_t SmallBlockHeap::RoundRequest(size_t n) {
  // Room for the request and the slack byte, with one byte to spare, rounded
  // to the word; never less than a free block's header.
  size_t b = (n + 2 + kAlignMask) & ~kAlignMask;
  return b < kMinBlock ? kMinBlock : b;
}

bool SmallBlockHeap::AddChunk(size_t size) {
  size = (size + kAlignMask) & ~kAlignMask;
  if (size < kChunkHeader + kMinBlock) size = kChunkHeader + kMinBlock;
  auto* chunk = static_cast<Chunk*>(std::malloc(size));
  if (!chunk) return false;
  chunk->next = chunks_;
  chunk->size = size;
  chunks_ = chunk;
  // The usable area enters the free list as one block; its last byte is the
  // slack byte of a request one byte shorter than the area.
  char* area = reinterpret_cast<char*>(chunk) + kChunkHeader;
  size_t usable = size - kChunkHeader;
  area[usable - 1] = 1;
  Free(usable - 1, area);
  return true;
}

void* SmallBlockHeap::Alloc(size_t n, size_t* taken) {
  if (n > kMaxRequest) return nullptr;
  size_t b = RoundRequest(n);
  for (;;) {
    FreeBlock* block = free_;
    while (block && block->size < b) block = block->next;
    if (block) {
      if (block->size - b < kMinBlock) {
        b = block->size;
        if (block->prev) block->prev->next = block->next; else free_ = block->next;
        if (block->next) block->next->prev = block->prev;
      } else {
        auto* rest = reinterpret_cast<FreeBlock*>(reinterpret_cast<char*>(block) + b);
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
    if (growthSize_ == 0) return nullptr;
    // A request larger than the growth size gets a chunk of its own size
    // rather than an endless run of chunks that never fit it.
    size_t chunk = growthSize_;
    if (chunk < b + kChunkHeader) chunk = b + kChunkHeader;
    if (!AddChunk(chunk)) return nullptr;
  }
}

void* SmallBlockHeap::Allocate(size_t n) {
  size_t taken = 0;
  auto* block = static_cast<unsigned char*>(Alloc(n, &taken));
  if (block) block[n] = static_cast<unsigned char>(taken - n);
  return block;
}

void SmallBlockHeap::Free(size_t n, void* block) {
  if (!block) return;
  char* p = static_cast<char*>(block);
  size_t size = n + static_cast<unsigned char>(p[n]);
  FreeRange(p, size);
}

void SmallBlockHeap::FreeRange(char* p, size_t size) {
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
  if (next && reinterpret_cast<char*>(block) + block->size == reinterpret_cast<char*>(next)) {
    block->size += next->size;
    block->next = next->next;
    if (next->next) next->next->prev = block;
  }
  // Only the header of a free block is the heap's to read.
  PoisonMemory(reinterpret_cast<char*>(block) + sizeof(FreeBlock), block->size - sizeof(FreeBlock));
}

size_t SmallBlockHeap::ChunkCount() const {
  size_t count = 0;
  for (Chunk* c = chunks_; c; c = c->next) ++count;
  return count;
}

size_t SmallBlockHeap::FreeBlockCount() const {
  size_t count = 0;
  for (FreeBlock* b = free_; b; b = b->next) ++count;
  return count;
}

size_t SmallBlockHeap::FreeBytes() const {
  size_t bytes = 0;
  for (FreeBlock* b = free_; b; b = b->next) bytes += b->size;
  return bytes;
}

size_t SmallBlockHeap::LargestFreeBlock() const {
  size_t largest = 0;
  for (FreeBlock* b = free_; b; b = b->next)
    if (b->size > largest) largest = b->size;
  return largest;
}

SmallBlockHeap& GetSmallBlockHeap() {
  // Never destroyed: strings in static objects may be freed after main.
  static SmallBlockHeap* heap = new SmallBlockHeap(0x18000, 0x4000);
  return *heap;
}

}  // namespace vv
