#include "core/BinnedHeap.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace vv {
namespace {

constexpr size_t kHeap = 1 << 16;

TEST(BinnedHeap, NormalisesRequestsAndFindsBins) {
  struct Case { size_t n, b; };
  for (Case c : std::vector<Case>{{0, 32}, {24, 32}, {25, 40}, {100, 112}, {1000, 1008}})
    EXPECT_EQ(BinnedHeap::NormalizeRequest(c.n), c.b) << "request " << c.n;

  struct Bin { size_t size; int index; };
  for (Bin c : std::vector<Bin>{{32, 4}, {504, 63}, {512, 64}, {639, 64}, {640, 65}, {767, 65},
                                {768, 66}, {1023, 67}, {1024, 68}, {1279, 68}, {65535, 91},
                                {131071, 95}, {131072, 95}, {10000000, 95}})
    EXPECT_EQ(BinnedHeap::BinIndex(c.size), c.index) << "size " << c.size;
}

TEST(BinnedHeap, CarvesFromTheTopAndFreeingBesideItGrowsTheTop) {
  BinnedHeap heap(true, false);
  heap.Init(kHeap);
  EXPECT_EQ(heap.TopSize(), kHeap);
  void* a = heap.Alloc(100);
  void* b = heap.Alloc(13);
  EXPECT_EQ(heap.ChunkSizeOf(a), 112u);
  EXPECT_EQ(heap.ChunkSizeOf(b), 32u);
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 112);
  EXPECT_EQ(heap.TopSize(), kHeap - 144);
  heap.Free(b);
  EXPECT_EQ(heap.TopSize(), kHeap - 112);
  heap.Free(a);
  EXPECT_EQ(heap.TopSize(), kHeap);
  EXPECT_EQ(heap.BinChunkCount(BinnedHeap::kUnsortedBin), 0u);
  EXPECT_TRUE(heap.Validate());
}

TEST(BinnedHeap, TheTopAlwaysKeepsAMinimumChunk) {
  BinnedHeap heap(true, false);
  heap.Init(1024);
  // 1000 normalises to 1008: it would fit the 1024-byte top, but not with
  // a minimum chunk left over.
  EXPECT_EQ(heap.Alloc(1000), nullptr);
  EXPECT_NE(heap.Alloc(1024 - 32 - 8), nullptr);
  EXPECT_EQ(heap.TopSize(), 32u);
}

TEST(BinnedHeap, AnExactFitFromTheUnsortedListIsNotBinned) {
  BinnedHeap heap(true, false);
  heap.Init(kHeap);
  void* a = heap.Alloc(300);
  void* guard = heap.Alloc(8);
  void* c = heap.Alloc(700);
  void* guard2 = heap.Alloc(8);
  heap.Free(a);
  heap.Free(c);
  EXPECT_EQ(heap.BinChunkCount(BinnedHeap::kUnsortedBin), 2u);
  EXPECT_EQ(heap.Alloc(700), c);  // oldest first: a is binned on the way, c fits exactly
  EXPECT_EQ(heap.BinChunkCount(BinnedHeap::kUnsortedBin), 0u);
  EXPECT_EQ(heap.BinChunkCount(BinnedHeap::BinIndex(BinnedHeap::NormalizeRequest(300))), 1u);
  EXPECT_EQ(heap.Alloc(300), a);  // now straight from its exact-size bin
  (void)guard;
  (void)guard2;
  EXPECT_TRUE(heap.Validate());
}

TEST(BinnedHeap, LargeRequestsTakeTheBestFitAndNeverALowerBin) {
  BinnedHeap heap(true, false);
  heap.Init(kHeap);
  std::vector<void*> guards;
  void* big = heap.Alloc(1200);  // bin 68
  guards.push_back(heap.Alloc(8));
  void* fit = heap.Alloc(1100);  // bin 68 too, but closer to the request
  guards.push_back(heap.Alloc(8));
  void* low = heap.Alloc(600);  // bin 64
  guards.push_back(heap.Alloc(8));
  heap.Free(big);
  heap.Free(fit);
  heap.Free(low);
  EXPECT_EQ(heap.Alloc(1090), fit);
  // 1150 is above every chunk in bin 68 but big; the 600-byte chunk is never used.
  EXPECT_EQ(heap.Alloc(1150), big);
  EXPECT_EQ(heap.BinChunkCount(64), 1u);
  EXPECT_TRUE(heap.Validate());
}

