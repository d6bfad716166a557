// The 2-D quad batch, nested 2-D mode and the line batch.

#include <gtest/gtest.h>

#include <vector>

#include "RenderFixture.h"
#include "render/RenderTypes.h"

namespace vv::test {
namespace {

using BatchTest = ShadedTest;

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

}  // namespace
}  // namespace vv::test
