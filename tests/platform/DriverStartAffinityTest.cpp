#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/DriverStartAffinity.h"

namespace vv::platform {
namespace {

cpu_set_t Allowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  pthread_getaffinity_np(pthread_self(), sizeof set, &set);
  return set;
}

// Whether this thread may run on exactly the processors of `set`.
bool AllowedIs(const cpu_set_t& set) {
  cpu_set_t now = Allowed();
  return CPU_EQUAL(&set, &now);
}

// The first `count` processors this thread may run on.
cpu_set_t FirstOf(const cpu_set_t& allowed, int count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &set), --count;
  return set;
}

// The driver's probe binds its own thread to one processor after another:
// while the driver starts that is refused and the thread keeps every
// processor it had. Wider sets, other threads and other times go through.
TEST(DriverStartAffinity, RefusesOnlyBindingTheStartingThreadToOneProcessor) {
  const cpu_set_t allowed = Allowed();
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "needs two processors";
  const cpu_set_t one = FirstOf(allowed, 1), two = FirstOf(allowed, 2);
  const int refusedBefore = DriverStartAffinity::Refused();
  {
    DriverStartAffinity driverStart;
    EXPECT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), EINVAL);
    EXPECT_TRUE(AllowedIs(allowed)) << "the refused binding changed the thread's processors";
    EXPECT_EQ(DriverStartAffinity::Refused(), refusedBefore + 1);

    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof two, &two), 0);
    EXPECT_TRUE(AllowedIs(two));
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed), 0);

    // Another thread binds itself as it asks.
    std::vector<int> results;
    std::thread other([&] {
      results.push_back(pthread_setaffinity_np(pthread_self(), sizeof one, &one));
      results.push_back(AllowedIs(one) ? 1 : 0);
    });
    other.join();
    EXPECT_EQ(results, (std::vector<int>{0, 1}));
  }
  // Once the driver has started, the thread binds as it asks.
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
  EXPECT_TRUE(AllowedIs(one));
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed), 0);
  EXPECT_EQ(DriverStartAffinity::Refused(), refusedBefore + 1);
}

}  // namespace
}  // namespace vv::platform
