/*
 * Serves requests of varying size from one contiguous block, finding each chunk's neighbours
 * through the sizes stored in the chunks themselves. A request is rounded to a chunk size, then
 * looked for in its exact small bin, among the unsorted chunks, in the larger bins and last in the
 * top chunk. Freed chunks merge with free neighbours at once and wait unsorted until a later
 * search hands them out or files them by size. The public calls add byte counting to the chunk
 * routines, and the locked calls add the mutex to those. Until Init has built the state,
 * allocations return null.
 */
#include "core/BinnedHeap.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "core/FatalError.h"

namespace vv {

namespace {
// Keeps the later sums of request, header, alignment and minimum chunk far from wrapping around
// size_t.
constexpr size_t kMaxRequest = SIZE_MAX / 4;
constexpr size_t kInUse = 1;  // the previous-in-use bit of a chunk's size
}  // namespace

BinnedHeap::BinnedHeap(bool ownsBlock, bool locked) : ownsBlock_(ownsBlock), locked_(locked) {}

BinnedHeap::~BinnedHeap() {
  if (state_) {
    if (ownsBlock_) std::free(state_->block);
    std::free(state_);
  }
}

// Only one word of overhead is added although the data starts two words into the chunk, because
// the data may run over the next chunk's prevSize. A request of 24 bytes gives 32, one of 25 gives
// 40.
size_t BinnedHeap::NormalizeRequest(size_t n) {
  // The request plus the size word, rounded to the word; the next chunk's
  // first word belongs to this chunk while it is in use.
  size_t b = (n + kWord + kWord - 1) & ~(kWord - 1);
  return b < kMinChunk ? kMinChunk : b;
}

// Below 512 each multiple of 8 has its own bin, so 40 goes to bin 5. Above that the two bits under
// the highest one pick a quarter of the power of two: 640 has k = 9 and quarter 1, which gives bin
// 65. The last bin also takes everything from 128 KiB up.
int BinnedHeap::BinIndex(size_t s) {
  if (s < kSmallLimit) return int(s / kWord);
  if (s >= kSmallLimit << 8) return kBins - 1;
  // Four bins per power of two.
  int k = std::bit_width(s) - 1;  // highest set bit
  return 64 + 4 * (k - 9) + int((s >> (k - 2)) & 3);
}

void BinnedHeap::Init(size_t size, void* block) {
  if (!state_) {
    state_ = static_cast<State*>(std::calloc(1, sizeof(State)));
    if (!state_) FatalError("BinnedHeap: out of memory for the heap state");
  }
  if (!state_->block) {
    char* base = static_cast<char*>(block);
    if (!base) {
      base = static_cast<char*>(std::malloc(size));
      if (!base) FatalError("BinnedHeap: cannot allocate %zu bytes", size);
    } else {
      // Align a caller's buffer to the word.
      size_t skew = (kWord - reinterpret_cast<uintptr_t>(base) % kWord) % kWord;
      base += skew;
      size = size > skew ? size - skew : 0;
    }
    state_->block = base;
    state_->blockSize = size & ~(kWord - 1);
  }
  if (state_->blockSize < kMinChunk)
    FatalError("BinnedHeap: a heap of %zu bytes is too small", state_->blockSize);
  // An empty bin is a sentinel linked to itself, so linking and unlinking need no null checks.
  for (int i = 0; i < kBins; ++i) state_->bins[i].fd = state_->bins[i].bk = &state_->bins[i];
  std::memset(state_->binMap, 0, sizeof state_->binMap);
  state_->lastRemainder = nullptr;
  state_->top = reinterpret_cast<Chunk*>(state_->block);
  state_->top->prevSize = 0;
  // Nothing lies before the first chunk, so it claims a predecessor in use; this stops FreeChunk
  // from merging backwards out of the block.
  state_->top->size = state_->blockSize | kInUse;
  inUse_ = 0;  // every allocation is gone; the high-water mark stays
}

void BinnedHeap::Unlink(Chunk* c) {
  c->fd->bk = c->bk;
  c->bk->fd = c->fd;
}

// New small chunks enter at the front and are taken from the back, so the oldest goes first. In a
// large bin the back holds the smallest chunk, which lets a search from there stop at the first
// fit.
void BinnedHeap::PutInBin(Chunk* c, size_t size) {
  int i = BinIndex(size);
  Chunk* bin = Bin(i);
  Chunk* before = bin->fd;  // insert in front of this one
  if (size >= kSmallLimit && before != bin) {
    // Large bins are sorted largest first.
    if (size < SizeOf(bin->bk)) {
      // Smaller than the smallest, so it goes to the back without walking the list. Otherwise the
      // walk must end at a real chunk, since the last one is no larger than this one.
      before = bin;
    } else {
      while (SizeOf(before) > size) before = before->fd;
    }
  }
  c->fd = before;
  c->bk = before->bk;
  before->bk->fd = c;
  before->bk = c;
  MarkBin(i);
}

// Overwrites the list head without looking at it, so the unsorted bin must be empty or hold just
// the chunk being split. The previous-in-use bit is set because the piece in front is being handed
// out.
void BinnedHeap::MakeOnlyUnsorted(Chunk* c, size_t size) {
  Chunk* unsorted = Bin(kUnsortedBin);
  c->size = size | kInUse;
  Next(c)->prevSize = size;
  c->fd = c->bk = unsorted;
  unsorted->fd = unsorted->bk = c;
}

// Takes the front b bytes of a free, already unlinked chunk; a remainder of
// at least a minimum chunk becomes the only unsorted chunk.
void* BinnedHeap::SplitFront(Chunk* victim, size_t b, bool small) {
  size_t size = SizeOf(victim);
  // A leftover below 32 bytes could not hold the links and sizes of a free chunk, so the caller
  // gets it too: a 560-byte chunk serving 536 is handed out whole.
  if (size - b >= kMinChunk) {
    Chunk* rest = At(victim, b);
    MakeOnlyUnsorted(rest, size - b);
    if (small) state_->lastRemainder = rest;
    victim->size = b | (victim->size & kInUse);
  } else {
    // The whole chunk is now taken, and that fact is recorded in the chunk after it.
    Next(victim)->size |= kInUse;
  }
  return Mem(victim);
}

// The steps go from exact fit to ever larger sources, so the top is cut only when no binned chunk
// fits. Returns null when the top is too small as well.
void* BinnedHeap::AllocChunk(size_t n) {
  if (!state_ || n > kMaxRequest) return nullptr;
  size_t b = NormalizeRequest(n);
  bool small = b < kSmallLimit;

  if (small) {
    Chunk* bin = Bin(BinIndex(b));
    Chunk* victim = bin->bk;
    if (victim != bin) {
      // Any chunk in a small bin has exactly the wanted size, so no split is needed. The bin's map
      // bit stays set even if this was its last chunk.
      Unlink(victim);
      Next(victim)->size |= kInUse;
      return Mem(victim);
    }
  }

  int index = BinIndex(b);
  Chunk* unsorted = Bin(kUnsortedBin);
  for (Chunk* victim; (victim = unsorted->bk) != unsorted;) {
    size_t size = SizeOf(victim);
    // A run of small requests keeps cutting the same remainder, which places them side by side.
    // lastRemainder is only compared with a chunk found in the list and never followed, so it may
    // go stale without harm.
    if (small && unsorted->fd == victim && victim == state_->lastRemainder &&
        size > b + kMinChunk) {
      Chunk* rest = At(victim, b);
      MakeOnlyUnsorted(rest, size - b);
      state_->lastRemainder = rest;
      victim->size = b | (victim->size & kInUse);
      return Mem(victim);
    }
    // Each chunk passed over here is sorted into its bin, so this loop empties the unsorted list.
    // The later calls to SplitFront depend on that.
    Unlink(victim);
    if (size == b) {
      Next(victim)->size |= kInUse;
      return Mem(victim);
    }
    PutInBin(victim, size);
  }

  if (!small) {
    // Best fit within the request's own bin, smallest chunk first.
    Chunk* bin = Bin(index);
    for (Chunk* victim = bin->bk; victim != bin; victim = victim->bk) {
      // A large bin spans a range of sizes, so chunks in the request's own bin can still be too
      // small.
      if (SizeOf(victim) >= b) {
        Unlink(victim);
        return SplitFront(victim, b, false);
      }
    }
  }

  // Every chunk in a higher bin is larger than the request, so the back one, the smallest in a
  // large bin, can be taken unseen.
  for (int i = index + 1; i < kBins; ++i) {
    uint32_t& word = state_->binMap[i >> 5];
    uint32_t bit = 1u << (i & 31);
    if (!(word & bit)) continue;
    Chunk* bin = Bin(i);
    Chunk* victim = bin->bk;
    if (victim == bin) {
      word &= ~bit;  // cleared lazily, now that the bin proved empty
      continue;
    }
    Unlink(victim);
    return SplitFront(victim, b, small);
  }

  // The top chunk always keeps at least a minimum chunk.
  Chunk* top = state_->top;
  size_t topSize = SizeOf(top);
  // With a top of 1024 bytes, a request for 100 becomes a chunk of 112 and leaves a top of 912.
  if (topSize < b + kMinChunk) return nullptr;
  Chunk* newTop = At(top, b);
  newTop->size = (topSize - b) | kInUse;
  top->size = b | (top->size & kInUse);
  state_->top = newTop;
  return Mem(top);
}

// Merges both ways before the chunk is listed, so two free chunks never lie side by side. Freeing
// 64 bytes between free chunks of 48 and 32 leaves one of 144.
void BinnedHeap::FreeChunk(void* p) {
  Chunk* c = FromMem(p);
  size_t size = SizeOf(c);
  Chunk* next = At(c, size);
  if (!(c->size & kInUse)) {
    // prevSize can be read here because the clear bit says the previous chunk is free; otherwise
    // that word is user data.
    Chunk* prev = reinterpret_cast<Chunk*>(reinterpret_cast<char*>(c) - c->prevSize);
    Unlink(prev);
    size += c->prevSize;
    c = prev;
  }
  // A chunk touching the top becomes part of it and goes into no bin.
  if (next == state_->top) {
    c->size = (size + SizeOf(next)) | kInUse;
    state_->top = c;
    return;
  }
  next->size &= ~kInUse;
  // Whether the next chunk is free is written in the one after it, which exists because the next
  // chunk is not the top.
  if (!(Next(next)->size & kInUse)) {
    Unlink(next);
    size += SizeOf(next);
  }
  c->size = size | kInUse;
  At(c, size)->prevSize = size;
  Chunk* unsorted = Bin(kUnsortedBin);
  c->fd = unsorted->fd;
  c->bk = unsorted;
  unsorted->fd->bk = c;
  unsorted->fd = c;
}

// Growing tries the top, then a free chunk behind, and only then a move. When the move finds no
// room the old chunk has not been touched.
void* BinnedHeap::ReallocChunk(size_t n, void* p) {
  if (n > kMaxRequest) return nullptr;
  size_t b = NormalizeRequest(n);
  Chunk* c = FromMem(p);
  size_t d = SizeOf(c);
  if (d < b) {
    Chunk* next = At(c, d);
    if (next == state_->top && d + SizeOf(next) >= b + kMinChunk) {
      size_t topSize = SizeOf(next);
      Chunk* newTop = At(c, b);
      newTop->size = (d + topSize - b) | kInUse;
      state_->top = newTop;
      c->size = b | (c->size & kInUse);
      return p;
    }
    if (next != state_->top && !(Next(next)->size & kInUse) && d + SizeOf(next) >= b) {
      Unlink(next);
      d += SizeOf(next);
      c->size = d | (c->size & kInUse);
      // The absorbed chunk was marked free in its successor, which must now see a chunk in use.
      At(c, d)->size |= kInUse;
    } else {
      void* q = AllocChunk(b - kWord);
      if (!q) return nullptr;
      Chunk* fresh = FromMem(q);
      if (fresh == next) {
        d += SizeOf(fresh);
        c->size = d | (c->size & kInUse);
      } else {
        // The usable size is the chunk less one word, because the data reaches into the next
        // chunk's prevSize.
        std::memcpy(q, p, d - kWord);
        FreeChunk(p);
        return q;
      }
    }
  }
  if (d >= b + kMinChunk) {
    // Give the tail back; it merges with a free neighbour.
    Chunk* tail = At(c, b);
    // The tail is dressed up as a chunk in use so that FreeChunk can take it like any other.
    tail->size = (d - b) | kInUse;
    c->size = b | (c->size & kInUse);
    FreeChunk(Mem(tail));
  }
  return p;
}

void* BinnedHeap::AllocAlignedChunk(size_t alignment, size_t n) {
  if (alignment <= kWord) return AllocChunk(n);
  // The gap before the aligned address is freed as a chunk of its own, so it needs at least the
  // minimum size.
  if (alignment < kMinChunk) alignment = kMinChunk;
  alignment = std::bit_ceil(alignment);
  if (n > kMaxRequest || alignment > kMaxRequest) return nullptr;
  size_t b = NormalizeRequest(n);
  char* m = static_cast<char*>(AllocChunk(b + alignment + kMinChunk));
  if (!m) return nullptr;
  Chunk* c = FromMem(m);
  uintptr_t address = reinterpret_cast<uintptr_t>(m);
  if (address % alignment != 0) {
    uintptr_t aligned = (address + alignment - 1) & ~uintptr_t(alignment - 1);
    // A gap too small for a chunk moves on by one more alignment. With alignment 64 and an address
    // 48 past a boundary, the gap of 16 becomes 80, which the extra bytes requested above cover.
    if (aligned - address < kMinChunk) aligned += alignment;
    size_t lead = aligned - address;
    Chunk* fresh = At(c, lead);
    // Must be written before the next line shrinks c, whose old size it needs.
    fresh->size = (SizeOf(c) - lead) | kInUse;  // the leading gap counts as in use
    c->size = lead | (c->size & kInUse);
    FreeChunk(Mem(c));
    c = fresh;
  }
  size_t size = SizeOf(c);
  if (size > b + kMinChunk) {
    Chunk* tail = At(c, b);
    tail->size = (size - b) | kInUse;
    c->size = b | (c->size & kInUse);
    FreeChunk(Mem(tail));
  }
  return Mem(c);
}

// The public operations keep the count of bytes in use (whole chunks, their
// headers included) and its high-water mark; the work is done above.
void BinnedHeap::CountUse(size_t added, size_t removed) {
  inUse_ = inUse_ + added - removed;
  if (inUse_ > peakInUse_) peakInUse_ = inUse_;
}

void* BinnedHeap::Alloc(size_t n) {
  void* p = AllocChunk(n);
  if (p) CountUse(SizeOf(FromMem(p)), 0);
  return p;
}

void* BinnedHeap::AllocAligned(size_t alignment, size_t n) {
  void* p = AllocAlignedChunk(alignment, n);
  if (p) CountUse(SizeOf(FromMem(p)), 0);
  return p;
}

void BinnedHeap::Free(void* p) {
  if (!p) return;
  // The size is read before the free, since merging may rewrite the header.
  CountUse(0, SizeOf(FromMem(p)));
  FreeChunk(p);
}

void* BinnedHeap::Realloc(size_t n, void* p) {
  if (!p) return Alloc(n);
  if (n == 0) {
    Free(p);
    return nullptr;
  }
  // Read first because ReallocChunk may change this header or free the chunk.
  size_t before = SizeOf(FromMem(p));
  void* q = ReallocChunk(n, p);
  if (q) CountUse(SizeOf(FromMem(q)), before);
  return q;
}

void* BinnedHeap::AllocLocked(size_t n) {
  if (!locked_) return Alloc(n);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Alloc(n);
}

void* BinnedHeap::AllocAlignedLocked(size_t alignment, size_t n) {
  if (!locked_) return AllocAligned(alignment, n);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return AllocAligned(alignment, n);
}

void BinnedHeap::FreeLocked(void* p) {
  if (!p) return;
  if (!locked_) return Free(p);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Free(p);
}

void* BinnedHeap::ReallocLocked(size_t n, void* p) {
  if (!locked_) return Realloc(n, p);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Realloc(n, p);
}

size_t BinnedHeap::ChunkSizeOf(const void* p) const { return SizeOf(FromMem(p)); }
size_t BinnedHeap::TopSize() const { return state_ ? SizeOf(state_->top) : 0; }
size_t BinnedHeap::TopSizeLocked() {
  if (!locked_) return TopSize();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return TopSize();
}

size_t BinnedHeap::BlockSize() const { return state_ ? state_->blockSize : 0; }

// A set bit means the bin may hold chunks, as bits are cleared only when a search finds the bin
// empty. The unsorted bin is never marked.
bool BinnedHeap::BinMapBit(int bin) const {
  return state_ && (state_->binMap[bin >> 5] >> (bin & 31)) & 1u;
}

size_t BinnedHeap::BinChunkCount(int bin) const {
  size_t count = 0;
  for (Chunk* c = Bin(bin)->fd; c != Bin(bin); c = c->fd) ++count;
  return count;
}

// Checks that each chunk's free state, as told by its successor, agrees with the size copy, the
// merging rule and the bin lists. The top is in no bin and is not counted.
bool BinnedHeap::Validate() const {
  if (!state_) return true;
  // Count the free chunks found by walking the block, then those in bins.
  size_t freeByWalk = 0;
  Chunk* c = reinterpret_cast<Chunk*>(state_->block);
  char* end = state_->block + state_->blockSize;
  bool prevFree = false;
  while (c != state_->top) {
    size_t size = SizeOf(c);
    if (size < kMinChunk || size % kWord || reinterpret_cast<char*>(c) + size > end) return false;
    if (bool(c->size & kInUse) == prevFree) return false;
    Chunk* next = Next(c);
    bool isFree = !(next->size & kInUse);
    if (isFree) {
      if (prevFree) return false;  // two free neighbours must have merged
      if (next->prevSize != size) return false;
      ++freeByWalk;
    }
    prevFree = isFree;
    c = next;
  }
  if (prevFree) return false;  // a free chunk next to the top must have merged
  if (reinterpret_cast<char*>(c) + SizeOf(c) != end) return false;
  size_t freeInBins = 0;
  for (int i = 1; i < kBins; ++i) {
    for (Chunk* f = Bin(i)->fd; f != Bin(i); f = f->fd) {
      if (f->fd->bk != f) return false;
      if (i != kUnsortedBin && BinIndex(SizeOf(f)) != i) return false;
      if (Next(f)->size & kInUse) return false;  // a binned chunk must be free
      ++freeInBins;
    }
  }
  // Unequal counts mean that a free chunk is missing from the lists or is listed without being
  // part of the block.
  return freeByWalk == freeInBins;
}

}  // namespace vv
