#include "net/transport/NetworkClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "core/LittleEndian.h"

namespace vv::net {
namespace {

struct Echo {
  unsigned char bytes[12];
  Echo(uint32_t echoed, uint16_t hold, uint32_t hostTime) {
    bytes[0] = 13;
    bytes[1] = 10;
    StoreLE32(bytes + 2, echoed);
    StoreLE16(bytes + 6, hold);
    StoreLE32(bytes + 8, hostTime);
  }
};

// A client clock on a hand-moved local time, fed echoes whose round trip
// and offset against its own network time are chosen by the test.
struct Client {
  uint32_t local = 5000;
  NetworkClock clock{[this] { return local; }};

  // An echo 10 ms after the last one with round trip d, holding 0 ms, from
  // a host `offset` ms ahead of this clock.
  bool Sample(int32_t offset, int32_t d = 2) {
    local += 10;
    const uint32_t network = clock.NetworkTime();
    return clock.Sync(Echo(local - uint32_t(d), 0, network + uint32_t(offset - d / 2)).bytes);
  }
  int32_t Ahead(uint32_t start) { return int32_t(clock.NetworkTime() - clock.LocalTime() - start); }
};

TEST(NetworkClock, WithoutEchoesItRunsAtLocalTimePlusAConstant) {
  Client c;
  const uint32_t start = c.clock.NetworkTime() - c.clock.LocalTime();
  for (int i = 0; i < 50; ++i) {
    c.local += 37;
    EXPECT_EQ(c.Ahead(start), 0);
  }
  // A round trip of 2.5 s is no sample at all; nor is a record of another kind.
  c.local += 3000;
  EXPECT_FALSE(c.clock.Sync(Echo(c.local - 2500, 0, 1).bytes));
  unsigned char wrong[12] = {13, 9};
  EXPECT_FALSE(c.clock.Sync(wrong));
  EXPECT_EQ(c.clock.RoundTripSamples(), 0);
  EXPECT_EQ(c.Ahead(start), 0);
  EXPECT_EQ(c.clock.Rate(), 0.0f);
}

TEST(NetworkClock, ElevenTrustedSamplesMoveTheBaseByTheirAverage) {
  Client c;
  const uint32_t start = c.clock.NetworkTime() - c.clock.LocalTime();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(c.Sample(30));
  EXPECT_EQ(c.Ahead(start), 0);
  EXPECT_EQ(c.clock.OffsetSamples(), 10);
  ASSERT_TRUE(c.Sample(30));
  EXPECT_EQ(c.Ahead(start), 30);
  EXPECT_EQ(c.clock.LastStep(), 30);
  EXPECT_EQ(c.clock.OffsetSamples(), 0);
}

TEST(NetworkClock, StableClockStepsAtMostFiftyThenCatchesUpOnce) {
  Client c;
  const uint32_t start = c.clock.NetworkTime() - c.clock.LocalTime();
  // Two small corrections: 22 trusted samples make the clock stable, and
  // the filter is empty after the second.
  for (int i = 0; i < 22; ++i) c.Sample(5);
  ASSERT_TRUE(c.clock.Stable());
  ASSERT_EQ(c.Ahead(start), 10);
  for (int i = 0; i < 11; ++i) c.Sample(400);
  EXPECT_EQ(c.clock.LastStep(), 50);
  EXPECT_FALSE(c.clock.Stable());
  for (int i = 0; i < 11; ++i) c.Sample(350);
  EXPECT_EQ(c.clock.LastStep(), 350);
  EXPECT_EQ(c.Ahead(start), 410);
}

TEST(NetworkClock, RoundTripThresholdAfterReset) {
  Client c;
  c.clock.Reset();
  // The first five only fill the ring; the sixth, the smallest of six, sets
  // the threshold and is the first trusted.
  for (int32_t d : {60, 50, 40, 30, 20}) {
    ASSERT_TRUE(c.Sample(0, d));
    EXPECT_EQ(c.clock.Threshold(), -1);
  }
  EXPECT_EQ(c.clock.OffsetSamples(), 0);
  ASSERT_TRUE(c.Sample(0, 10));
  EXPECT_EQ(c.clock.Threshold(), 10);
  EXPECT_EQ(c.clock.OffsetSamples(), 1);
  // At twelve samples the threshold is the second smallest.
  for (int32_t d : {70, 80, 90, 5, 100, 110}) c.Sample(0, d);
  EXPECT_EQ(c.clock.RoundTripSamples(), 12);
  EXPECT_EQ(c.clock.Threshold(), 10);
}

// Two machines on one true time line, the client's clock 300 ms behind the
// host's (and, in the second case, running slow against it); every echo
// crosses each way with 0 to 40 ms of delay.
TEST(NetworkClock, SimulatedClientFollowsTheHost) {
  for (double hostRate : {1.0, 1.002}) {
    uint64_t trueTime = 100000;
    NetworkClock host([&] { return uint32_t(double(trueTime) * hostRate) + 300; });
    NetworkClock client([&] { return uint32_t(trueTime); });
    std::mt19937 random(104);
    for (int echo = 0; echo < 200; ++echo) {
      const uint32_t sent = client.LocalTime();
      trueTime += random() % 41;
      const uint32_t received = host.NetworkTime();
      const uint16_t hold = uint16_t(random() % 20);
      trueTime += hold;
      trueTime += random() % 41;
      client.Sync(Echo(sent, hold, received).bytes);
      trueTime += 50;
    }
    EXPECT_NEAR(double(int32_t(client.NetworkTime() - host.NetworkTime())), 0.0, 10.0) << hostRate;
    EXPECT_NEAR(client.Rate(), hostRate - 1.0, 0.001) << hostRate;
  }
}

// The same through a long session, the host's clock at most 200 ppm off:
// once the client is stable and within 10 ms it stays there. The rate taken
// from the ends of each filter of jittered samples wandered by about a
// millisecond a second, and the clock with it (15 to 37 ms off over these
// seeds).
TEST(NetworkClock, JitteredEchoesKeepTheClientWithin10MsOnceSettled) {
  for (double hostRate : {1.0, 1.0002, 0.9998}) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      uint64_t trueTime = 100000;
      NetworkClock host([&] { return uint32_t(double(trueTime) * hostRate) + 300; });
      NetworkClock client([&] { return uint32_t(trueTime); });
      std::mt19937 random(seed);
      bool settled = false;
      int worst = 0;
      for (int echo = 0; echo < 1500; ++echo) {
        const uint32_t sent = client.LocalTime();
        trueTime += random() % 41;
        const uint32_t received = host.NetworkTime();
        const uint16_t hold = uint16_t(random() % 20);
        trueTime += hold + random() % 41;
        client.Sync(Echo(sent, hold, received).bytes);
        trueTime += 20;
        const int error = std::abs(int32_t(client.NetworkTime() - host.NetworkTime()));
        settled = settled || (client.Stable() && error <= 10);
        if (settled) worst = std::max(worst, error);
      }
      EXPECT_TRUE(settled) << hostRate << " seed " << seed;
      EXPECT_LE(worst, 10) << hostRate << " seed " << seed;
      EXPECT_NEAR(client.Rate(), hostRate - 1.0, 0.0005) << hostRate << " seed " << seed;
    }
  }
}

TEST(NetworkTimer, NetworkModeNeverStepsBack) {
  Client c;
  NetworkTimer network(c.clock, true);
  NetworkTimer local(c.clock, false);
  EXPECT_EQ(local.GetTotal(), 0);
  c.local += 100;
  EXPECT_EQ(network.Update(), 100);
  EXPECT_FLOAT_EQ(network.GetDeltaSeconds(), 0.1f);
  for (int i = 0; i < 10; ++i) c.Sample(-40);
  EXPECT_EQ(network.Update(), 100);
  // The eleventh sample steps the clock 40 ms back, 10 ms later.
  c.Sample(-40);
  ASSERT_EQ(c.clock.LastStep(), -40);
  EXPECT_EQ(network.Update(), 0);
  EXPECT_EQ(network.GetDeltaMs(), 0);
  c.local += 100;
  EXPECT_EQ(network.Update(), 70);
  EXPECT_EQ(local.Update(), 310);
  EXPECT_EQ(local.GetTotal(), 310);
  network.SetTotal(5);
  EXPECT_EQ(network.GetTotal(), 5);
}

}  // namespace
}  // namespace vv::net
