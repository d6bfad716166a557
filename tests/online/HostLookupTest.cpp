#include "platform/matchmaking/HostLookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/Sockets.h"

namespace vv::platform {
namespace {

int64_t PollUntilDone(HostLookup& lookups, int handle) {
  for (int i = 0; i < 500; ++i) {
    const int64_t r = lookups.Poll(handle);
    if (r != 0) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

TEST(HostLookup, AnswersOnceFromTheInjectedResolver) {
  HostLookup lookups([](const std::string& name, uint32_t* address) {
    *address = name == "lobby.test" ? HostToNet32(0x7f000002u) : 0;
    return name == "lobby.test";
  });
  const int found = lookups.Start("lobby.test");
  const int missing = lookups.Start("nowhere.test");
  ASSERT_GT(found, 0);
  ASSERT_GT(missing, 0);
  EXPECT_EQ(PollUntilDone(lookups, found), int64_t(HostToNet32(0x7f000002u)));
  EXPECT_EQ(PollUntilDone(lookups, missing), -1);
  // An answered handle is finished; names nobody may ask are refused.
  EXPECT_EQ(lookups.Poll(found), -1);
  EXPECT_EQ(lookups.Start(""), -1);
  EXPECT_EQ(lookups.Start(std::string(HostLookup::kMaxName + 1, 'a')), -1);
}

TEST(HostLookup, AnAbortedLookupIsNeverAnsweredAndItsSlotComesBack) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> asked{0};
  HostLookup lookups([&](const std::string&, uint32_t* address) {
    ++asked;
    released.wait();
    *address = HostToNet32(0x7f000001u);
    return true;
  });
  int handles[HostLookup::kMaxLookups];
  for (int& h : handles) h = lookups.Start("held.test");
  // The worker is inside the resolver for the first one; every slot is busy.
  while (asked == 0) std::this_thread::yield();
  EXPECT_EQ(lookups.Start("more.test"), -1);
  for (int h : handles) lookups.Abort(h);
  for (int h : handles) EXPECT_EQ(lookups.Poll(h), -1);
  release.set_value();
  // Once the worker lets go, new look-ups get slots and answers again.
  int again = -1;
  for (int i = 0; i < 500 && again < 0; ++i) {
    again = lookups.Start("again.test");
    if (again < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GT(again, 0);
  EXPECT_EQ(PollUntilDone(lookups, again), int64_t(HostToNet32(0x7f000001u)));
  EXPECT_EQ(asked, 2);  // the aborted queued names were never resolved
}

}  // namespace
}  // namespace vv::platform
