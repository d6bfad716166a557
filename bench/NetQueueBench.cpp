// Records through a connection's queue as the transport uses it: 100,000
// records of mixed lengths pushed and taken out again with Next, a few
// dozen waiting at a time, all inside the queue's fixed first buffer.
// After Init no record may allocate.

#include <benchmark/benchmark.h>

#include <vector>

#include "AllocationCounter.h"
#include "core/BinnedHeap.h"
#include "net/transport/NetMessageQueue.h"

namespace {

using vv::bench::AllocationCount;
using vv::bench::kCountingAllocations;

void BM_NetQueuePushNext100k(benchmark::State& state) {
  constexpr int kRecords = 100000;
  constexpr int kWaiting = 24;
  // Payload lengths of the records a game sends most: acks, keep-alives,
  // latencies, car states, channel parts.
  constexpr unsigned char kLengths[] = {1, 0, 5, 54, 10, 120, 6, 3, 200, 1, 33, 0, 255, 8};
  std::vector<std::vector<unsigned char>> records;
  for (unsigned char length : kLengths) {
    records.emplace_back(size_t(length) + 2, length);
    records.back()[0] = 35;
    records.back()[1] = length;
  }
  vv::BinnedHeap heap(true, true);
  heap.Init(64 * 1024);
  static unsigned char firstBlock[8192];
  vv::net::NetMessageQueue queue;
  queue.Init(heap, 1024, false, firstBlock, sizeof firstBlock);

  unsigned long long allocations = 0;
  uint64_t taken = 0;
  for (auto _ : state) {
    const unsigned long long before = AllocationCount();
    for (int i = 0; i < kRecords; ++i) {
      queue.Push(records[size_t(i) % records.size()].data());
      if (i >= kWaiting) taken += queue.Next()[1];
    }
    while (const unsigned char* r = queue.Next()) taken += r[1];
    allocations += AllocationCount() - before;
  }
  benchmark::DoNotOptimize(taken);
  if (queue.BlockCount() != 1 || heap.InUseBytes() != 0) state.SkipWithError("the queue left its first buffer");
  if (kCountingAllocations) {
    state.counters["allocs"] = double(allocations);
    if (allocations) state.SkipWithError("records allocated after Init");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
  state.counters["ns/record"] =
      benchmark::Counter(double(kRecords), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NetQueuePushNext100k)->Unit(benchmark::kMillisecond);

}  // namespace
