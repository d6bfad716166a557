#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace vv {

// A first-fit heap of small blocks with sized frees. Blocks carry no header:
// the caller gives the size back on free, and the one byte after the
// requested size (the slack byte) records how many bytes the block really
// took, so that a block taken whole is returned whole.
//
// Memory comes in chunks from the process heap; the free list is kept in
// ascending address order and freed blocks merge with both neighbours.
// Not thread-safe: main thread only.
class SmallBlockHeap {
 public:
  static constexpr size_t kWord = sizeof(void*);
  static constexpr size_t kMinBlock = 3 * kWord;    // {previous, next, size}
  static constexpr size_t kChunkHeader = 2 * kWord; // {next chunk, size}

  // A first chunk of `firstChunkSize` bytes is taken at once (if not 0);
  // further chunks are `growthSize` bytes, and 0 means the heap never grows.
  SmallBlockHeap(size_t firstChunkSize, size_t growthSize);
  ~SmallBlockHeap();
  SmallBlockHeap(const SmallBlockHeap&) = delete;
  SmallBlockHeap& operator=(const SmallBlockHeap&) = delete;

  // Step one of the two-step protocol: a block of at least n + 1 bytes, or
  // null when the heap cannot grow. `*taken` receives the bytes really
  // taken; the caller stores taken - n in the byte at offset n.
  void* Alloc(size_t n, size_t* taken);
  // Alloc and the slack byte in one call.
  void* Allocate(size_t n);
  // Returns a block that was allocated with the request size n.
  void Free(size_t n, void* block);

  // The size a request of n bytes is rounded to before the search.
  static size_t RoundRequest(size_t n);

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
  struct Chunk {
    Chunk* next;
    size_t size;
  };

  bool AddChunk(size_t size);
  void FreeRange(char* block, size_t size);

  Chunk* chunks_ = nullptr;
  FreeBlock* free_ = nullptr;
  size_t firstChunkSize_;
  size_t growthSize_;
};

// The program-wide heap: created on first use with a first chunk of 0x18000
// bytes and chunks of 0x4000 after it. Its chunks are never given back.
SmallBlockHeap& GetSmallBlockHeap();

// Standard-library allocator over the program-wide heap, for strings and
// containers of small objects that live on the main thread.
template <class T>
struct SmallBlockAllocator {
  using value_type = T;
  static_assert(alignof(T) <= SmallBlockHeap::kWord, "blocks are word aligned");

  SmallBlockAllocator() noexcept = default;
  template <class U>
  SmallBlockAllocator(const SmallBlockAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / 2 / sizeof(T)) throw std::bad_alloc();
    void* p = GetSmallBlockHeap().Allocate(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept { GetSmallBlockHeap().Free(n * sizeof(T), p); }

  template <class U>
  bool operator==(const SmallBlockAllocator<U>&) const noexcept { return true; }
};

}  // namespace vv
