// The 2-D quad batch, nested 2-D mode and the line batch.

#include <gtest/gtest.h>

#include <vector>

#include "RenderFixture.h"
#include "render/RenderTypes.h"

namespace vv::test {
namespace {

using BatchTest = ShadedTest;

// Heap allocations made on the counting thread while `counting` is set
// (the driver's own threads allocate as they please).
thread_local bool counting = false;
thread_local unsigned long allocations = 0;
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
void CountAllocation(const volatile void*, size_t) {
  if (counting) ++allocations;
}
void IgnoreFree(const volatile void*) {}
#endif

bool InstallAllocationCounter() {
#if defined(__SANITIZE_ADDRESS__)
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(&CountAllocation, &IgnoreFree) != 0;
  return installed;
#else
  return false;
#endif
}

// Pixels set to `color` exactly where `inside` says, black elsewhere.
void ExpectCoverage(const std::vector<uint32_t>& pixels, uint32_t color, bool (*inside)(int x, int y)) {
  for (int y = 0; y < RenderTest::kHeight; ++y)
    for (int x = 0; x < RenderTest::kWidth; ++x)
      ASSERT_EQ(pixels[size_t(y) * RenderTest::kWidth + x], inside(x, y) ? color : 0xFF000000u) << x << "," << y;
}

TEST_F(BatchTest, RectsCoverTheirPixelsAndQuadsFlushAt256) {
  Material m;
  Device().Begin2D();
  Device().Set2DMaterial(&m);
  const Rect2D r = ScreenRect(10, 8, 20, 16, 0xFF20C040u);
  EXPECT_EQ(Device().AddRect(r), 1);
  Device().End2D();
  // Pixel centres sit on whole coordinates: [10, 20) x [8, 16).
  ExpectCoverage(Pixels(), 0xFF20C040u, [](int x, int y) { return x >= 10 && x < 20 && y >= 8 && y < 16; });

  Device().Begin2D();
  Device().Set2DMaterial(&m);
  const uint32_t draws = Device().DrawCount();
  const Rect2D tiny = ScreenRect(0, 0, 1, 1, 0xFFFFFFFFu);
  for (int i = 1; i <= 256; ++i) ASSERT_EQ(Device().AddRect(tiny), i);
  EXPECT_EQ(Device().DrawCount(), draws);
  EXPECT_EQ(Device().AddRect(tiny), 1);   // the 257th draws the first 256
  EXPECT_EQ(Device().DrawCount(), draws + 1);
  Device().End2D();
  EXPECT_EQ(Device().DrawCount(), draws + 2);
  EXPECT_EQ(Device().QueuedQuads(), 0);
}

TEST_F(BatchTest, NestedTwoDModeKeepsItsProjectionUntilTheLastEnd) {
  Device().Begin2D();
  Device().Begin2D();
  EXPECT_EQ(Device().Depth2D(), 2);
  const float* c = Device().VertexConstants();
  EXPECT_FLOAT_EQ(c[0], 2.0f / kWidth);
  EXPECT_FLOAT_EQ(c[3], -1.0f);
  EXPECT_FLOAT_EQ(c[4 + 1], -2.0f / kHeight);
  EXPECT_FLOAT_EQ(c[8 + 2], 0.105263f);
  EXPECT_FLOAT_EQ(c[8 + 3], -0.0526316f);
  EXPECT_FALSE(Device().MatricesChanged());
  Device().End2D();
  EXPECT_EQ(Device().Depth2D(), 1);
  EXPECT_FALSE(Device().MatricesChanged());
  Device().End2D();
  EXPECT_EQ(Device().Depth2D(), 0);
  EXPECT_TRUE(Device().MatricesChanged());
  Device().End2D();   // an unmatched end stays at 0
  EXPECT_EQ(Device().Depth2D(), 0);
}

TEST_F(BatchTest, QuadsWithoutAMaterialUseTheDefaultShader) {
  Device().BeginScene(0);   // clears the 2-D material
  EXPECT_EQ(Device().Material2D(), nullptr);
  Device().Begin2D();
  const Rect2D r = ScreenRect(2, 2, 6, 6, 0xFF0000FFu);
  Device().AddRect(r);
  Device().End2D();
  EXPECT_EQ(PixelAt(3, 3), 0xFF0000FFu);
}

TEST_F(BatchTest, LinesLightTheirPixels) {
  // Pixel units: a horizontal line through row 10 from x 4 to 20 and a
  // vertical one through column 40 from y 5 to 15.
  Device().AddLine({4, 10, 0.5f}, {20, 10, 0.5f}, 0xFFFFFF00u);
  Device().AddLine2({40, 5, 0.5f}, 0xFFFF00FFu, {40, 15, 0.5f}, 0xFFFF00FFu);
  EXPECT_EQ(Device().QueuedLineVertices(), 4u);
  Device().FlushLines();
  EXPECT_EQ(Device().QueuedLineVertices(), 0u);
  const std::vector<uint32_t> p = Pixels();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint32_t expect = 0xFF000000u;
      if (y == 10 && x >= 4 && x < 20) expect = 0xFFFFFF00u;
      if (x == 40 && y >= 5 && y < 15) expect = 0xFFFF00FFu;
      ASSERT_EQ(p[size_t(y) * kWidth + x], expect) << x << "," << y;
    }
}

TEST_F(BatchTest, LongLineBatchesDrawInChunksSharingOneIndexRange) {
  IndexBuffer* indices = Device().GetDynamicIndexBuffer0();
  indices->Rewind();
  for (int i = 0; i < 2500; ++i) Device().AddLine({0, 0, 0.5f}, {1, 0, 0.5f}, 0xFFFFFFFFu);
  const uint32_t draws = Device().DrawCount();
  Device().FlushLines();
  EXPECT_EQ(Device().DrawCount(), draws + 2);
  EXPECT_EQ(indices->writePosition, 4096u);
  const SurfaceRecord& last = Device().LineSurface();
  EXPECT_EQ(last.vertexCount, 904u);
  EXPECT_EQ(last.primitiveCount, 452u);
  EXPECT_EQ(last.startIndex, 0u);
  Device().FlushLines();   // empty: nothing drawn
  EXPECT_EQ(Device().DrawCount(), draws + 2);
}

// A frame of a race's kind: many draws each with constants of its own and
// 2-D batches, presented. Once the buffers exist, the constants and the
// streamed vertices go through buffers mapped once: before, each draw cost
// the driver three constant uploads and a map, an allocation each (six
// allocations a draw in all here). What is left is the driver's own work
// per draw (two allocations) and the fences of the frame's rewinds.
TEST_F(BatchTest, AFrameAfterTheFirstAllocatesOnlyTheDriversOwnPerDraw) {
  if (!InstallAllocationCounter()) GTEST_SKIP() << "allocations are counted in the sanitizer build";
  Material m;
  constexpr int kDraws = 200;
  const Rect2D r = ScreenRect(1, 1, 3, 3, 0xFF20C040u);
  auto frame = [&] {
    Device().Clear(0xFF000000u, 1.0f, kClearTarget);
    Device().Begin2D();
    for (int i = 0; i < kDraws; ++i) {
      const float c[4] = {float(i), 0, 0, 1};
      Device().SetPixelShaderConstants(6, c, 1);
      Device().Set2DMaterial(&m);
      Device().AddRect(r);
      Device().Flush2D();
    }
    Device().End2D();
    Device().Present();
  };
  frame();
  const uint32_t draws = Device().DrawCount();
  allocations = 0;
  counting = true;
  frame();
  counting = false;
  ASSERT_EQ(Device().DrawCount() - draws, uint32_t(kDraws));
  EXPECT_LT(allocations, 3u * kDraws) << "allocations in a frame of " << kDraws << " draws";
}

}  // namespace
}  // namespace vv::test
