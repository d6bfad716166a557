#include "core/SmallBlockHeap.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/FatalError.h"
#include "core/Poison.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vv {

namespace {
constexpr size_t kAlignMask = SmallBlockHeap::kWord - 1;
constexpr size_t kMaxRequest = SIZE_MAX / 4;

class ProcessHeapSource : public SmallBlockHeap::ChunkSource {
 public:
  void* AllocateChunk(size_t size) override { return std::malloc(size); }
  void ReleaseChunk(void* chunk) override { std::free(chunk); }
};

// Made before the first heap that uses it, so it outlives every one.
SmallBlockHeap::ChunkSource& ProcessHeap() {
  static ProcessHeapSource source;
  return source;
}
}  // namespace

SmallBlockHeap::SmallBlockHeap(size_t firstChunkSize, size_t growthSize, ChunkSource* source)
    : firstChunkSize_(firstChunkSize), growthSize_(growthSize), source_(source ? source : &ProcessHeap()) {
  if (firstChunkSize_ != 0 && !AddChunk(firstChunkSize_))
    FatalError("SmallBlockHeap: cannot allocate a chunk of %zu bytes", firstChunkSize_);
}

SmallBlockHeap::~SmallBlockHeap() {
  ReleaseChunks(chunks_, *source_);
  for (Area& area : areas_) std::free(area.bound[0]);
}

size_t SmallBlockHeap::RoundRequest(size_t n) {
  // Room for the request and the slack byte, with one byte to spare, rounded
  // to the word; never less than the smallest block.
  size_t b = (n + 2 + kAlignMask) & ~kAlignMask;
  return b < kMinBlock ? kMinBlock : b;
}

size_t SmallBlockHeap::ChunkBytes(size_t size) {
  size = (size + kAlignMask) & ~kAlignMask;
  return size < kChunkHeader + kMinBlock ? kChunkHeader + kMinBlock : size;
}

size_t SmallBlockHeap::GrowthChunkBytes(size_t growthSize, size_t b) {
  if (growthSize == 0) return 0;
  // A request larger than the growth size gets a chunk of its own size
  // rather than an endless run of chunks that never fit it.
  return growthSize < b + kChunkHeader ? b + kChunkHeader : growthSize;
}

char* SmallBlockHeap::AddChunkTo(Chunk*& list, ChunkSource& source, size_t size, size_t* usable) {
  size = ChunkBytes(size);
  auto* chunk = static_cast<Chunk*>(source.AllocateChunk(size));
  if (!chunk) return nullptr;
  chunk->next = list;
  chunk->size = size;
  list = chunk;
  // The usable area enters the free blocks as one block; its last byte is
  // the slack byte of a request one byte shorter than the area.
  char* area = reinterpret_cast<char*>(chunk) + kChunkHeader;
  *usable = size - kChunkHeader;
  area[*usable - 1] = 1;
  return area;
}

void SmallBlockHeap::ReleaseChunks(Chunk*& list, ChunkSource& source) {
  while (list) {
    Chunk* next = list->next;
    source.ReleaseChunk(list);
    list = next;
  }
}

size_t SmallBlockHeap::CountChunks(const Chunk* list) {
  size_t count = 0;
  for (; list; list = list->next) ++count;
  return count;
}

namespace {

constexpr size_t kGranuleShift = 3;  // blocks start and end on words
static_assert(SmallBlockHeap::kWord == size_t(1) << kGranuleShift);

// A free block's size, in its first word.
size_t& HeaderOf(char* block) { return *reinterpret_cast<size_t*>(block); }

bool TestBit(const uint64_t* bits, size_t i) { return (bits[i >> 6] >> (i & 63)) & 1; }
void SetBit(uint64_t* bits, size_t i) { bits[i >> 6] |= uint64_t(1) << (i & 63); }
void ClearBit(uint64_t* bits, size_t i) { bits[i >> 6] &= ~(uint64_t(1) << (i & 63)); }

constexpr size_t kFan = 16;  // entries of a level under one of the level above
constexpr int kFanShift = 4;

int32_t ToBound(size_t size) {
  return size > size_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(size);
}

// Which of 16 bounds admit b (at least 24), one bit each, in a few
// instructions rather than a branch per bound.
unsigned Admitting(const int32_t* bounds, int32_t b) {
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi32(b - 1);
  unsigned mask = 0;
  for (int i = 0; i < 4; ++i) {
    __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(bounds) + i);
    mask |= unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, below)))) << (4 * i);
  }
  return mask;
#else
  unsigned mask = 0;
  for (size_t i = 0; i < kFan; ++i) mask |= unsigned(bounds[i] >= b) << i;
  return mask;
#endif
}

size_t PaddedToFan(size_t n) { return (n + kFan - 1) & ~(kFan - 1); }

}  // namespace

