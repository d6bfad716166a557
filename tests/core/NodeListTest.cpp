/*
 * Exercises a circular doubly linked list of item pointers whose header doubles as the end marker,
 * and the single node pool that the lists draw from. Nodes go back to that pool on removal, on
 * Clear and on destruction, so the pool test depends on no other list still holding nodes when it
 * counts.
 */
#include "core/NodeList.h"

#include <gtest/gtest.h>

#include <vector>

#include "FatalTrap.h"

namespace vv {
namespace {

std::vector<int> Items(NodeList<int>& list) {
  std::vector<int> out;
  for (int* p : list) out.push_back(*p);
  return out;
}

TEST(NodeList, KeepsOrderThroughInsertsAndRemovals) {
  int v[5] = {0, 1, 2, 3, 4};
  NodeList<int> list;
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.FirstNode(), list.End());  // the header is the sentinel
  list.PushBack(&v[1]);
  list.PushBack(&v[3]);
  list.PushFront(&v[0]);
  // The node stays valid while neighbours are linked in on both sides of it.
  ListNode* three = list.Find(&v[3]);
  list.InsertBefore(three, &v[2]);
  list.InsertAfter(three, &v[4]);
  EXPECT_EQ(Items(list), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(list.Count(), 5u);

  EXPECT_TRUE(list.RemoveItem(&v[2]));
  EXPECT_FALSE(list.RemoveItem(&v[2]));
  EXPECT_EQ(list.PopFront(), &v[0]);
  EXPECT_EQ(list.PopBack(), &v[4]);
  EXPECT_EQ(Items(list), (std::vector<int>{1, 3}));
  EXPECT_EQ(list.LastNode()->next, list.End());
  EXPECT_EQ(list.End()->prev, list.LastNode());

  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.PopFront(), nullptr);
}

TEST(NodeList, MovingKeepsTheCircleClosed) {
  int v[3] = {7, 8, 9};
  NodeList<int> a;
  for (int& x : v) a.PushBack(&x);
  NodeList<int> b(std::move(a));
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(a.FirstNode(), a.End());
  EXPECT_EQ(Items(b), (std::vector<int>{7, 8, 9}));
  EXPECT_EQ(b.FirstNode()->prev, b.End());
  NodeList<int> c;
  c.PushBack(&v[0]);
  c = std::move(b);
  EXPECT_EQ(Items(c), (std::vector<int>{7, 8, 9}));
  EXPECT_EQ(c.LastNode()->next, c.End());
}

TEST(NodeList, NodesComeBackToThePoolAndRunningOutIsFatal) {
  int x = 0;
  {
    NodeList<int> warm;
    warm.PushBack(&x);  // make sure the pool's one block exists
  }
  ASSERT_EQ(ListNodePool().BlockCount(), 1u);

  NodeList<int> list;
  size_t pushed = 0;
  // The bound allows one push too many. The increment runs only after PushBack returns, so the
  // fatal push is not counted and pushed stops at kListNodePoolSize. The same item may be pushed
  // repeatedly because the list stores pointers without checking for duplicates.
  EXPECT_FATAL(
      for (; pushed <= kListNodePoolSize; ++pushed) list.PushBack(&x),
      "Out of poolmememory!");
  EXPECT_EQ(pushed, kListNodePoolSize);  // every node of the one block
  EXPECT_EQ(list.Count(), kListNodePoolSize);
  list.Clear();
  EXPECT_EQ(ListNodePool().BlockCount(), 1u);
  for (size_t i = 0; i < kListNodePoolSize; ++i) list.PushBack(&x);  // all reusable
  list.Clear();
}

}  // namespace
}  // namespace vv
