#pragma once

// The small-block heap as first written: one free list in ascending address
// order, walked on every allocation and free. Kept as the model the heap's
// placement is checked against: the same requests must give the same
// blocks.

#include <cstddef>

#include "core/SmallBlockHeap.h"

namespace vv {

class SmallBlockHeapModel {
 public:
  SmallBlockHeapModel(size_t firstChunkSize, size_t growthSize, SmallBlockHeap::ChunkSource& source);
  ~SmallBlockHeapModel();
  SmallBlockHeapModel(const SmallBlockHeapModel&) = delete;
  SmallBlockHeapModel& operator=(const SmallBlockHeapModel&) = delete;

  void* Alloc(size_t n, size_t* taken);
  void* Allocate(size_t n);
  void Free(size_t n, void* block);

  size_t ChunkCount() const;
  size_t FreeBlockCount() const;
  size_t FreeBytes() const;
  size_t LargestFreeBlock() const;

 private:
  struct FreeBlock {
    FreeBlock* prev;
    FreeBlock* next;
    size_t size;
  };

  bool AddChunk(size_t size);
  void FreeRange(char* block, size_t size);

  SmallBlockHeap::Chunk* chunks_ = nullptr;
  FreeBlock* free_ = nullptr;
  size_t firstChunkSize_;
  size_t growthSize_;
  SmallBlockHeap::ChunkSource& source_;
};

}  // namespace vv
