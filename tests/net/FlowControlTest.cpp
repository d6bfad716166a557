#include "net/transport/FlowControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/LittleEndian.h"

namespace vv::net {
namespace {

struct Feedback {
  unsigned char bytes[FlowControl::kFeedbackSize];
  Feedback(float p, uint16_t xRecv) {
    bytes[0] = 15;
    bytes[1] = 6;
    uint32_t bits;
    std::memcpy(&bits, &p, 4);
    StoreLE32(bytes + 2, bits);
    StoreLE16(bytes + 6, xRecv);
  }
};

// A sender whose round trip is `rttMs` and whose last datagram cost 1,000
// bytes on the wire (972 of its own and 28 of headers).
FlowControl Sender(uint32_t rttMs) {
  FlowControl f;
  f.OnRttSample(rttMs);
  f.OnSend(100, 972, 0);
  return f;
}

TEST(FlowControl, RateIsUnsetUntilTheSecondFeedbackThenPacesTheDatagrams) {
  struct Case {
    uint32_t rtt;
    float x;
    float interval;
  };
  for (const Case& c : {Case{50, 20000.0f, 0.05f}, Case{10, 100000.0f, 0.03f}, Case{1000, 1000.0f, 0.15f}}) {
    FlowControl f = Sender(c.rtt);
    EXPECT_FLOAT_EQ(f.PacketInterval(), 0.03f);
    ASSERT_TRUE(f.OnFeedback(Feedback(0.0f, 65535).bytes, 200));
    EXPECT_EQ(f.AllowedRate(), -1.0f) << "doubling an unset rate";
    ASSERT_TRUE(f.OnFeedback(Feedback(0.0f, 65535).bytes, 2000));
    EXPECT_NEAR(f.AllowedRate(), c.x, c.x * 1e-5f);
    EXPECT_NEAR(f.PacketInterval(), c.interval, 1e-6f) << c.rtt;
  }
}

TEST(FlowControl, LossRateGivesTheThroughputEquationLimitedByTwiceTheReceiveRate) {
  FlowControl f = Sender(100);
  ASSERT_TRUE(f.OnFeedback(Feedback(0.01f, 65535).bytes, 200));
  EXPECT_NEAR(f.AllowedRate(), 1.123e5f, 0.005e5f);
  ASSERT_TRUE(f.OnFeedback(Feedback(0.01f, 40000).bytes, 300));
  EXPECT_FLOAT_EQ(f.AllowedRate(), 80000.0f);
  // Heavy loss still leaves one datagram per 0.15 s.
  ASSERT_TRUE(f.OnFeedback(Feedback(1.0f, 40000).bytes, 400));
  EXPECT_NEAR(f.AllowedRate(), 1000.0f / 0.15f, 0.01f);
}

TEST(FlowControl, FeedbackWithALossRateThatIsNoProbabilityIsIgnored) {
  FlowControl f = Sender(50);
  f.OnFeedback(Feedback(0.0f, 65535).bytes, 200);
  f.OnFeedback(Feedback(0.0f, 65535).bytes, 2000);
  const float x = f.AllowedRate();
  for (float p : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.1f, 1.5f})
    EXPECT_FALSE(f.OnFeedback(Feedback(p, 100).bytes, 5000)) << p;
  Feedback wrongLength(0.01f, 100);
  wrongLength.bytes[1] = 5;
  EXPECT_FALSE(f.OnFeedback(wrongLength.bytes, 5000));
  EXPECT_EQ(f.AllowedRate(), x);
}

TEST(FlowControl, RisingRoundTripCutsTheRate) {
  // Least round trip about 50 ms (52 after the second sample pulls it up),
  // latest 250 ms: outside capacity-cap mode the cut is 0.7 x 198 / 1000.
  for (bool capMode : {false, true}) {
    FlowControl f;
    f.OnRttSample(50);
    f.OnRttSample(250);
    f.SetCapacityCap(capMode, 20000);
    f.OnSend(100, 972, 0);
    f.OnFeedback(Feedback(0.0f, 65535).bytes, 200);
    f.OnFeedback(Feedback(0.0f, 65535).bytes, 2000);
    const float uncut = 1000.0f / 0.07f;  // s / R with R = 70 ms
    if (!capMode) {
      EXPECT_NEAR(f.AllowedRate() / uncut, 1.0f - 0.7f * 0.198f, 1e-4f);
    } else {
      // In capacity-cap mode the share is cut by about 70 percent.
      EXPECT_NEAR(f.AllowedRate() / 20000.0f, 1.0f - 0.7f * 0.99f, 1e-4f);
    }
  }
}

TEST(FlowControl, SendTimesAndByteBudget) {
  FlowControl f;
  f.OnSend(1000, 100, 0);
  EXPECT_EQ(f.NextSendTime(), 1000u);
  f.OnSend(1010, 100, 0);
  EXPECT_EQ(f.NextSendTime(), 1030u);  // one 0.03 s interval on
  f.OnSend(1100, 100, 0);
  EXPECT_EQ(f.NextSendTime(), 1100u);  // more than two intervals late
  // With the rate unset the budget is only the trailing block less 6.
  EXPECT_EQ(f.BytesAllowed(30), 0);
  f.OnSend(1200, 100, 200);
  EXPECT_EQ(f.BytesAllowed(30), 194);

  FlowControl paced = Sender(50);
  paced.OnFeedback(Feedback(0.0f, 65535).bytes, 200);
  paced.OnFeedback(Feedback(0.0f, 65535).bytes, 2000);
  EXPECT_EQ(paced.BytesAllowed(50), 994);
}

TEST(FlowControl, ReceiverMeasuresTheLossEventRate) {
  FlowControl f;
  f.OnRttSample(50);
  uint32_t now = 1000;
  unsigned char feedback[FlowControl::kFeedbackSize];
  bool reported = false;
  for (uint32_t sequence = 0; sequence < 1000; ++sequence, now += 10) {
    if (sequence % 20 != 19) f.OnPacketReceived(sequence, 500, now);
    f.Tick(now);
    reported |= f.TakeFeedback(feedback);
  }
  EXPECT_NEAR(f.LossEventRate(), 0.05f, 0.005f);
  EXPECT_TRUE(reported);
  f.OnPacketReceived(1000, 500, now);
  f.FeedbackTimer(now + 50);
  ASSERT_TRUE(f.TakeFeedback(feedback));
  EXPECT_FALSE(f.TakeFeedback(feedback));
  EXPECT_EQ(feedback[0], 15);
  EXPECT_EQ(feedback[1], 6);
  float p;
  const uint32_t bits = LoadLE32(feedback + 2);
  std::memcpy(&p, &bits, 4);
  EXPECT_EQ(p, f.LossEventRate());
  EXPECT_EQ(LoadLE16(feedback + 6), uint16_t(std::lround(f.ReceiveRate())));
  // Losses closer together than a round trip are one loss event.
  FlowControl burst;
  burst.OnRttSample(50);
  for (uint32_t sequence = 0; sequence < 200; ++sequence)
    if (sequence % 100 > 3) burst.OnPacketReceived(sequence, 500, 1000 + 10 * sequence);
  EXPECT_NEAR(burst.LossEventRate(), 0.01f, 0.002f);
}

TEST(BandwidthEstimator, ProbeTakesNinetyPercentOfWhatWasDeliveredAndNeverLessThanTheFloor) {
  BandwidthEstimator b;
  EXPECT_EQ(b.Capacity(), 8192u);
  b.StartProbe();
  uint32_t now = 0;
  for (; now <= 21000; now += 100) b.OnSend(now, 972, 500000);
  EXPECT_FALSE(b.Probing());
  EXPECT_EQ(b.Capacity(), 45000u);
  EXPECT_EQ(b.WindowRate(), 11000u);  // eleven sends of 1,000 bytes in a window
  b.StartProbe();
  b.OnSend(now, 972, 1000);
  b.EndProbe(false);
  EXPECT_EQ(b.Capacity(), 8192u);
}

}  // namespace
}  // namespace vv::net
