// Replicated objects as the network tick moves them: 64 stunt player
// scores with a few members and array elements changed each round, their
// deltas sent by one registry and applied by another's (the two joined in
// memory). After the set-up no body may allocate.

#include <benchmark/benchmark.h>

#include "AllocationCounter.h"
#include "game/replication/ReplicationScope.h"
#include "game/rules/ReplicatedStuntScores.h"
#include "net/replication/ReplicationLoopback.h"
#include "net/replication/ReplicationRegistry.h"

namespace {

using vv::bench::AllocationCount;
using vv::bench::kCountingAllocations;

// The object's id is ignored: peer 1 is host of everything, which is why the host below is built
// as peer 1 and the guest as peer 2.
struct HostIsPeerOne : vv::ReplicationWriterPolicy {
  bool IsHost(int32_t, uint32_t peer) const override { return peer == 1; }
};

// Members are built in declaration order and each needs the one before: the link takes the scope,
// the registry takes the link. The comma expression makes the scope current just before the
// registry's constructor runs, then passes 1. The body clears it again, so later code must choose
// a scope itself.
struct Machine {
  Machine(vv::ReplicationLoopback& loopback, uint32_t peer, const HostIsPeerOne& policy)
      : link(loopback, peer, scope), race((vv::ReplicationScope::MakeCurrent(&scope), 1), link) {
    vv::ReplicationScope::MakeCurrent(nullptr);
    race.SetWriterPolicy(&policy);
    link.Listen(race);
  }
  vv::ReplicationScope scope;
  vv::ReplicationLoopback::Machine link;
  vv::ReplicationRegistry race;
};

void BM_ReplicationDeltas64(benchmark::State& state) {
  constexpr int kObjects = 64;
  HostIsPeerOne policy;
  vv::ReplicationLoopback loopback(2 * kObjects);
  loopback.keepSent = false;
  Machine host(loopback, 1, policy), guest(loopback, 2, policy);
  vv::ReplicatedStuntPlayerScore* scores[kObjects];
  {
    vv::ReplicationScope::Use use(host.scope);
    for (auto*& q : scores) {
      q = new vv::ReplicatedStuntPlayerScore;
      host.race.Add(*q, vv::GameReplication::kNextFreeId, false);
      // Sized for the loop's indices, round % 3 and round % 33, which stay within 0..2 and 0..32.
      q->Valid.Resize(3);
      q->BoolArray.Resize(33);
    }
    // The new objects are sent and delivered before the loop, so their creation stays out of the
    // timing and the allocation count.
    host.race.SendDeltas();
  }
  loopback.Deliver();
  if (guest.race.ObjectCount() != kObjects) state.SkipWithError("the guest did not get every object");

  unsigned long long allocations = 0;
  int32_t round = 0;
  for (auto _ : state) {
    const unsigned long long before = AllocationCount();
    {
      vv::ReplicationScope::Use use(host.scope);
      for (auto* q : scores) {
        q->Distance.Set(float(round) * 0.5f);
        q->Points.Set(round);
        q->RoundEndAt.Set(round * 10);
        // Round 34 clears Valid[1], sets BoolArray[1] and gives Points 34. An element of Valid
        // comes up every third round with the opposite parity, so its value flips; BoolArray is
        // only ever set to true.
        q->Valid.Set(round % 3, (round & 1) != 0);
        q->BoolArray.Set(round % 33, true);
      }
      host.race.SendDeltas();
    }
    loopback.Deliver();
    allocations += AllocationCount() - before;
    ++round;
  }
  // The round was advanced after the last delivery, so 100 rounds must leave 99 in the guest's
  // last object.
  auto* last = static_cast<vv::ReplicatedStuntPlayerScore*>(guest.race.ObjectAt(kObjects - 1));
  if (last->Points.Get() != round - 1 || guest.race.Refused() != 0) state.SkipWithError("the guest fell behind");
  if (kCountingAllocations) {
    state.counters["allocs"] = double(allocations);
    if (allocations) state.SkipWithError("a body allocated");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
  // The inverted rate is seconds per object: a round of 6.4 us over 64 objects gives 100 ns.
  state.counters["ns/body"] =
      benchmark::Counter(double(kObjects), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReplicationDeltas64)->Unit(benchmark::kMicrosecond);

}  // namespace
