// The server's own request times: percentiles close to the true ones
// whatever the spread, and figures of several processes that add up
// exactly or are refused whole.

#include <gtest/gtest.h>

#include <string>

#include "RequestTimes.h"

namespace vv::lobby {
namespace {

TEST(RequestTimes, PercentilesStayWithinAFewPerCentOfTheTimesAdded) {
  RequestTimes times;
  // 1 µs .. 100 ms: four decades, so every range of buckets is used.
  for (int64_t us = 1; us <= 100000; ++us) times.Add(RequestTimes::kList, us);
  times.Add(RequestTimes::kLoopRound, 7);
  const RequestTimes::Summary list = times.Of(RequestTimes::kList);
  EXPECT_EQ(list.count, 100000u);
  EXPECT_NEAR(list.p50Ms, 50.0, 50.0 * 0.04);
  EXPECT_NEAR(list.p99Ms, 99.0, 99.0 * 0.04);
  EXPECT_DOUBLE_EQ(list.maxMs, 100.0);
  // One small time: its own value, never past the longest.
  EXPECT_DOUBLE_EQ(times.Of(RequestTimes::kLoopRound).p99Ms, 0.007);
  EXPECT_EQ(times.Of(RequestTimes::kHeartbeat).count, 0u);
  EXPECT_EQ(times.PercentileMs(RequestTimes::kHeartbeat, 0.99), 0.0);

  // Each time lands in a bucket whose middle is within 1/32 of it.
  int last = -1;
  for (int64_t us = 0; us < (int64_t(1) << 24); us += 1 + us / 64) {
    const int bucket = RequestTimes::BucketOf(us);
    ASSERT_GE(bucket, last) << us;
    last = bucket;
    ASSERT_NEAR(RequestTimes::MiddleOf(bucket), double(us), 0.5 + double(us) / 32) << us;
  }
  EXPECT_EQ(RequestTimes::BucketOf(-5), 0);
  EXPECT_EQ(RequestTimes::BucketOf(INT64_MAX), RequestTimes::kBuckets - 1);
}

TEST(RequestTimes, TwoProcessesFiguresAddUpAndBadTextIsRefusedWhole) {
  RequestTimes one, two;
  for (int i = 0; i < 99; ++i) one.Add(RequestTimes::kHeartbeat, 100);
  two.Add(RequestTimes::kHeartbeat, 90000);
  two.Add(RequestTimes::kLogIn, 2500);
  RequestTimes all;
  ASSERT_TRUE(all.Merge(one.Serialize()));
  ASSERT_TRUE(all.Merge(two.Serialize()));
  const RequestTimes::Summary beats = all.Of(RequestTimes::kHeartbeat);
  EXPECT_EQ(beats.count, 100u);
  EXPECT_NEAR(beats.p99Ms, 0.1, 0.004);  // the one slow beat is the hundredth
  EXPECT_DOUBLE_EQ(beats.maxMs, 90.0);
  EXPECT_EQ(all.Of(RequestTimes::kLogIn).count, 1u);
  // A kind this build does not know is passed over.
  EXPECT_TRUE(all.Merge("later-kind 1 5 5:1\nend\n"));
  EXPECT_EQ(all.Of(RequestTimes::kHeartbeat).count, 100u);

  const std::string bad[] = {
      "",                                // nothing
      "heartbeat 1 5 5:1\n",             // no end
      "heartbeat 2 5 5:1\nend\n",        // the buckets hold less than the count
      "heartbeat 1 5 999999:1\nend\n",   // no such bucket
      "heartbeat 1 5 x\nend\n",          // a bucket that does not read
      "heartbeat one 5\nend\n",          // a count that does not read
      "log-in 1 -5 5:1\nend\n",          // a negative longest
      "list 1 3 3:1\nend\n",             // a kind twice
  };
  for (const std::string& text : bad) {
    RequestTimes before = all;
    EXPECT_FALSE(all.Merge("list 1 3 3:1\n" + text)) << text;
    EXPECT_EQ(all.Serialize(), before.Serialize()) << text;
  }
}

}  // namespace
}  // namespace vv::lobby
