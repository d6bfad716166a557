#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace vv {

// A first-fit heap of small blocks with sized frees. Blocks carry no header:
// the caller gives the size back on free, and the one byte after the
// requested size (the slack byte) records how many bytes the block really
// took, so that a block taken whole is returned whole.
//
// Memory comes in chunks from the process heap (or a caller's source); a
// request takes the free block of lowest address that fits, and freed blocks
// merge with both neighbours. A free block holds its size in its first word.
// Beside each chunk's area, bitmaps of 8-byte granules mark where free blocks
// start and end, with the largest free block starting in each run of 64
// granules, of 1,024, of 16,384 and so on: the search goes straight down to
// the first run that fits, and a free finds its neighbours from the bits
// next to it, without walking anything.
// Not thread-safe: main thread only.
class SmallBlockHeap {
 public:
  static constexpr size_t kWord = sizeof(void*);
  static constexpr size_t kMinBlock = 3 * kWord;    // the smallest block taken or left free
  static constexpr size_t kChunkHeader = 2 * kWord; // {next chunk, size}

  // Where chunks come from; by default the process heap. Chunks are word
  // aligned.
  class ChunkSource {
   public:
    virtual ~ChunkSource() = default;
    virtual void* AllocateChunk(size_t size) = 0;
    virtual void ReleaseChunk(void* chunk) = 0;
  };

  // A first chunk of `firstChunkSize` bytes is taken at once (if not 0);
  // further chunks are `growthSize` bytes, and 0 means the heap never grows.
  // A source, when given, must outlive the heap.
  SmallBlockHeap(size_t firstChunkSize, size_t growthSize, ChunkSource* source = nullptr);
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
  // The rules around the search, shared with the heap's test model: a
  // chunk's real size; the chunk added for a rounded request b that fits
  // nowhere (0 when the heap cannot grow); the slack byte's two ends.
  static size_t ChunkBytes(size_t size);
  static size_t GrowthChunkBytes(size_t growthSize, size_t b);
  static void StoreSlackByte(void* block, size_t n, size_t taken) {
    static_cast<unsigned char*>(block)[n] = static_cast<unsigned char>(taken - n);
  }
  static size_t TakenBytes(size_t n, const void* block) { return n + static_cast<const unsigned char*>(block)[n]; }

  // A chunk's header; the chunks of a heap form a list, newest first.
  struct Chunk {
    Chunk* next;
    size_t size;
  };
  // Takes a chunk of ChunkBytes(size) from the source onto the list, with
  // the last byte of its usable area set as the slack byte of one block
  // covering the area. Returns the area, whose usable size - 1 bytes the
  // caller then frees, or null when the source has no memory.
  static char* AddChunkTo(Chunk*& list, ChunkSource& source, size_t size, size_t* usable);
  static void ReleaseChunks(Chunk*& list, ChunkSource& source);
  static size_t CountChunks(const Chunk* list);

  size_t ChunkCount() const;
  size_t FreeBlockCount() const;
  size_t FreeBytes() const;
  size_t LargestFreeBlock() const;

 private:
  // The index of one chunk's usable area: bitmaps of where free blocks
  // start and end, and levels of bounds on the largest free block starting
  // in each bitmap word (level 0), in each 16 words (level 1), in each 256 ...
  // up to one bound for the area. The bounds are kept exact, so a search
  // goes straight down to the word holding the fit.
  // A bound is a size held in 31 bits (larger sizes count as the largest),
  // so that 16 of them are compared at once.
  using Bound = int32_t;
  static constexpr int kMaxLevels = 16;
  struct Area {
    char* begin;
    size_t granules;    // 8-byte granules of the area
    size_t words;       // of each bitmap
    uint64_t* starts;   // bit set: a free block starts at the granule
    uint64_t* ends;     // bit set: a free block's last granule
    int levels;
    Bound* bound[kMaxLevels];  // each level padded with zeros to whole runs of 16
    Bound Max() const { return bound[levels - 1][0]; }
  };

  bool AddChunk(size_t size);
  void FreeRange(char* block, size_t size);
  Area& AreaOf(const char* p);
  void* Search(Area& area, size_t b, size_t* taken);
  void* SearchAll(Area& area, size_t b, size_t* taken);
  void* TakeBlock(Area& area, size_t granule, size_t b, size_t* taken);
  static void Raise(Area& area, size_t word, Bound size);
  static Bound LargestInWord(const Area& area, size_t word);
  static void Lower(Area& area, size_t word);
  template <class Fn>
  void ForEachFreeBlock(Fn fn) const;

  Chunk* chunks_ = nullptr;
  size_t firstChunkSize_;
  size_t growthSize_;
  ChunkSource* source_;
  std::vector<Area> areas_;                // in ascending address order
  std::vector<const char*> areaBegins_;    // the same, densely for the lookup
};

// The program-wide heap: created on first use with a first chunk of 0x18000
// bytes and chunks of 0x4000 after it. Its chunks are never given back.
SmallBlockHeap& GetSmallBlockHeap();

// Standard-library allocator over a heap (by default the program-wide
// one), for strings and containers of small objects that live on the main
// thread.
template <class T, SmallBlockHeap& (*Heap)() = GetSmallBlockHeap>
struct SmallBlockAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = SmallBlockAllocator<U, Heap>;
  };
  static_assert(alignof(T) <= SmallBlockHeap::kWord, "blocks are word aligned");

  SmallBlockAllocator() noexcept = default;
  template <class U>
  SmallBlockAllocator(const SmallBlockAllocator<U, Heap>&) noexcept {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / 2 / sizeof(T)) throw std::bad_alloc();
    void* p = Heap().Allocate(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept { Heap().Free(n * sizeof(T), p); }

  template <class U>
  bool operator==(const SmallBlockAllocator<U, Heap>&) const noexcept { return true; }
};

}  // namespace vv
