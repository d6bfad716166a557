/*
 * Tests a pool that hands out fixed-size items from malloc'ed blocks: how it grows in each mode,
 * the order in which items come out, and the upkeep of the block list. Blocks are linked newest
 * first in normal growth, while GrowSorted orders them by address, so BlockAt indexes mean
 * different things after each.
 */
#include "core/ObjectPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "FatalTrap.h"

namespace vv {
namespace {

std::vector<size_t> BlockItemCounts(const ObjectPool& pool) {
  std::vector<size_t> counts;
  for (size_t i = 0; i < pool.BlockCount(); ++i) {
    size_t items = 0;
    // Each count goes in at the front, which turns the newest-first list into order of creation,
    // e.g. 16, 8, 4 into 4, 8, 16.
    pool.BlockAt(i, &items);
    counts.insert(counts.begin(), items);  // the list is newest first
  }
  return counts;
}

void Drain(ObjectPool& pool, size_t count) {
  for (size_t i = 0; i < count; ++i) ASSERT_NE(pool.Alloc(), nullptr);
}

TEST(ObjectPool, GrowModesShapeTheBlocks) {
  ObjectPool fixed(24, 4, ObjectPool::kFixedBlocks);
  Drain(fixed, 12);
  EXPECT_EQ(BlockItemCounts(fixed), (std::vector<size_t>{4, 4, 4}));

  ObjectPool doubling(24, 4, ObjectPool::kDoublingBlocks);
  // 28 items fill the blocks of 4, 8 and 16 exactly, so one more would add a fourth block.
  Drain(doubling, 4 + 8 + 16);
  EXPECT_EQ(BlockItemCounts(doubling), (std::vector<size_t>{4, 8, 16}));

  ObjectPool orNull(24, 4, ObjectPool::kOneBlockOrNull);
  Drain(orNull, 4);
  EXPECT_EQ(orNull.Alloc(), nullptr);
  EXPECT_EQ(orNull.BlockCount(), 1u);

  ObjectPool fatal(24, 4, ObjectPool::kOneBlockFatal);
  Drain(fatal, 4);
  EXPECT_FATAL(fatal.Alloc(), "Out of poolmememory!");
}

TEST(ObjectPool, ItemsOfANewBlockComeInAddressOrderAndAreReused) {
  ObjectPool pool(12, 8, ObjectPool::kFixedBlocks);
  EXPECT_EQ(pool.ItemSize(), 16u);  // word aligned, room for the link
  char* first = static_cast<char*>(pool.Alloc());
  for (size_t i = 1; i < 8; ++i) EXPECT_EQ(pool.Alloc(), first + i * 16);
  // With the 8 items handed out, the free list is empty; the third item, at 2 * 16 = 32 bytes, is
  // the sole candidate for the next Alloc.
  pool.Free(first + 32);
  EXPECT_EQ(pool.Alloc(), first + 32);
}

TEST(ObjectPool, GrowSortedKeepsBlocksInAddressOrder) {
  ObjectPool pool(16, 2, ObjectPool::kFixedBlocks);
  std::vector<void*> keep;  // interleave other allocations to scatter blocks
  for (int i = 0; i < 12; ++i) {
    pool.GrowSorted();
    keep.push_back(std::malloc(size_t(40 + i * 13)));
  }
  ASSERT_EQ(pool.BlockCount(), 12u);
  for (size_t i = 1; i < 12; ++i)
    EXPECT_LT(reinterpret_cast<uintptr_t>(pool.BlockAt(i - 1)), reinterpret_cast<uintptr_t>(pool.BlockAt(i)));
  for (void* p : keep) std::free(p);
}

TEST(ObjectPool, UnlinkRebuildAndFreeAll) {
  ObjectPool pool(16, 4, ObjectPool::kFixedBlocks);
  Drain(pool, 12);
  void* middle = pool.BlockAt(1);
  void* newest = pool.BlockAt(0);
  void* oldest = pool.BlockAt(2);
  EXPECT_TRUE(pool.UnlinkBlock(middle));
  EXPECT_FALSE(pool.UnlinkBlock(middle));
  std::free(middle);  // the caller owns an unlinked block
  ASSERT_EQ(pool.BlockCount(), 2u);
  EXPECT_EQ(pool.BlockAt(0), newest);
  EXPECT_EQ(pool.BlockAt(1), oldest);

  // Every item free again, block by block in list order, each in address order.
  void* head = pool.RebuildFreeList();
  // The 12 items from Drain were not given back, yet the rebuild counts everything in the two
  // remaining blocks as free. Pointers handed out earlier must not be used after it, since Alloc
  // returns the same addresses again.
  EXPECT_EQ(head, newest);
  std::vector<char*> order;
  for (int i = 0; i < 8; ++i) order.push_back(static_cast<char*>(pool.Alloc()));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(order[i], static_cast<char*>(newest) + i * 16);
    EXPECT_EQ(order[4 + i], static_cast<char*>(oldest) + i * 16);
  }
  EXPECT_EQ(pool.BlockCount(), 2u);
  pool.Alloc();  // the ninth item needs a new block
  EXPECT_EQ(pool.BlockCount(), 3u);

  pool.FreeAll();
  EXPECT_EQ(pool.BlockCount(), 0u);
  EXPECT_NE(pool.Alloc(), nullptr);
  EXPECT_EQ(pool.BlockCount(), 1u);
}

}  // namespace
}  // namespace vv
