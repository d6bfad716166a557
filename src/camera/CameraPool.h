#pragma once

// The camera component pool: cameras, their components, key arrays and
// trackers all come from one small-block heap of their own, so that the
// many small objects of a race's camera sets neither fragment nor cost the
// process heap, and a director's running copy of a camera is cheap.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "core/SmallBlockHeap.h"

namespace vv {

class CameraPool {
 public:
  static constexpr size_t kFirstChunk = 65536;
  static constexpr size_t kGrowth = 1024;

  // The program-wide pool; its first chunk is taken at start-up.
  static SmallBlockHeap& Heap();
  // A block of n bytes with its slack byte set; an exhausted pool is fatal.
  static void* Allocate(size_t n);
  static void Free(void* block, size_t n) { Heap().Free(n, block); }

  template <class T, class... Args>
  static T* New(Args&&... args) {
    static_assert(alignof(T) <= SmallBlockHeap::kWord, "pool blocks are word aligned");
    return new (Allocate(sizeof(T))) T(std::forward<Args>(args)...);
  }
  template <class T>
  static void Delete(T* object) {
    if (!object) return;
    object->~T();
    Free(object, sizeof(T));
  }
};

// Base of the classes that live in the pool: `new` and `delete` of them (and
// of their derived classes, through a virtual destructor) go to the pool.
struct CameraPoolObject {
  static void* operator new(size_t n) { return CameraPool::Allocate(n); }
  static void operator delete(void* block, size_t n) { CameraPool::Free(block, n); }
};

// Standard-library allocator over the pool, for the key arrays.
template <class T>
using CameraPoolAllocator = SmallBlockAllocator<T, CameraPool::Heap>;

}  // namespace vv
