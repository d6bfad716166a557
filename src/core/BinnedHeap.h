#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vv {

// A general-purpose allocator over one contiguous block: boundary tags,
// size-segregated free lists (bins) and a top chunk that is never split off
// until needed. It serves the script state's arena and the network heaps;
// heaps shared between threads set the lock flag and use the *Locked calls.
//
// A chunk is {size of the previous chunk (valid while that one is free),
// size | previous-in-use bit}, then the user data; a free chunk keeps its
// bin links in the first two words of its data and its size in its last
// word. Sizes are multiples of the word (8 bytes), at least 32.
class BinnedHeap {
 public:
  static constexpr size_t kWord = 8;
  static constexpr size_t kMinChunk = 4 * kWord;
  static constexpr size_t kSmallLimit = 512;     // smaller chunks have exact-size bins
  static constexpr int kBins = 96;
  static constexpr int kUnsortedBin = 1;

  BinnedHeap(bool ownsBlock, bool locked);
  virtual ~BinnedHeap();
  BinnedHeap(const BinnedHeap&) = delete;
  BinnedHeap& operator=(const BinnedHeap&) = delete;

  // (Re)initialises the heap. The first call takes `block` (aligned down to
  // the word), or allocates `size` bytes when block is null; later calls
  // wipe every allocation and reuse the remembered block.
  void Init(size_t size, void* block = nullptr);

  void* Alloc(size_t n);
  void* AllocAligned(size_t alignment, size_t n);
  void Free(void* p);
  // n = 0 frees and returns null; a null pointer allocates. When it cannot
  // grow it returns null and leaves the old block as it was.
  void* Realloc(size_t n, void* p);

  // The same, inside the heap's lock when its lock flag is set.
  void* AllocLocked(size_t n);
  void* AllocAlignedLocked(size_t alignment, size_t n);
  void FreeLocked(void* p);
  void* ReallocLocked(size_t n, void* p);

  bool Locked() const { return locked_; }
  void SetLocked(bool locked) { locked_ = locked; }

  static size_t NormalizeRequest(size_t n);
  static int BinIndex(size_t chunkSize);

  // Introspection for owners and tests.
  size_t ChunkSizeOf(const void* p) const;
  size_t TopSize() const;
  // The same, inside the lock when the heap is shared.
  size_t TopSizeLocked();
  size_t BlockSize() const;
  bool BinMapBit(int bin) const;
  size_t BinChunkCount(int bin) const;
  // Bytes of the chunks in use (headers and rounding included), and the
  // most there ever were since the heap was made or the mark was reset.
  size_t InUseBytes() const { return inUse_; }
  size_t PeakInUseBytes() const { return peakInUse_; }
  void ResetPeak() { peakInUse_ = inUse_; }
  // Walks every chunk and checks the boundary tags and bins agree.
  bool Validate() const;

 private:
  struct Chunk {
    size_t prevSize;
    size_t size;
    Chunk* fd;
    Chunk* bk;
  };
  struct State {
    Chunk* top;
    Chunk* lastRemainder;
    Chunk bins[kBins];  // each a sentinel: fd = first chunk, bk = last
    uint32_t binMap[3];
    char* block;
    size_t blockSize;
  };

  static size_t SizeOf(const Chunk* c) { return c->size & ~size_t(7); }
  static Chunk* At(const void* base, size_t offset) {
    return reinterpret_cast<Chunk*>(const_cast<char*>(static_cast<const char*>(base)) + offset);
  }
  static Chunk* Next(const Chunk* c) { return At(c, SizeOf(c)); }
  static Chunk* FromMem(const void* p) {
    return reinterpret_cast<Chunk*>(static_cast<char*>(const_cast<void*>(p)) - 2 * kWord);
  }
  static void* Mem(Chunk* c) { return reinterpret_cast<char*>(c) + 2 * kWord; }
  static void Unlink(Chunk* c);
  Chunk* Bin(int i) const { return &state_->bins[i]; }
  void MarkBin(int i) { state_->binMap[i >> 5] |= 1u << (i & 31); }
  void PutInBin(Chunk* c, size_t size);
  void MakeOnlyUnsorted(Chunk* c, size_t size);
  void* SplitFront(Chunk* victim, size_t b, bool small);
  // The operations without the use count, which they call among themselves.
  void* AllocChunk(size_t n);
  void* AllocAlignedChunk(size_t alignment, size_t n);
  void FreeChunk(void* p);
  void* ReallocChunk(size_t n, void* p);
  void CountUse(size_t added, size_t removed);

  std::recursive_mutex lock_;
  State* state_ = nullptr;
  bool ownsBlock_;
  bool locked_;
  size_t inUse_ = 0;
  size_t peakInUse_ = 0;
};

}  // namespace vv
