/*
 * Checks a growable array of pointers that hands back the very addresses put in, so items are
 * compared by address and not by the integers they point to.
 */
#include "core/PtrArray.h"

#include <gtest/gtest.h>

#include <vector>

namespace vv {
namespace {

// The first push gives room for 4; after that a full array adds half its capacity, rounded down: 9
// + 4 = 13, 13 + 6 = 19, 19 + 9 = 28.
TEST(PtrArray, GrowsToFourThenByHalf) {
  PtrArray<int> array;
  int x = 0;
  std::vector<size_t> capacities;
  for (int i = 0; i < 20; ++i) {
    array.Push(&x);
    if (capacities.empty() || capacities.back() != array.Capacity()) capacities.push_back(array.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<size_t>{4, 6, 9, 13, 19, 28}));

  PtrArray<int> ten;
  for (int i = 0; i < 10; ++i) ten.Push(&x);
  // Ten pushes leave a capacity of 13, yet Grow gives 15: it adds half to the count, 10 + 5, where
  // half of the capacity on top would give 19.
  ten.Grow();
  EXPECT_EQ(ten.Capacity(), 15u);
  EXPECT_EQ(ten.Count(), 10u);
}

TEST(PtrArray, ReserveKeepsTheItemsAndNeverShrinks) {
  int v[3] = {0, 1, 2};
  PtrArray<int> a;
  for (int& x : v) a.Push(&x);
  a.Reserve(1024);
  EXPECT_EQ(a.Capacity(), 1024u);
  ASSERT_EQ(a.Count(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], &v[i]);
  a.Reserve(10);
  EXPECT_EQ(a.Capacity(), 1024u);
}

TEST(PtrArray, InsertRemoveAndFind) {
  int v[4] = {0, 1, 2, 3};
  PtrArray<int> a;
  a.Push(&v[0]);
  a.Push(&v[2]);
  a.Insert(1, &v[1]);
  a.Insert(3, &v[3]);
  ASSERT_EQ(a.Count(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], &v[i]);
  EXPECT_EQ(a.IndexOf(&v[2]), 2);
  EXPECT_EQ(a.RemoveAt(0), &v[0]);
  EXPECT_TRUE(a.Remove(&v[3]));
  EXPECT_FALSE(a.Remove(&v[3]));
  EXPECT_EQ(a.IndexOf(&v[0]), -1);
  EXPECT_EQ(a.Pop(), &v[2]);
  EXPECT_EQ(a.Count(), 1u);
  PtrArray<int> b(std::move(a));
  EXPECT_EQ(b[0], &v[1]);
  EXPECT_TRUE(a.Empty());
}

}  // namespace
}  // namespace vv
