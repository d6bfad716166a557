/*
 * Drives the heap with fixed cases and with seeded random traffic, checking where blocks land, how
 * big they are and that freed neighbours merge again. Callers hand the requested size back to
 * Free, while a byte just past the request holds how much more the block really took. Allocate
 * leaves that byte to the heap, but after Alloc the test must write it before freeing. The
 * comparison test feeds one request sequence to the heap and to a list-based model, each over its
 * own ArenaSource, and compares offsets, since the addresses themselves differ.
 */
#include "core/SmallBlockHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "SmallBlockHeapModel.h"
#include "core/Poison.h"
#include "core/String.h"

namespace vv {
namespace {

constexpr size_t kChunk = 4096;
// A chunk with nothing allocated is one free block of this size, so the tests below compare
// against it to prove that nothing was lost.
constexpr size_t kUsable = kChunk - SmallBlockHeap::kChunkHeader;

TEST(SmallBlockHeap, RoundsRequestsToWordsWithRoomForTheSlackByte) {
  struct Case { size_t n, b; };
  // The table pins the edges: nothing is smaller than 24, and 22 still fits in 24 while 23 already
  // moves to 32.
  for (Case c : std::vector<Case>{{0, 24}, {7, 24}, {15, 24}, {22, 24}, {23, 32}, {30, 32}, {31, 40}, {100, 104}}) {
    EXPECT_EQ(SmallBlockHeap::RoundRequest(c.n), c.b) << "request " << c.n;
    EXPECT_GE(c.b, c.n + 1);
  }
}

TEST(SmallBlockHeap, FirstFitTakesTheLowestHoleThatFits) {
  SmallBlockHeap heap(kChunk, 0);
  void* a = heap.Allocate(64);
  void* b = heap.Allocate(64);
  void* c = heap.Allocate(64);
  void* d = heap.Allocate(64);
  heap.Free(64, a);
  heap.Free(64, c);
  EXPECT_EQ(heap.Allocate(40), a);  // both holes fit: the lower one wins
  // The first hole had 72 bytes and the 40-byte request took 48 of them, so the 24 left over are
  // exactly what a request of 8 needs.
  EXPECT_EQ(heap.Allocate(8), static_cast<char*>(a) + SmallBlockHeap::RoundRequest(40));
  (void)b;
  (void)d;
}

TEST(SmallBlockHeap, TakesAWholeBlockWhenTheRestWouldBeTooSmallAndGetsItBack) {
  SmallBlockHeap heap(kChunk, 0);
  void* a = heap.Allocate(64);          // 72 bytes
  void* guard = heap.Allocate(8);
  heap.Free(64, a);                     // a 72-byte hole before the guard
  size_t taken = 0;
  auto* block = static_cast<unsigned char*>(heap.Alloc(50, &taken));  // asks for 56
  ASSERT_EQ(block, a);
  EXPECT_EQ(taken, 72u);                // 16 left would be below a free header
  // Free is told only 50, so the slack byte must supply the other 22 for all 72 bytes to return to
  // the heap.
  block[50] = static_cast<unsigned char>(taken - 50);
  size_t before = heap.FreeBytes();
  heap.Free(50, block);
  EXPECT_EQ(heap.FreeBytes(), before + 72);
  heap.Free(8, guard);
  // The guard's block joins the hole before it and the free space after it, leaving a single
  // block.
  EXPECT_EQ(heap.FreeBlockCount(), 1u);
  EXPECT_EQ(heap.FreeBytes(), kUsable);
}

TEST(SmallBlockHeap, FreeingInAnyOrderMergesBackToOneBlock) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    SmallBlockHeap heap(kChunk, 0);
    std::vector<std::pair<size_t, void*>> blocks;
    // Sizes run 0, 3, 24, 49, 41 and so on, all below 61; the loop ends because a growth of 0
    // makes the full heap return null.
    for (size_t n = 0;; n = (n * 7 + 3) % 61) {
      void* p = heap.Allocate(n);
      if (!p) break;
      blocks.emplace_back(n, p);
    }
    ASSERT_GT(blocks.size(), 40u);
    std::shuffle(blocks.begin(), blocks.end(), rng);
    for (auto [n, p] : blocks) heap.Free(n, p);
    EXPECT_EQ(heap.FreeBlockCount(), 1u);
    EXPECT_EQ(heap.FreeBytes(), kUsable);
  }
}

TEST(SmallBlockHeap, AHeapThatCannotGrowReturnsNullWhenFull) {
  SmallBlockHeap heap(0x8000, 0);
  size_t count = 0;
  while (heap.Allocate(100)) ++count;
  // Blocks of one size pack without gaps, so only a tail too short for another 104 bytes stays
  // unused and the integer division is exact.
  EXPECT_EQ(count, (0x8000 - SmallBlockHeap::kChunkHeader) / SmallBlockHeap::RoundRequest(100));
  EXPECT_EQ(heap.ChunkCount(), 1u);
  EXPECT_EQ(heap.Allocate(0x10000), nullptr);
}

