// The network tick of a three-machine session carrying race traffic (car
// states, replication deltas, dispatcher turns delivered on the race clock)
// takes nothing from the general heap once it has warmed up: the
// connections' queues, the packet pools and the dispatcher's reused buffers
// carry it. Counted through the sanitizer runtime's allocation hooks, so
// every thread's allocations count, the receive threads' included; the
// first few after warm-up are printed with their stacks once counting is
// over. The hook only takes the return addresses: symbolizing there held
// the allocating thread (a transport thread under its lock, often) for
// seconds on a loaded machine, and its links timed out.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "RacingSessions.h"

#if defined(__SANITIZE_ADDRESS__)
#include <execinfo.h>
#include <sanitizer/common_interface_defs.h>
// The sanitizer runtime's allocation hooks (its header is not shipped with
// every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace vv {
namespace {

#if defined(__SANITIZE_ADDRESS__)
std::atomic<bool> counting{false};
std::atomic<int> counted{0};
constexpr int kMostStacks = 16;
constexpr int kFrames = 24;
const int kStacksShown =
    std::min(kMostStacks, std::getenv("VELVANE_ALLOCATION_STACKS") ? std::atoi(std::getenv("VELVANE_ALLOCATION_STACKS")) : 3);
thread_local bool inHook = false;

struct Taken {
  size_t size = 0;
  int frames = 0;
  void* pcs[kFrames] = {};
};
Taken taken[kMostStacks];

void OnAllocation(const volatile void*, size_t size) {
  if (!counting.load() || inHook) return;
  inHook = true;
  const int n = counted.fetch_add(1);
  if (n < kStacksShown) {
    taken[n].size = size;
    taken[n].frames = backtrace(taken[n].pcs, kFrames);
  }
  inHook = false;
}
void OnFree(const volatile void*) {}

void PrintTakenStacks() {
  for (int i = 0; i < std::min(counted.load(), kStacksShown); ++i) {
    std::fprintf(stderr, "allocation of %zu bytes after warm-up:\n", taken[i].size);
    for (int f = 0; f < taken[i].frames; ++f) {
      char line[512];
      __sanitizer_symbolize_pc(taken[i].pcs[f], "%p %F %L", line, sizeof line);
      std::fprintf(stderr, "    #%d %s\n", f, line);
    }
  }
}
#endif

#if defined(__SANITIZE_ADDRESS__)
struct Counted {
  uint64_t delivered = 0;
  bool inSession = false;
};

// Builds the session, runs `warm` rounds of race traffic, then counts the
// allocations of `rounds` more; held(round, counting) names the machines
// late in a round (see RacingSessions::Tick).
template <class Held>
void CountAllocations(int warm, int rounds, Held held, Counted* out) {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree) != 0;
  ASSERT_TRUE(installed);
  // The first backtrace loads the unwinder, which allocates.
  void* first[1];
  backtrace(first, 1);
  test::RacingSessions race;
  ASSERT_TRUE(race.Build());
  double seconds = 0;
  uint8_t tick = 0;
  for (int i = 0; i < warm; ++i) race.Tick(tick++, &seconds, held(i, false));
  const uint64_t deliveredBefore = race.delivered;
  counted = 0;
  counting = true;
  for (int i = 0; i < rounds; ++i) race.Tick(tick++, &seconds, held(i, true));
  counting = false;
  PrintTakenStacks();
  out->delivered = race.delivered - deliveredBefore;
  out->inSession = race.AllInSession();
}
#endif

TEST(TickAllocations, ARacingSessionTickAllocatesNothingAfterWarmUp) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "counted through the sanitizer runtime";
#else
  // Four turns of the dispatcher, and every connection's first report.
  Counted run;
  CountAllocations(150, 100, [](int, bool) { return 0u; }, &run);
  EXPECT_TRUE(run.inSession);
  // Two seconds of race: four turns of three machines' events.
  EXPECT_GT(run.delivered, 200u);
  EXPECT_EQ(counted.load(), 0) << "allocations in 300 machine ticks";
#endif
}

// A loaded machine's frames come late and carry several ticks' work at
// once: here each machine in turn misses rounds and then takes the blocks,
// acknowledgements, turns and race events of all of them in one tick.
// What a late tick holds grows with its lateness and with how long the
// acknowledgements lag, which on a loaded machine goes beyond what any
// warm-up saw: so the counted rounds are later (500 ms) than the warm-up's
// (100 ms), and must find everything made already.
TEST(TickAllocations, LateTicksCarryingSeveralTicksWorkAllocateNothingAfterWarmUp) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "counted through the sanitizer runtime";
#else
  // Each machine in turn misses `late` rounds of every 30.
  auto pattern = [](int round, int late) { return round % 30 < late ? 1u << ((round / 30) % 3) : 0u; };
  auto held = [&](int round, bool counting) {
    if (counting) return pattern(round, 25);
    return round < 150 ? 0u : pattern(round - 150, 5);
  };
  Counted run;
  CountAllocations(150 + 180, 180, held, &run);
  EXPECT_TRUE(run.inSession);
  EXPECT_GT(run.delivered, 300u);
  EXPECT_EQ(counted.load(), 0) << "allocations in 540 machine ticks, 150 of them held back in six 500 ms stretches";
#endif
}

}  // namespace
}  // namespace vv
