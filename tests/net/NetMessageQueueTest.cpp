#include "net/transport/NetMessageQueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "core/BinnedHeap.h"

namespace vv::net {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes Record(uint8_t type, uint8_t length, uint8_t fill) {
  Bytes r(size_t(length) + 2, fill);
  r[0] = type;
  r[1] = length;
  return r;
}

Bytes Copy(const unsigned char* record) { return Bytes(record, record + record[1] + 2); }

struct QueueTest : ::testing::Test {
  QueueTest() : heap(true, true) { heap.Init(4 << 20); }
  std::vector<Bytes> Drain() {
    std::vector<Bytes> out;
    while (const unsigned char* r = queue.Next()) out.push_back(Copy(r));
    return out;
  }
  BinnedHeap heap;
  unsigned char buffer[2048];
  NetMessageQueue queue;
};

TEST_F(QueueTest, LongestRecordTakesItsFullSize) {
  ASSERT_TRUE(queue.Init(heap, 0, false, buffer, sizeof buffer));
  const Bytes longest = Record(35, 255, 7);
  unsigned char* a = queue.Push(longest.data());
  unsigned char* b = queue.Push(Record(18, 0, 0).data());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b - a, 257);
  EXPECT_EQ(Copy(queue.Next()), longest);
  EXPECT_EQ(queue.Next()[0], 18);
  EXPECT_EQ(queue.Next(), nullptr);
  EXPECT_EQ(queue.Next(), nullptr);
  EXPECT_TRUE(queue.IsEmpty());
  // A Push into the emptied queue is what Next hands out next.
  queue.Push(Record(14, 5, 1).data());
  EXPECT_EQ(queue.Next()[0], 14);
}

TEST_F(QueueTest, FullOverwriteQueueDropsOnlyWhatTheNewRecordNeeds) {
  ASSERT_TRUE(queue.Init(heap, 0, true, buffer, sizeof buffer));
  // Records of 10 bytes, 204 of them, leave 8 bytes: too few for one more.
  for (int i = 0; i < 204; ++i) ASSERT_NE(queue.Push(Record(46, 8, uint8_t(i)).data()), nullptr);
  EXPECT_EQ(queue.DroppedRecords(), 0u);
  // A record of 257 bytes and a free header behind them need 259: the oldest 26
  // records (260 bytes) make room, 25 would not.
  ASSERT_NE(queue.Push(Record(35, 255, 0xEE).data()), nullptr);
  EXPECT_EQ(queue.DroppedRecords(), 26u);
  const std::vector<Bytes> left = Drain();
  ASSERT_EQ(left.size(), 204u - 26u + 1u);
  EXPECT_EQ(left.front()[2], 26);
  EXPECT_EQ(left.back(), Record(35, 255, 0xEE));
  // A record bigger than the whole queue is refused, even by dropping all.
  NetMessageQueue tiny;
  unsigned char small[64];
  ASSERT_TRUE(tiny.Init(heap, 0, true, small, sizeof small));
  tiny.Push(Record(18, 0, 0).data());
  EXPECT_EQ(tiny.Push(Record(35, 100, 0).data()), nullptr);
  EXPECT_TRUE(tiny.IsEmpty());
}

TEST_F(QueueTest, FullQueueWithoutGrowthRefusesAndKeepsItsRecords) {
  ASSERT_TRUE(queue.Init(heap, 0, false, buffer, sizeof buffer));
  std::vector<Bytes> pushed;
  for (int i = 0;; ++i) {
    const Bytes r = Record(46, uint8_t(20 + i % 50), uint8_t(i));
    if (!queue.Push(r.data())) break;
    pushed.push_back(r);
  }
  EXPECT_GT(pushed.size(), 40u);
  EXPECT_TRUE(Drain() == pushed);
  EXPECT_EQ(heap.InUseBytes(), 0u);
}

