// The program's allocators against malloc/free on a game-like mix: many
// small objects (strings, list items, records) of 8 to 256 bytes, a few
// larger ones, freed in an order that is neither LIFO nor FIFO; and on small
// objects only (8 to 64 bytes, the strings of the HUD and menus). The
// small-block heap's runs time malloc on the same sequence alternately in
// the same run and report the ratio (above 1: the heap is faster).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/BinnedHeap.h"
#include "core/SmallBlockHeap.h"

namespace {

struct Op {
  bool alloc;
  uint32_t size;  // for an allocation
  uint32_t slot;  // which live slot it fills or frees
};

// A fixed sequence: a working set of up to 2,000 live objects.
std::vector<Op> MakeOps(bool smallOnly) {
  std::mt19937 rng(1234);
  std::vector<Op> out;
  std::vector<uint32_t> liveSlots, freeSlots;
  for (uint32_t i = 0; i < 2000; ++i) freeSlots.push_back(i);
  for (int i = 0; i < 100000; ++i) {
    bool alloc = liveSlots.empty() || (!freeSlots.empty() && rng() % 100 < 52);
    if (alloc) {
      uint32_t r = rng() % 100;
      uint32_t size = smallOnly ? 8 + rng() % 57
                      : r < 60  ? 8 + rng() % 40
                      : r < 95  ? 48 + rng() % 208
                                : 256 + rng() % 1800;
      uint32_t slot = freeSlots.back();
      freeSlots.pop_back();
      liveSlots.push_back(slot);
      out.push_back({true, size, slot});
    } else {
      size_t k = rng() % liveSlots.size();
      uint32_t slot = liveSlots[k];
      liveSlots[k] = liveSlots.back();
      liveSlots.pop_back();
      freeSlots.push_back(slot);
      out.push_back({false, 0, slot});
    }
  }
  for (uint32_t slot : liveSlots) out.push_back({false, 0, slot});
  return out;
}

const std::vector<Op>& Ops(bool smallOnly = false) {
  static const std::vector<Op> mix = MakeOps(false), small = MakeOps(true);
  return smallOnly ? small : mix;
}

// One pass of the sequence.
template <class AllocFn, class FreeFn>
void RunOnce(const std::vector<Op>& ops, std::vector<void*>& slots, std::vector<uint32_t>& sizes, AllocFn allocate,
             FreeFn release) {
  for (const Op& op : ops) {
    if (op.alloc) {
      void* p = allocate(op.size);
      *static_cast<char*>(p) = 1;
      slots[op.slot] = p;
      sizes[op.slot] = op.size;
    } else {
      release(slots[op.slot], sizes[op.slot]);
    }
  }
  benchmark::ClobberMemory();
}

template <class AllocFn, class FreeFn>
void Run(benchmark::State& state, AllocFn allocate, FreeFn release) {
  const auto& ops = Ops();
  std::vector<void*> slots(2000);
  std::vector<uint32_t> sizes(2000);
  for (auto _ : state) RunOnce(ops, slots, sizes, allocate, release);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ops.size()));
}

void BM_Malloc(benchmark::State& state) {
  Run(state, [](size_t n) { return std::malloc(n); }, [](void* p, size_t) { std::free(p); });
}
BENCHMARK(BM_Malloc);

void BM_SmallBlockHeap(benchmark::State& state) {
  vv::SmallBlockHeap heap(0x18000, 0x4000);
  Run(state, [&](size_t n) { return heap.Allocate(n); }, [&](void* p, size_t n) { heap.Free(n, p); });
}
BENCHMARK(BM_SmallBlockHeap);

void BM_BinnedHeap(benchmark::State& state) {
  vv::BinnedHeap heap(true, false);
  heap.Init(16 << 20);
  Run(state, [&](size_t n) { return heap.Alloc(n); }, [&](void* p, size_t) { heap.Free(p); });
}
BENCHMARK(BM_BinnedHeap);

void BM_BinnedHeapLocked(benchmark::State& state) {
  vv::BinnedHeap heap(true, true);
  heap.Init(16 << 20);
  Run(state, [&](size_t n) { return heap.AllocLocked(n); }, [&](void* p, size_t) { heap.FreeLocked(p); });
}
BENCHMARK(BM_BinnedHeapLocked);

// The small-block heap and malloc on the same sequence, one pass of each
// per iteration; the time shown is the heap's, the ratio is malloc's time
// over the heap's.
void BM_SmallBlockHeapVsMalloc(benchmark::State& state) {
  const bool smallOnly = state.range(0) != 0;
  state.SetLabel(smallOnly ? "small objects" : "mix");
  const auto& ops = Ops(smallOnly);
  std::vector<void*> slots(2000);
  std::vector<uint32_t> sizes(2000);
  vv::SmallBlockHeap heap(0x18000, 0x4000);
  using Clock = std::chrono::steady_clock;
  double heapSeconds = 0, mallocSeconds = 0;
  bool heapFirst = true;
  for (auto _ : state) {
    // Each side goes first every other time, so that neither always finds
    // the caches as the other left them.
    double seconds[2];
    for (int side : {heapFirst ? 0 : 1, heapFirst ? 1 : 0}) {
      auto t0 = Clock::now();
      if (side == 0) {
        RunOnce(
            ops, slots, sizes, [&](size_t n) { return heap.Allocate(n); }, [&](void* p, size_t n) { heap.Free(n, p); });
      } else {
        RunOnce(ops, slots, sizes, [](size_t n) { return std::malloc(n); }, [](void* p, size_t) { std::free(p); });
      }
      seconds[side] = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    heapFirst = !heapFirst;
    heapSeconds += seconds[0];
    mallocSeconds += seconds[1];
    state.SetIterationTime(seconds[0]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ops.size()));
  state.counters["ratio_to_malloc"] = heapSeconds > 0 ? mallocSeconds / heapSeconds : 0;
}
BENCHMARK(BM_SmallBlockHeapVsMalloc)->Arg(0)->Arg(1)->UseManualTime();

}  // namespace