TEST(BinnedHeap, AnEmptyBinFoundInTheSearchLosesItsMapBit) {
  BinnedHeap heap(true, false);
  heap.Init(kHeap);
  void* a = heap.Alloc(520);  // a 528-byte chunk: bin 64
  void* guard = heap.Alloc(8);
  heap.Free(a);
  void* small = heap.Alloc(8);  // bins the chunk, then splits it from bin 64
  ASSERT_EQ(small, a);
  EXPECT_TRUE(heap.BinMapBit(64));
  EXPECT_EQ(heap.BinChunkCount(64), 0u);
  // The 496-byte remainder is too small for this request and is binned; the
  // search then walks past bin 64, finds it empty and clears its bit.
  EXPECT_NE(heap.Alloc(496), nullptr);
  EXPECT_FALSE(heap.BinMapBit(64));
  EXPECT_EQ(heap.BinChunkCount(62), 1u);
  (void)guard;
  EXPECT_TRUE(heap.Validate());
}

TEST(BinnedHeap, ReallocGrowsInPlaceMovesAndTrims) {
  BinnedHeap heap(true, false);
  heap.Init(kHeap);
  auto* p = static_cast<char*>(heap.Alloc(40));
  std::memset(p, 'x', 40);
  EXPECT_EQ(heap.Realloc(400, p), p);  // into the top
  EXPECT_EQ(heap.ChunkSizeOf(p), 408u);

  auto* q = static_cast<char*>(heap.Alloc(100));
  void* after = heap.Alloc(200);
  void* guard = heap.Alloc(8);
  heap.Free(after);
  EXPECT_EQ(heap.Realloc(250, q), q);  // absorbs the free chunk after it
  EXPECT_TRUE(heap.Validate());

  auto* moved = static_cast<char*>(heap.Realloc(2000, p));  // blocked: must move
  ASSERT_NE(moved, p);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(moved[i], 'x');
  EXPECT_EQ(heap.Realloc(64, moved), moved);  // shrinking trims the tail
  EXPECT_EQ(heap.ChunkSizeOf(moved), 72u);

  EXPECT_EQ(heap.Realloc(size_t(1) << 20, moved), nullptr);  // cannot grow: left intact
  for (int i = 0; i < 40; ++i) ASSERT_EQ(moved[i], 'x');
  EXPECT_EQ(heap.Realloc(0, moved), nullptr);
  void* fresh = heap.Realloc(16, nullptr);
  EXPECT_NE(fresh, nullptr);
  (void)guard;
  EXPECT_TRUE(heap.Validate());
}

TEST(BinnedHeap, AlignedAllocationsAreAlignedAndGiveBackTheirSlack) {
  BinnedHeap heap(true, false);
  heap.Init(kHeap);
  heap.Alloc(8);  // knock the top off any natural alignment
  for (size_t alignment : {2u, 8u, 16u, 24u, 64u, 256u, 4096u}) {
    auto* p = static_cast<char*>(heap.AllocAligned(alignment, 100));
    ASSERT_NE(p, nullptr);
    size_t effective = alignment <= 8 ? 8 : std::bit_ceil(alignment);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % effective, 0u) << "alignment " << alignment;
    std::memset(p, 1, 100);
    EXPECT_LE(heap.ChunkSizeOf(p), BinnedHeap::NormalizeRequest(100) + BinnedHeap::kMinChunk);
    EXPECT_TRUE(heap.Validate());
  }
}