TEST_F(QueueTest, GrowingQueueTakesEveryRecordAndResetGivesTheBlocksBack) {
  ASSERT_TRUE(queue.Init(heap, 1024, false, buffer, sizeof buffer));
  std::vector<Bytes> pushed;
  for (int i = 0; i < 600; ++i) {
    pushed.push_back(Record(46, uint8_t(i * 37 % 256), uint8_t(i)));
    ASSERT_NE(queue.Push(pushed.back().data()), nullptr) << i;
  }
  EXPECT_GT(queue.BlockCount(), 50u);
  EXPECT_TRUE(Drain() == pushed);
  queue.Reset();
  EXPECT_EQ(queue.BlockCount(), 1u);
  EXPECT_EQ(heap.InUseBytes(), 0u);
  // Bookkeeping types are the queue's own and never stored.
  EXPECT_EQ(queue.Push(Record(0x83, 4, 0).data()), nullptr);
  EXPECT_EQ(queue.Push(Record(0x86, 0, 0).data()), nullptr);
}

// A sender queueing faster than its link drains: three records in for each
// one out, 200-byte records as a game's reliable traffic may be. The queue
// takes about the heap its records need, not a multiple of it (it took
// nearly five times as much, and a backlog of 160 KB closed every
// connection of a 283 KB network heap).
TEST_F(QueueTest, ALastingBacklogTakesAboutTheHeapItsRecordsNeed) {
  ASSERT_TRUE(queue.Init(heap, 1024, false, buffer, sizeof buffer));
  std::deque<Bytes> model;
  for (int i = 0; i < 900; ++i) {
    model.push_back(Record(11, 200, uint8_t(i)));
    ASSERT_NE(queue.Push(model.back().data()), nullptr) << i;
    if (i % 3 == 2) {
      ASSERT_EQ(Copy(queue.Front()), model.front());
      queue.PopFront();
      model.pop_front();
    }
  }
  const size_t recordBytes = model.size() * 202;
  EXPECT_LT(heap.InUseBytes(), recordBytes * 3 / 2) << model.size() << " records in " << queue.BlockCount() << " blocks";
  EXPECT_TRUE(Drain() == std::vector<Bytes>(model.begin(), model.end()));
}

// Pushes, Next and PopFront in a random mix against a plain queue: records
// come out first in, first out, and are lost only to the overwrite rule.
TEST_F(QueueTest, MixedUseMatchesAPlainQueue) {
  struct Setup {
    size_t grow;
    bool overwrite;
    size_t first;
  };
  for (const Setup& setup : {Setup{0, true, 600}, Setup{0, false, 700}, Setup{300, false, 300},
                             Setup{1024, false, 2048}, Setup{260, true, 512}}) {
    NetMessageQueue q;
    std::vector<unsigned char> first(setup.first);
    ASSERT_TRUE(q.Init(heap, setup.grow, setup.overwrite, first.data(), first.size()));
    std::deque<Bytes> model;
    bool taken = false;
    std::mt19937 random(7);
    uint64_t dropped = 0;
    for (int step = 0; step < 20000; ++step) {
      const uint32_t what = random() % 10;
      if (what < 5) {
        const Bytes r = Record(uint8_t(1 + random() % 120), uint8_t(random() % 256), uint8_t(step));
        const bool stored = q.Push(r.data()) != nullptr;
        for (; dropped < q.DroppedRecords(); ++dropped) {
          model.pop_front();
          taken = false;
        }
        if (stored) model.push_back(r);
        if (setup.grow >= size_t(r[1]) + 4) {
          ASSERT_TRUE(stored) << setup.grow << " " << step << " blocks " << q.BlockCount() << " heap " << heap.InUseBytes() << " model " << model.size();
        }
      } else if (what < 9) {
        if (taken) model.pop_front();
        const unsigned char* r = q.Next();
        taken = r != nullptr;
        ASSERT_EQ(r == nullptr, model.empty()) << step;
        if (r) {
          ASSERT_TRUE(Copy(r) == model.front()) << step;
        }
      } else {
        q.PopFront();
        if (!model.empty()) model.pop_front();
        taken = false;
      }
      ASSERT_EQ(q.IsEmpty(), model.empty() || (taken && model.size() == 0));
    }
    q.Free();
    EXPECT_EQ(heap.InUseBytes(), 0u);
  }
}

}  // namespace
}  // namespace vv::net