bool SmallBlockHeap::AddChunk(size_t size) {
  size_t usable = 0;
  char* begin = AddChunkTo(chunks_, *source_, size, &usable);
  if (!begin) return false;
  Area area{};
  area.begin = begin;
  area.granules = usable >> kGranuleShift;
  area.words = (area.granules + 63) / 64;
  size_t counts[kMaxLevels];
  counts[0] = area.words;
  area.levels = 1;
  while (counts[area.levels - 1] > 1) {
    counts[area.levels] = (counts[area.levels - 1] + kFan - 1) / kFan;
    ++area.levels;
  }
  // One allocation for the bounds (whole cache lines of 16) and the bitmaps,
  // all zero: nothing is free yet.
  size_t boundBytes = 0;
  for (int level = 0; level < area.levels; ++level) boundBytes += PaddedToFan(counts[level]) * sizeof(Bound);
  size_t bytes = boundBytes + 2 * area.words * sizeof(uint64_t);
  bytes = (bytes + 63) & ~size_t(63);
  auto* index = static_cast<char*>(std::aligned_alloc(64, bytes));
  if (!index) FatalError("SmallBlockHeap: out of memory for the index of a chunk of %zu bytes", usable);
  std::memset(index, 0, bytes);
  auto* bounds = reinterpret_cast<Bound*>(index);
  for (int level = 0; level < area.levels; ++level) {
    area.bound[level] = bounds;
    bounds += PaddedToFan(counts[level]);
  }
  area.starts = reinterpret_cast<uint64_t*>(index + boundBytes);
  area.ends = area.starts + area.words;
  auto at = std::upper_bound(areaBegins_.begin(), areaBegins_.end(), begin);
  areas_.insert(areas_.begin() + (at - areaBegins_.begin()), area);
  areaBegins_.insert(at, begin);
  Free(usable - 1, begin);
  return true;
}

void* SmallBlockHeap::Alloc(size_t n, size_t* taken) {
  if (n > kMaxRequest) return nullptr;
  size_t b = RoundRequest(n);
  for (;;) {
    for (Area& area : areas_) {
      if (area.Max() < ToBound(b)) continue;
      if (void* block = Search(area, b, taken)) return block;
    }
    size_t chunk = GrowthChunkBytes(growthSize_, b);
    if (chunk == 0 || !AddChunk(chunk)) return nullptr;
  }
}

void* SmallBlockHeap::Allocate(size_t n) {
  size_t taken = 0;
  void* block = Alloc(n, &taken);
  if (block) StoreSlackByte(block, n, taken);
  return block;
}

void SmallBlockHeap::Free(size_t n, void* block) {
  if (block) FreeRange(static_cast<char*>(block), TakenBytes(n, block));
}

// The largest free block starting in a bitmap word, from the blocks.
SmallBlockHeap::Bound SmallBlockHeap::LargestInWord(const Area& area, size_t word) {
  Bound largest = 0;
  for (uint64_t bits = area.starts[word]; bits; bits &= bits - 1) {
    size_t granule = word * 64 + size_t(std::countr_zero(bits));
    largest = std::max(largest, ToBound(HeaderOf(area.begin + (granule << kGranuleShift))));
  }
  return largest;
}

// The area's lowest-addressed free block of at least b bytes, when its
// bound admits b. The bounds are exact, so the first child admitting b at
// each level leads to a word holding the fit.
void* SmallBlockHeap::Search(Area& area, size_t b, size_t* taken) {
  const Bound wanted = ToBound(b);
  size_t node = 0;
  for (int level = area.levels - 1; level > 0; --level) {
    const size_t first = node << kFanShift;
    unsigned fits = Admitting(area.bound[level - 1] + first, wanted);
    if (fits == 0) return SearchAll(area, b, taken);
    node = first + size_t(std::countr_zero(fits));
  }
  for (uint64_t bits = area.starts[node]; bits; bits &= bits - 1) {
    size_t granule = node * 64 + size_t(std::countr_zero(bits));
    if (HeaderOf(area.begin + (granule << kGranuleShift)) >= b) return TakeBlock(area, granule, b, taken);
  }
  return SearchAll(area, b, taken);
}

// Block by block, for sizes beyond what a bound tells apart (2 GB and up).
void* SmallBlockHeap::SearchAll(Area& area, size_t b, size_t* taken) {
  for (size_t word = 0; word < area.words; ++word) {
    for (uint64_t bits = area.starts[word]; bits; bits &= bits - 1) {
      size_t granule = word * 64 + size_t(std::countr_zero(bits));
      if (HeaderOf(area.begin + (granule << kGranuleShift)) >= b) return TakeBlock(area, granule, b, taken);
    }
  }
  return nullptr;
}

void* SmallBlockHeap::TakeBlock(Area& area, size_t granule, size_t b, size_t* taken) {
  char* block = area.begin + (granule << kGranuleShift);
  size_t size = HeaderOf(block);
  size_t word = granule >> 6;
  ClearBit(area.starts, granule);
  if (size - b < kMinBlock) {
    // Taken whole: the rest would be too small to hold a free block.
    b = size;
    ClearBit(area.ends, granule + (size >> kGranuleShift) - 1);
  } else {
    // The rest stays free where it is.
    char* rest = block + b;
    size_t restGranule = granule + (b >> kGranuleShift);
    UnpoisonMemory(rest, kWord);
    HeaderOf(rest) = size - b;
    SetBit(area.starts, restGranule);
    if ((restGranule >> 6) != word) Raise(area, restGranule >> 6, ToBound(size - b));
  }
  if (ToBound(size) == area.bound[0][word]) Lower(area, word);
  UnpoisonMemory(block, b);
  *taken = b;
  return block;
}

