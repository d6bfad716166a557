// A network race's turns on one machine of twelve: every turn each of the
// eleven others sends eight race events and its tick, this machine posts
// eight of its own, and one update delivers the turn, sorted, to the game.
// Once the reused buffers have grown no turn may allocate.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "AllocationCounter.h"
#include "core/BinnedHeap.h"
#include "core/LittleEndian.h"
#include "net/peer/PeerMessageDispatcher.h"

namespace {

using vv::bench::AllocationCount;
using vv::bench::kCountingAllocations;

struct QuietLink : vv::net::DispatcherLink {
  void SendTo(int32_t, const unsigned char* record) override { sent += record[1]; }
  bool IsConnected(int32_t) override { return true; }
  void Drop(int32_t) override {}
  void LeaveGroup(const char*) override {}
  int32_t OwnPeerId() override { return 1; }
  uint64_t sent = 0;
};

void BM_DispatcherTurnOfTwelveMachines(benchmark::State& state) {
  constexpr int kMachines = 12, kEvents = 8;
  vv::BinnedHeap heap(true, false);
  heap.Init(1 << 20);
  QuietLink link;
  vv::net::PeerMessageDispatcher d(link, heap);
  for (int32_t id = 1; id <= kMachines; ++id) d.AddPeer(id);
  d.Start();
  unsigned char event[13] = {130, 11};
  unsigned char tick[16] = {116, 14};
  int32_t now = 0;
  uint64_t delivered = 0;
  auto turn = [&] {
    for (int32_t peer = 2; peer <= kMachines; ++peer) {
      for (int i = 0; i < kEvents; ++i) {
        event[2] = uint8_t(peer + i);
        vv::StoreLE32(event + 3, uint32_t(now + 499 - 37 * i - peer));
        vv::StoreLE16(event + 7, uint16_t(6005 + i));
        d.OnRecord(event, peer);
      }
      for (int slot = 0; slot < kMachines; ++slot) tick[2 + slot] = uint8_t(now / 500 + 1);
      d.OnRecord(tick, peer);
    }
    for (int i = 0; i < kEvents; ++i) {
      vv::Message m;
      m.id = 6012;
      m.argument = i;
      m.player = now + 60 * i;
      d.Handle(m);
    }
    now += 500;
    d.Update(now);
    vv::Message out;
    while (d.NextMessage(out)) ++delivered;
  };
  for (int i = 0; i < 4; ++i) turn();
  unsigned long long allocations = 0;
  for (auto _ : state) {
    const unsigned long long before = AllocationCount();
    turn();
    allocations += AllocationCount() - before;
  }
  benchmark::DoNotOptimize(delivered);
  if (d.DeliveredTurns() != now / 500) state.SkipWithError("a turn was not delivered");
  if (kCountingAllocations) {
    state.counters["allocs"] = double(allocations);
    if (allocations) state.SkipWithError("a turn allocated");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kMachines * kEvents);
}
BENCHMARK(BM_DispatcherTurnOfTwelveMachines)->Unit(benchmark::kMicrosecond);

}  // namespace
