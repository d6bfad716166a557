// The network tick of a three-machine LAN session in one process on
// 127.0.0.1, carrying a race's traffic (tests/net/RacingSessions.h):
// car-state streams, replication deltas and the dispatcher's turns, driven
// on the race clock and delivered. After warm-up no tick may allocate from
// the general heap (the receive threads included); the time is that of one
// machine's tick.

#include <benchmark/benchmark.h>

#include "AllocationCounter.h"
#include "RacingSessions.h"

namespace {

using vv::bench::AllocationCount;
using vv::bench::kCountingAllocations;

void BM_SessionTickThreeMachinesRacing(benchmark::State& state) {
  vv::test::RacingSessions race;
  if (!race.Build()) {
    state.SkipWithError("the session did not come together");
    return;
  }
  double seconds = 0;
  uint8_t tick = 0;
  // Warm-up: two seconds, four turns of the dispatcher.
  for (int i = 0; i < 100; ++i) race.Tick(tick++, &seconds);
  seconds = 0;
  const uint64_t deliveredBefore = race.delivered;
  const unsigned long long before = AllocationCount();
  int64_t ticks = 0;
  for (auto _ : state) {
    race.Tick(tick++, &seconds);
    ticks += 3;
  }
  const unsigned long long allocations = AllocationCount() - before;
  if (!race.AllInSession()) state.SkipWithError("a machine left the session");
  state.counters["us/tick"] = ticks ? seconds / double(ticks) * 1e6 : 0.0;
  state.counters["events"] = double(race.delivered - deliveredBefore);
  if (kCountingAllocations) {
    // Reported, not failed: the figure is what is left to remove.
    state.counters["allocs/tick"] = ticks ? double(allocations) / double(ticks) : 0.0;
  }
}
BENCHMARK(BM_SessionTickThreeMachinesRacing)->Unit(benchmark::kMillisecond)->Iterations(150)->UseRealTime();

}  // namespace