TEST(BinnedHeap, InitAgainDiscardsEverything) {
  std::vector<unsigned char> buffer(8192 + 3);
  BinnedHeap heap(false, false);
  heap.Init(buffer.size() - 3, buffer.data() + 3);  // a caller's unaligned buffer
  EXPECT_EQ(heap.BlockSize() % 8, 0u);
  while (heap.Alloc(100)) {
  }
  const size_t full = heap.InUseBytes();
  EXPECT_GT(full, heap.BlockSize() - 200);
  heap.Init(0);
  EXPECT_EQ(heap.TopSize(), heap.BlockSize());
  EXPECT_EQ(heap.InUseBytes(), 0u);
  EXPECT_EQ(heap.PeakInUseBytes(), full);  // the mark outlives the wipe
  EXPECT_NE(heap.Alloc(4000), nullptr);
  heap.ResetPeak();
  EXPECT_EQ(heap.PeakInUseBytes(), heap.InUseBytes());
}

// Random traffic against a model: chunks keep their bytes, the tags agree
// with the bins, and everything goes back to one top chunk.
TEST(BinnedHeap, RandomTrafficKeepsTheHeapConsistent) {
  BinnedHeap heap(true, false);
  heap.Init(1 << 20);
  std::mt19937 rng(5);
  struct Live { char* p; size_t n; char tag; };
  std::vector<Live> live;
  for (int step = 0; step < 30000; ++step) {
    unsigned op = rng() % 10;
    if (live.empty() || op < 5) {
      size_t n = (rng() % 4 == 0) ? rng() % 5000 : rng() % 300;
      auto* p = static_cast<char*>(op == 0 ? heap.AllocAligned(64, n) : heap.Alloc(n));
      if (!p) continue;
      char tag = char(step);
      std::memset(p, tag, n);
      live.push_back({p, n, tag});
    } else if (op < 8) {
      size_t i = rng() % live.size();
      for (size_t k = 0; k < live[i].n; ++k) ASSERT_EQ(live[i].p[k], live[i].tag);
      heap.Free(live[i].p);
      live[i] = live.back();
      live.pop_back();
    } else {
      size_t i = rng() % live.size();
      size_t n = rng() % 2000;
      auto* p = static_cast<char*>(heap.Realloc(n, live[i].p));
      if (n == 0) {  // freed
        ASSERT_EQ(p, nullptr);
        live[i] = live.back();
        live.pop_back();
        continue;
      }
      if (!p) continue;
      for (size_t k = 0; k < std::min(n, live[i].n); ++k) ASSERT_EQ(p[k], live[i].tag);
      std::memset(p, live[i].tag, n);
      live[i].p = p;
      live[i].n = n;
    }
    if (step % 1000 == 0) {
      ASSERT_TRUE(heap.Validate()) << "step " << step;
      // The use count is the sum of the live chunks, through moves and trims.
      size_t used = 0;
      for (Live l : live) used += heap.ChunkSizeOf(l.p);
      ASSERT_EQ(heap.InUseBytes(), used) << "step " << step;
      ASSERT_GE(heap.PeakInUseBytes(), used);
    }
  }
  for (Live l : live) heap.Free(l.p);
  EXPECT_TRUE(heap.Validate());
  EXPECT_EQ(heap.InUseBytes(), 0u);
  // Everything freed merges back into the top chunk.
  EXPECT_EQ(heap.TopSize(), size_t(1) << 20);
}

TEST(BinnedHeap, LockedCallsAreSafeBetweenThreads) {
  BinnedHeap heap(true, true);
  heap.Init(1 << 20);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&heap, t] {
      std::mt19937 rng(t);
      std::vector<void*> mine;
      for (int i = 0; i < 5000; ++i) {
        if (mine.empty() || rng() % 2) {
          if (void* p = heap.AllocLocked(rng() % 400)) mine.push_back(p);
        } else {
          heap.FreeLocked(mine.back());
          mine.pop_back();
        }
      }
      for (void* p : mine) heap.FreeLocked(p);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(heap.Validate());
  heap.FreeLocked(nullptr);
}

}  // namespace
}  // namespace vv
