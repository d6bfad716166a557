#include "net/NetworkClockSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "game/GameTimer.h"
#include "net/NetContext.h"
#include "net/transport/NetworkClock.h"

namespace vv {
namespace {

std::atomic<uint32_t> wallMs{0};
uint64_t ReadWall() { return wallMs.load(); }

// Once a race asks, the game timer runs on the shared clock from the next
// frame; back on its own time it keeps its total.
TEST(NetworkClockSync, GameTimerFollowsTheSharedClockOnRequestAndComesBack) {
  const TimerClock wall{0, &ReadWall};
  SetTimerClock(&wall);
  uint32_t shared = 5000;
  NetContext context;
  context.clock = std::make_unique<net::NetworkClock>([&shared] { return shared; });
  NetworkClockSync sync(context);
  GameTimer timer;

  sync.UpdateFromMainLoop(timer);
  EXPECT_FALSE(sync.FollowsNetworkTime());
  sync.RequestNetworkTime();
  sync.UpdateFromMainLoop(timer);
  ASSERT_TRUE(sync.FollowsNetworkTime());
  // The wall clock races ahead; the game's time is the shared clock's.
  wallMs += 100;
  shared += 30;
  EXPECT_EQ(timer.Update(), 30);
  sync.RequestNetworkTime();
  sync.UpdateFromMainLoop(timer);  // nothing more: it follows already
  shared += 20;
  EXPECT_EQ(timer.Update(), 20);

  sync.ReturnToLocalTime();
  EXPECT_FALSE(sync.FollowsNetworkTime());
  wallMs += 16;
  shared += 500;
  EXPECT_EQ(timer.Update(), 16);
  EXPECT_EQ(timer.GetTotal(), 66);
  SetTimerClock(nullptr);
}

}  // namespace
}  // namespace vv