TEST(SmallBlockHeap, GrowsByChunksAndFitsRequestsLargerThanAChunk) {
  SmallBlockHeap heap(0, 1024);
  EXPECT_EQ(heap.ChunkCount(), 0u);
  void* a = heap.Allocate(100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(heap.ChunkCount(), 1u);
  // The new chunk must be sized by the request, as 1024 bytes could not hold it; filling all 5000
  // bytes shows the room is real.
  void* big = heap.Allocate(5000);  // more than the growth size
  ASSERT_NE(big, nullptr);
  std::memset(big, 0xAB, 5000);
  EXPECT_EQ(heap.ChunkCount(), 2u);
  heap.Free(5000, big);
  heap.Free(100, a);
}

// Random traffic against a model: blocks never overlap, keep their bytes,
// and everything merges back at the end.
TEST(SmallBlockHeap, RandomTrafficKeepsBlocksApartAndIntact) {
  // Requests stay below 200 bytes, so every added chunk has the plain growth size, which the byte
  // total at the end relies on.
  SmallBlockHeap heap(8192, 2048);
  std::mt19937 rng(11);
  struct Live { size_t n; unsigned char* p; unsigned char tag; };
  std::vector<Live> live;
  for (int step = 0; step < 20000; ++step) {
    // Two steps in three allocate, so the live set keeps growing and forces new chunks.
    if (live.empty() || rng() % 3 != 0) {
      size_t n = rng() % 200;
      auto* p = static_cast<unsigned char*>(heap.Allocate(n));
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % SmallBlockHeap::kWord, 0u);
      unsigned char tag = static_cast<unsigned char>(step);
      std::memset(p, tag, n);
      live.push_back({n, p, tag});
    } else {
      size_t i = rng() % live.size();
      Live l = live[i];
      for (size_t k = 0; k < l.n; ++k) ASSERT_EQ(l.p[k], l.tag);
      heap.Free(l.n, l.p);
      // The last entry fills the gap, which is cheap and harmless because the order of live blocks
      // does not matter.
      live[i] = live.back();
      live.pop_back();
    }
  }
  for (Live l : live) heap.Free(l.n, l.p);
  // Every chunk's area is free again, adjacent chunks merged.
  size_t chunks = heap.ChunkCount();
  EXPECT_LE(heap.FreeBlockCount(), chunks);
  EXPECT_EQ(heap.FreeBytes(), (8192 - SmallBlockHeap::kChunkHeader) +
                                  (chunks - 1) * (2048 - SmallBlockHeap::kChunkHeader));
}

// Chunks laid out in one arena of the test's own, so that two heaps fed the
// same requests can be compared by offsets from their arenas. Some chunks
// follow the one before with no gap (its header still parts their blocks).
class ArenaSource : public SmallBlockHeap::ChunkSource {
 public:
  explicit ArenaSource(size_t bytes) : arena_(bytes) {}
  // The heap can leave freed ranges poisoned, and the vector's storage must be usable again before
  // it goes back to the general allocator.
  ~ArenaSource() override { UnpoisonMemory(arena_.data(), arena_.size()); }
  void* AllocateChunk(size_t size) override {
    // Chunks 3, 6, 9 and so on touch the one before; the others start 64 bytes later. A refused
    // call still advances the count, so both arenas stay in step only while they get the same
    // calls.
    size_t at = used_ + (++count_ % 3 == 0 ? 0 : 64);
    if (at + size > arena_.size()) return nullptr;
    used_ = at + size;
    return arena_.data() + at;
  }
  void ReleaseChunk(void*) override {}
  size_t Offset(const void* p) const {
    // Null maps to a value no real offset can have, so two refusals compare equal and a refusal on
    // one side alone does not.
    return p ? size_t(static_cast<const unsigned char*>(p) - arena_.data()) : SIZE_MAX;
  }

 private:
  std::vector<unsigned char> arena_;
  size_t used_ = 0;
  size_t count_ = 0;
};

