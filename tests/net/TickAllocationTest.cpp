// The network tick of a three-machine session carrying race traffic (car
// states, replication deltas, dispatcher turns delivered on the race clock)
// takes nothing from the general heap once it has warmed up: the
// connections' queues, the packet pools and the dispatcher's reused buffers
// carry it. Counted through the sanitizer runtime's allocation hooks, so
// every thread's allocations count, the receive threads' included; the
// first few after warm-up are printed with their stacks.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "RacingSessions.h"

#if defined(__SANITIZE_ADDRESS__)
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
const int kStacksShown = std::getenv("VELVANE_ALLOCATION_STACKS") ? std::atoi(std::getenv("VELVANE_ALLOCATION_STACKS")) : 3;
thread_local bool inHook = false;

void OnAllocation(const volatile void*, size_t size) {
  if (!counting.load() || inHook) return;
  inHook = true;
  if (counted.fetch_add(1) < kStacksShown) {
    std::fprintf(stderr, "allocation of %zu bytes after warm-up:\n", size);
    __sanitizer_print_stack_trace();
  }
  inHook = false;
}
void OnFree(const volatile void*) {}
#endif

TEST(TickAllocations, ARacingSessionTickAllocatesNothingAfterWarmUp) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "counted through the sanitizer runtime";
#else
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree) != 0;
  ASSERT_TRUE(installed);
  test::RacingSessions race;
  ASSERT_TRUE(race.Build());
  double seconds = 0;
  uint8_t tick = 0;
  // Four turns of the dispatcher, and every connection's first report.
  for (int i = 0; i < 150; ++i) race.Tick(tick++, &seconds);
  const uint64_t deliveredBefore = race.delivered;
  counted = 0;
  counting = true;
  for (int i = 0; i < 100; ++i) race.Tick(tick++, &seconds);
  counting = false;
  EXPECT_TRUE(race.AllInSession());
  // Two seconds of race: four turns of three machines' events.
  EXPECT_GT(race.delivered - deliveredBefore, 200u);
  EXPECT_EQ(counted.load(), 0) << "allocations in 300 machine ticks";
#endif
}

}  // namespace
}  // namespace vv