void SmallBlockHeap::Raise(Area& area, size_t word, Bound size) {
  for (int level = 0; level < area.levels; ++level, word >>= kFanShift) {
    Bound& bound = area.bound[level][word];
    if (bound >= size) return;
    bound = size;
  }
}

// After the word's largest block left or shrank: its bound from its blocks,
// and each bound above that was it from its children.
void SmallBlockHeap::Lower(Area& area, size_t word) {
  Bound old = area.bound[0][word];
  Bound now = LargestInWord(area, word);
  area.bound[0][word] = now;
  for (int level = 1; level < area.levels && now < old; ++level) {
    word >>= kFanShift;
    Bound& bound = area.bound[level][word];
    if (bound != old) return;
    const Bound* child = area.bound[level - 1] + (word << kFanShift);
    now = 0;
    for (size_t i = 0; i < kFan; ++i) now = std::max(now, child[i]);
    bound = now;
  }
}

// The area holding p: the last beginning at or below it, found by a
// bisection whose steps are data moves rather than branches.
SmallBlockHeap::Area& SmallBlockHeap::AreaOf(const char* p) {
  const char* const* first = areaBegins_.data();
  for (size_t n = areaBegins_.size(); n > 1;) {
    size_t half = n / 2;
    first = first[half] <= p ? first + half : first;
    n -= half;
  }
  return areas_[size_t(first - areaBegins_.data())];
}

void SmallBlockHeap::FreeRange(char* p, size_t size) {
  Area& area = AreaOf(p);
  // Free memory is the heap's; only the size words of free blocks are read.
  PoisonMemory(p, size);
  const size_t granule = size_t(p - area.begin) >> kGranuleShift;
  const size_t after = granule + (size >> kGranuleShift);
  size_t startGranule = granule;
  size_t total = size;
  // The block after, when free, is absorbed: its start bit goes.
  size_t nextSize = 0;
  if (after < area.granules && TestBit(area.starts, after)) {
    nextSize = HeaderOf(p + size);
    PoisonMemory(p + size, kWord);
    ClearBit(area.starts, after);
    total += nextSize;
  } else {
    SetBit(area.ends, after - 1);
  }
  // The block before, when free, absorbs this one: its end bit goes, and
  // its start is the nearest start bit below.
  if (granule > 0 && TestBit(area.ends, granule - 1)) {
    ClearBit(area.ends, granule - 1);
    size_t w = (granule - 1) >> 6;
    uint64_t bits = area.starts[w] & (~uint64_t(0) >> (63 - ((granule - 1) & 63)));
    while (bits == 0) bits = area.starts[--w];
    startGranule = w * 64 + 63 - size_t(std::countl_zero(bits));
    total += (granule - startGranule) << kGranuleShift;
  } else {
    SetBit(area.starts, granule);
    UnpoisonMemory(p, kWord);
  }
  HeaderOf(area.begin + (startGranule << kGranuleShift)) = total;
  const size_t word = startGranule >> 6;
  Raise(area, word, ToBound(total));
  // A word that lost its largest block to the merge gets its bound again.
  const size_t nextWord = after >> 6;
  if (nextSize != 0 && nextWord != word && ToBound(nextSize) == area.bound[0][nextWord]) Lower(area, nextWord);
}

size_t SmallBlockHeap::ChunkCount() const { return CountChunks(chunks_); }

size_t SmallBlockHeap::FreeBlockCount() const {
  size_t count = 0;
  for (const Area& area : areas_)
    for (size_t w = 0; w < area.words; ++w) count += size_t(std::popcount(area.starts[w]));
  return count;
}

// Every free block's size, in address order.
template <class Fn>
void SmallBlockHeap::ForEachFreeBlock(Fn fn) const {
  for (const Area& area : areas_) {
    for (size_t w = 0; w < area.words; ++w) {
      for (uint64_t bits = area.starts[w]; bits; bits &= bits - 1)
        fn(HeaderOf(area.begin + ((w * 64 + size_t(std::countr_zero(bits))) << kGranuleShift)));
    }
  }
}

size_t SmallBlockHeap::FreeBytes() const {
  size_t bytes = 0;
  ForEachFreeBlock([&](size_t size) { bytes += size; });
  return bytes;
}

// The bounds may be above the truth: the blocks themselves tell.
size_t SmallBlockHeap::LargestFreeBlock() const {
  size_t largest = 0;
  ForEachFreeBlock([&](size_t size) { largest = std::max(largest, size); });
  return largest;
}

SmallBlockHeap& GetSmallBlockHeap() {
  // Never destroyed: strings in static objects may be freed after main.
  static SmallBlockHeap* heap = new SmallBlockHeap(0x18000, 0x4000);
  return *heap;
}

}  // namespace vv