// The indexed heap places every block where the list heap it replaced does:
// the same request sequence gives the same offsets and the same free list.
TEST(SmallBlockHeap, PlacesEveryBlockAsTheAddressOrderedListDoes) {
  struct Setup { size_t first, growth, arena; };
  // The setups cover a large first chunk that can grow, a heap starting with no chunk, and one
  // that cannot grow and so has to refuse requests.
  for (Setup setup : {Setup{100000, 4096, 8 << 20}, Setup{0, 1024, 8 << 20}, Setup{60000, 0, 1 << 20}}) {
    SCOPED_TRACE(testing::Message() << "first chunk " << setup.first << ", growth " << setup.growth);
    // Declared before the heap and the model so that the arenas outlive both.
    ArenaSource heapArena(setup.arena), modelArena(setup.arena);
    SmallBlockHeap heap(setup.first, setup.growth, &heapArena);
    SmallBlockHeapModel model(setup.first, setup.growth, modelArena);
    std::mt19937 rng(2024);
    struct Live { size_t n; unsigned char* p; void* m; unsigned char tag; };
    std::vector<Live> live;
    for (int step = 0; step < 100000; ++step) {
      // Phases of growth and of shrinking, so the heap fills, fragments and
      // drains again.
      bool growing = (step / 5000) % 2 == 0;
      if (live.empty() || rng() % 100 < (growing ? 60u : 40u)) {
        uint32_t r = rng() % 100;
        // About 70% of requests are below 48 bytes, 27% run from 48 to 447, and 3% from 2000 to
        // 7999, which can exceed the growth size.
        size_t n = r < 70 ? rng() % 48 : r < 97 ? 48 + rng() % 400 : 2000 + rng() % 6000;
        size_t taken = 0, modelTaken = 0;
        auto* p = static_cast<unsigned char*>(heap.Alloc(n, &taken));
        void* m = model.Alloc(n, &modelTaken);
        ASSERT_EQ(heapArena.Offset(p), modelArena.Offset(m)) << "step " << step << " request " << n;
        // The offsets matched, so the model refused too and there is nothing to record on either
        // side.
        if (!p) continue;
        ASSERT_EQ(taken, modelTaken) << "step " << step;
        // Both blocks need their slack byte before Free; the fill below covers bytes 0 to n - 1
        // and leaves it intact.
        p[n] = static_cast<unsigned char>(taken - n);
        static_cast<unsigned char*>(m)[n] = static_cast<unsigned char>(modelTaken - n);
        unsigned char tag = static_cast<unsigned char>(step);
        std::memset(p, tag, n);
        live.push_back({n, p, m, tag});
      } else {
        size_t i = rng() % live.size();
        Live l = live[i];
        for (size_t k = 0; k < l.n; ++k) ASSERT_EQ(l.p[k], l.tag) << "step " << step;
        heap.Free(l.n, l.p);
        model.Free(l.n, l.m);
        live[i] = live.back();
        live.pop_back();
      }
      // 997 does not divide the phase length of 5000, so the checks fall at varying points of
      // growth and shrinking.
      if (step % 997 == 0) {
        ASSERT_EQ(heap.FreeBlockCount(), model.FreeBlockCount()) << "step " << step;
        ASSERT_EQ(heap.FreeBytes(), model.FreeBytes()) << "step " << step;
        ASSERT_EQ(heap.LargestFreeBlock(), model.LargestFreeBlock()) << "step " << step;
        ASSERT_EQ(heap.ChunkCount(), model.ChunkCount()) << "step " << step;
      }
    }
    for (Live l : live) {
      heap.Free(l.n, l.p);
      model.Free(l.n, l.m);
    }
    EXPECT_EQ(heap.FreeBlockCount(), model.FreeBlockCount());
    EXPECT_EQ(heap.FreeBytes(), model.FreeBytes());
  }
}

TEST(SmallBlockHeap, StringsLiveInTheProgramWideHeap) {
  String s = "velvane";
  for (int i = 0; i < 100; ++i) s += "-part";
  EXPECT_EQ(s.size(), 7u + 500u);
  EXPECT_EQ(s.substr(0, 12), "velvane-part");
  WString w = u"r\u00e4ce";
  // The source is the string's own buffer, so its text must survive any move to a larger block
  // during the append.
  w += w;
  EXPECT_EQ(w, u"r\u00e4cer\u00e4ce");
  EXPECT_GE(GetSmallBlockHeap().ChunkCount(), 1u);
}

}  // namespace
}  // namespace vv

#include "core/Poison.h"

namespace vv {
namespace {

#ifdef VV_HAS_ASAN
// The pointer is volatile so that the write to freed memory is not optimised away. Byte 40 lies
// inside the freed 72-byte block, beyond its first 24 bytes.
TEST(SmallBlockHeapDeathTest, SanitizerBuildsCatchAUseAfterFree) {
  // This style runs the test binary afresh for the dying statement instead of continuing in a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SmallBlockHeap heap(4096, 0);
        auto* p = static_cast<volatile char*>(heap.Allocate(64));
        heap.Free(64, const_cast<char*>(p));
        p[40] = 1;
      },
      "use-after-poison");
}
#endif

}  // namespace
}  // namespace vv
