#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "render/DeviceTexture.h"
#include "render/Image.h"
#include "render/TgaFile.h"
#include "render/TiledImage.h"

namespace vv::test {
namespace {

std::vector<uint8_t> PatternTga(uint32_t w, uint32_t h, std::vector<uint32_t>* argb) {
  argb->resize(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) (*argb)[y * w + x] = 0xFF000000u | (x * 4) << 16 | (y * 5) << 8 | ((x ^ y) & 0xFF);
  Image image;
  image.SetFromArgb(argb->data(), w, h, 18);
  return WriteTga(image, {false, false});
}

class TiledImageTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    saved_ = Device().Caps();
    // Textures of at most 32 x 32: the 64 x 48 screen takes four tiles.
    Device().MutableCaps().maxWidth = Device().MutableCaps().maxHeight = 32;
  }
  void TearDown() override {
    Device().MutableCaps() = saved_;
    RenderTest::TearDown();
  }
  TextureCaps saved_;
};

TEST_F(TiledImageTest, ScreenSizedImageIsCutAndDrawnTexelForPixel) {
  std::vector<uint32_t> argb;
  const std::vector<uint8_t> file = PatternTga(kWidth, kHeight, &argb);
  const size_t textures = TextureList().Count();
  TiledImage tiled;
  ASSERT_TRUE(tiled.LoadFromDesc(Device(), file.data(), file.size()));
  ASSERT_EQ(tiled.Tiles().size(), 4u);
  const TiledImageTile& last = tiled.Tiles()[3];
  EXPECT_EQ(last.texture->width, 32);
  EXPECT_EQ(last.texture->height, 16);
  EXPECT_FLOAT_EQ(last.x0, 32);
  EXPECT_FLOAT_EQ(last.y0, 32);
  EXPECT_FLOAT_EQ(last.x1, 64);
  EXPECT_FLOAT_EQ(last.y1, 48);
  EXPECT_FLOAT_EQ(last.u0, 0.5f / 32);
  EXPECT_FLOAT_EQ(last.v1, 16.5f / 16);
  EXPECT_EQ(last.texture->flags, 14u);
  EXPECT_EQ(TextureList().Count(), textures + 4);

  tiled.Draw(Device(), 1.0f);
  EXPECT_EQ(Pixels(), argb);
  tiled.Free();
  EXPECT_EQ(TextureList().Count(), textures);
}

TEST_F(TiledImageTest, LargerImagesShrinkAndSmallerOnesStretch) {
  std::vector<uint32_t> argb;
  std::vector<uint8_t> big = PatternTga(256, 192, &argb);
  TiledImage tiled;
  ASSERT_TRUE(tiled.LoadFromDesc(Device(), big.data(), big.size()));
  // Resized to the 64 x 48 back buffer before tiling.
  ASSERT_EQ(tiled.Tiles().size(), 4u);
  EXPECT_FLOAT_EQ(tiled.Tiles()[3].x1, 64);

  std::vector<uint8_t> small = PatternTga(16, 12, &argb);
  ASSERT_TRUE(tiled.LoadFromDesc(Device(), small.data(), small.size()));
  ASSERT_EQ(tiled.Tiles().size(), 1u);
  EXPECT_EQ(tiled.Tiles()[0].texture->width, 16);  // not enlarged
  EXPECT_FLOAT_EQ(tiled.Tiles()[0].x1, 64);       // but stretched over the screen
  EXPECT_FLOAT_EQ(tiled.Tiles()[0].y1, 48);
  tiled.Draw(Device(), 1.0f);
  // Each texel covers 4 x 4 pixels.
  EXPECT_EQ(PixelAt(5, 9), argb[2 * 16 + 1]);
  EXPECT_EQ(PixelAt(63, 47), argb[11 * 16 + 15]);

  const std::string path = TempPath("tiled.tga");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(small.data()), std::streamsize(small.size()));
  ASSERT_TRUE(tiled.Load(Device(), path.c_str(), true));
  EXPECT_EQ(tiled.Tiles()[0].texture->flags, 38u);
  std::remove(path.c_str());
  EXPECT_FALSE(tiled.LoadFromDesc(Device(), small.data(), 10));
  EXPECT_TRUE(tiled.Tiles().empty());
}

// A picture prepared off the device in strips of 16 rows is filled a strip
// at a time: each strip's texture comes with its rows, nothing is complete
// before the last, and the result draws as the whole load does. A second
// picture of the same size fills the same textures again.
TEST_F(TiledImageTest, StripsFillOneBandAtATimeAndASameSizedPictureReusesThem) {
  std::vector<uint32_t> argb;
  const std::vector<uint8_t> file = PatternTga(kWidth, kHeight, &argb);
  TiledImageLayout layout = TiledImageLayout::Of(Device());
  layout.stripRows = 16;
  TiledImagePixels pixels;
  ASSERT_TRUE(pixels.Decode(file.data(), file.size(), layout));
  // Two columns (32 wide at most) of three strips.
  ASSERT_EQ(pixels.blocks.size(), 6u);
  const size_t textures = TextureList().Count();
  TiledImage tiled;
  ASSERT_TRUE(tiled.BeginFill(Device(), std::move(pixels), 14));
  EXPECT_EQ(TextureList().Count(), textures) << "no texture before its rows";
  for (int band = 1; band < 6; ++band) {
    EXPECT_FALSE(tiled.FillRows(16));
    EXPECT_EQ(tiled.Tiles().size(), size_t(band));
  }
  EXPECT_TRUE(tiled.FillRows(16));
  EXPECT_FALSE(tiled.Filling());
  EXPECT_EQ(TextureList().Count(), textures + 6);
  tiled.Draw(Device(), 1.0f);
  EXPECT_EQ(Pixels(), argb);

  std::vector<uint32_t> other;
  std::vector<uint8_t> second = PatternTga(kWidth, kHeight, &other);
  for (uint32_t& pixel : other) pixel ^= 0x00FFFFFFu;
  Image inverted;
  inverted.SetFromArgb(other.data(), kWidth, kHeight, 18);
  second = WriteTga(inverted, {false, false});
  const DeviceTexture* first = tiled.Tiles()[0].texture;
  ASSERT_TRUE(pixels.Decode(second.data(), second.size(), layout));
  ASSERT_TRUE(tiled.BeginFill(Device(), std::move(pixels), 14));
  EXPECT_TRUE(tiled.FillRows(1000));
  EXPECT_EQ(tiled.Tiles()[0].texture, first);
  EXPECT_EQ(TextureList().Count(), textures + 6);
  tiled.Draw(Device(), 1.0f);
  EXPECT_EQ(Pixels(), other);
  // Pixels that are not a picture fill nothing.
  EXPECT_FALSE(pixels.Decode(second.data(), 10, layout));
  EXPECT_FALSE(tiled.BeginFill(Device(), std::move(pixels), 14));
  EXPECT_TRUE(tiled.Tiles().empty());
  EXPECT_EQ(TextureList().Count(), textures);
}

}  // namespace
}  // namespace vv::test
