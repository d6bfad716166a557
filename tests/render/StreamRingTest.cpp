// The constant ring on the headless driver: where it fences and when it
// grows. Every fence the ring places is counted through the GL entry point.

#include <gtest/gtest.h>

#include <cstring>

#include "RenderFixture.h"
#include "platform/Gl.h"
#include "render/StreamRing.h"

namespace vv::test {
namespace {

int g_fences = 0;
PFNGLFENCESYNCPROC g_driverFenceSync = nullptr;

GLsync APIENTRY CountedFenceSync(GLenum condition, GLbitfield flags) {
  ++g_fences;
  return g_driverFenceSync(condition, flags);
}

class StreamRingTest : public RenderTest {
 protected:
  static constexpr uint32_t kPiece = 256;
  static constexpr uint32_t kQuarter = 4 * kPiece;

  void SetUp() override {
    RenderTest::SetUp();
    if (!gl::BufferStorage) GTEST_SKIP() << "the driver has no buffer storage";
    g_driverFenceSync = gl::FenceSync;
    gl::FenceSync = CountedFenceSync;
    g_fences = 0;
  }
  void TearDown() override {
    if (g_driverFenceSync) gl::FenceSync = g_driverFenceSync;
    g_driverFenceSync = nullptr;
    RenderTest::TearDown();
  }

  // Writes the ring's next `pieces` pieces.
  static void Write(StreamRing& ring, int pieces) {
    for (int i = 0; i < pieces; ++i) {
      uint32_t offset = 0;
      uint8_t* p = ring.Allocate(kPiece, &offset);
      ASSERT_NE(p, nullptr);
      std::memset(p, i, kPiece);
    }
  }
};

TEST_F(StreamRingTest, AFrameAcrossEveryQuarterIsFencedOnceWhenItEnds) {
  StreamRing ring;
  ASSERT_TRUE(ring.Create(GL_UNIFORM_BUFFER, 4 * kQuarter, kPiece, 16 * kQuarter));
  // Into the fourth quarter within one frame: no fence (a software
  // rasteriser would cut the frame's work at each) until the frame ends.
  Write(ring, 13);
  EXPECT_EQ(g_fences, 0);
  ring.EndFrame();
  EXPECT_EQ(g_fences, 1);
  // Frames whose draws are done go round the ring again and again, one
  // fence each, without making it larger; a frame that wrote nothing
  // places none.
  for (int frame = 0; frame < 20; ++frame) {
    gl::Finish();
    Write(ring, 13);
    ring.EndFrame();
  }
  ring.EndFrame();
  EXPECT_EQ(g_fences, 21);
  EXPECT_EQ(ring.Size(), 4 * kQuarter);
}

TEST_F(StreamRingTest, GoingRoundWithinOneFrameGrowsTheRingUpToItsCeilingThenWaits) {
  StreamRing ring;
  ASSERT_TRUE(ring.Create(GL_UNIFORM_BUFFER, 4 * kQuarter, kPiece, 8 * kQuarter));
  // Back into the first quarter, which holds this frame's own pieces: a
  // ring twice the size instead, starting at its beginning.
  Write(ring, 16);
  EXPECT_EQ(ring.Size(), 4 * kQuarter);
  uint32_t offset = 1;
  ASSERT_NE(ring.Allocate(kPiece, &offset), nullptr);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(ring.Size(), 8 * kQuarter);
  EXPECT_EQ(g_fences, 0);
  // Round the larger ring too, at its ceiling: the frame so far is fenced
  // and waited for, and the ring keeps its size.
  Write(ring, 31);
  EXPECT_EQ(g_fences, 0);
  ASSERT_NE(ring.Allocate(kPiece, &offset), nullptr);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(g_fences, 1);
  EXPECT_EQ(ring.Size(), 8 * kQuarter);
  ring.EndFrame();
}

}  // namespace
}  // namespace vv::test
