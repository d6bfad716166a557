// The recorders' pools: buffer sizes, an empty pool, and the buffers of an
// earlier race's pools.

#include <gtest/gtest.h>

#include "replay/CarRecorder.h"
#include "replay/DriverRecorder.h"
#include "replay/RecorderPools.h"

namespace vv {
namespace {

class RecorderPoolsTest : public ::testing::Test {
 protected:
  void TearDown() override { pools.Free(); }
  RecorderPools& pools = RecorderPools::Program();
};

TEST_F(RecorderPoolsTest, BuffersAreCutToTheSecondsGivenAndRunOut) {
  pools.Create(600, 120, 2, 1);
  EXPECT_EQ(pools.CarBufferBytes(), 138000u);
  EXPECT_EQ(pools.DriverBufferBytes(), 107400u);
  CarRecorder a, b, c;
  DriverRecorder d, e;
  BitStream net;
  for (CarRecorder* r : {&a, &b, &c}) r->Start(CarRecorder::kRecord);
  EXPECT_TRUE(a.AppendFromStream(net) || a.HasBuffer());
  EXPECT_TRUE(b.AppendFromStream(net) || b.HasBuffer());
  // The third finds the pool empty and stays without a buffer.
  EXPECT_FALSE(c.AppendFromStream(net));
  EXPECT_FALSE(c.HasBuffer());
  EXPECT_EQ(a.held.bytes, 138000u);
  EXPECT_FALSE(d.Append(net));
  EXPECT_TRUE(d.HasBuffer());
  EXPECT_FALSE(e.Append(net));
  EXPECT_FALSE(e.HasBuffer());
  EXPECT_EQ(pools.HeldBuffers(), 3);
  a.ReleaseBuffer();
  d.ReleaseBuffer();
  EXPECT_EQ(pools.FreeCarBuffers(), 1u);
  EXPECT_EQ(pools.FreeDriverBuffers(), 1u);
  EXPECT_FALSE(a.HasBuffer());
  EXPECT_EQ(a.stream.WritePosition(), 0u);
}

TEST_F(RecorderPoolsTest, AnEarlierRacesBuffersAreFreedWhenTheyComeBack) {
  pools.Create(600, 120, 1, 1);
  CarRecorder held;
  BitStream net;
  held.AppendFromStream(net);
  ASSERT_TRUE(held.HasBuffer());
  // The next race's pools: the first pair is gone but for the held buffer,
  // which stays sound in its recorder ...
  pools.Create(10, 10, 2, 2);
  EXPECT_EQ(pools.FreeCarBuffers(), 2u);
  EXPECT_EQ(held.held.bytes, 138000u);
  // ... and does not join the new pools when it comes back.
  held.ReleaseBuffer();
  EXPECT_EQ(pools.FreeCarBuffers(), 2u);
  EXPECT_EQ(pools.HeldBuffers(), 0);
  // Freed pools give nothing and take nothing back.
  CarRecorder late;
  late.AppendFromStream(net);
  ASSERT_TRUE(late.HasBuffer());
  pools.Free();
  EXPECT_EQ(pools.FreeCarBuffers(), 0u);
  late.ReleaseBuffer();
  EXPECT_EQ(pools.FreeCarBuffers(), 0u);
  CarRecorder none;
  EXPECT_FALSE(none.AppendFromStream(net));
}

}  // namespace
}  // namespace vv
