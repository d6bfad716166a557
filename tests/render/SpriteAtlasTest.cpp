// 2-D drawing on the virtual screen and sprite atlases, read back from the
// back buffer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "platform/Display.h"
#include "render/Image.h"
#include "render/SpriteAtlas.h"
#include "render/TextureCache.h"
#include "render/TgaFile.h"

namespace vv::test {
namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlack = 0xFF000000u;
constexpr float kPi = 3.14159265f;

using SpriteTest = ShadedTest;

// A quad of the virtual screen covers the pixels the scale predicts on
// back buffers of two sizes.
TEST(Screen2D, QuadCoversTheScaledPixelsAtTwoBackBufferSizes) {
  for (const auto& size : {std::array<int, 2>{64, 48}, std::array<int, 2>{128, 96}}) {
    RenderDevice device;
    platform::DisplayInfo display;
    display.name = "test";
    display.modes.push_back({size[0], size[1], 60, platform::DisplayFormat::X8R8G8B8});
    device.ReadAdapterInfo(display);
    DisplayMode mode;
    mode.width = size[0];
    mode.height = size[1];
    mode.colorBits = 32;
    mode.raw = display.modes[0];
    ASSERT_NE(device.CreateWindowAndDevice(nullptr, "test", mode, 0, 0, kDeviceWindowed), nullptr);
    device.Clear(kBlack, 1, kClearTarget | kClearDepth);
    Material plain;
    device.Begin2D();
    device.Set2DMaterial(&plain);
    const uint32_t red = kRed;
    Draw2DQuad(100, 100, 1, {200, 100}, {0, 0}, {1, 1}, &red);
    device.End2D();
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(device.ReadBackBuffer(&pixels, &w, &h));
    const int k = size[0] / 64;   // (100, 100)-(300, 200) times w / 640, h / 480
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool inside = x >= 10 * k && x < 30 * k && y >= 10 * k && y < 20 * k;
        ASSERT_EQ(pixels[size_t(y * w + x)], inside ? kRed : kBlack) << x << "," << y << " at " << w;
      }
  }
}

TEST_F(SpriteTest, OffScreenQuadsAreDroppedAndColoursTakeTheAlpha) {
  Device().Begin2D();
  // The right edge exactly at x = 0 is still drawn; a start past the width
  // is not.
  Draw2DQuad(-50, 0, 1, {50, 10}, {0, 0}, {1, 1}, nullptr);
  EXPECT_EQ(Device().QueuedQuads(), 1);
  Draw2DQuad(650, 0, 1, {50, 10}, {0, 0}, {1, 1}, nullptr);   // 65 > 64
  Draw2DQuad(0, -20, 1, {10, 10}, {0, 0}, {1, 1}, nullptr);
  EXPECT_EQ(Device().QueuedQuads(), 1);
  Device().End2D();

  EXPECT_EQ(SpriteColor(nullptr, 0.25f), 0x40FFFFFFu);
  const uint32_t c = 0x80112233u;
  EXPECT_EQ(SpriteColor(&c, 0.5f), 0x40112233u);
  EXPECT_EQ(SpriteColor(&c, 1.0f), c);
}

// An atlas of 16 x 16 texels on disk: columns 0-8 red, 9-15 green (a
// sprite's rectangle reaches the centre of the texel past its edge).
class AtlasTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    folder_ = TempPath("atlas");
    std::remove((folder_ + "/hud.tga").c_str());
    std::string mk = "mkdir -p " + folder_;
    ASSERT_EQ(std::system(mk.c_str()), 0);
    std::vector<uint32_t> argb(16 * 16);
    for (int i = 0; i < 256; ++i) argb[size_t(i)] = (i % 16) < 9 ? kRed : kGreen;
    Image image;
    image.SetFromArgb(argb.data(), 16, 16, 18);
    const std::vector<uint8_t> tga = WriteTga(image);
    std::ofstream(folder_ + "/hud.tga", std::ios::binary).write(reinterpret_cast<const char*>(tga.data()),
                                                                 long(tga.size()));
    std::ofstream(folder_ + "/hud.qed") << "hud_size = {16, 16}\n"
                                           "hud = { red = {0, 0, 8, 16}, green = {9, 0, 6, 16},\n"
                                           "  anim = {{0, 0, 16, 16}, {0, 0, 8, 8}, {8, 8, 8, 8}} }\n";
  }
  void TearDown() override {
    atlas_.reset();
    textures_->ReleaseBucket(3);
    std::remove((folder_ + "/hud.tga").c_str());
    std::remove((folder_ + "/hud.qed").c_str());
    std::remove(folder_.c_str());
    SpriteTest::TearDown();
  }
  void Load() {
    atlas_ = std::make_unique<SpriteAtlas>();
    const SpriteRequest requests[] = {
        {"red", &red_}, {"green", &green_}, {"anim", &anim_}, {"missing", &missing_}, {nullptr, nullptr}};
    ASSERT_EQ(atlas_->Load(folder_.c_str(), "hud", requests, 0, 3), 1);
    textures_->LoadNext(3);
  }
  std::string folder_;
  Acquired<TextureCache> textures_;  // the program's cache, which atlases fill
  std::unique_ptr<SpriteAtlas> atlas_;
  AtlasSprite *red_ = nullptr, *green_ = nullptr, *anim_ = nullptr, *missing_ = nullptr;
};

TEST_F(AtlasTest, LoadsFramesAndTextureRectangles) {
  Load();
  ASSERT_NE(red_, nullptr);
  EXPECT_EQ(red_->frameSizes.size(), 1u);
  EXPECT_EQ(red_->Size(), (std::array<float, 2>{8, 16}));
  EXPECT_EQ(red_->TextureRect(), (std::array<float, 4>{0.5f / 16, 0.5f / 16, 8.5f / 16, 16.5f / 16}));
  ASSERT_EQ(anim_->frameSizes.size(), 3u);
  EXPECT_EQ(anim_->frame, 0);
  anim_->frame = 2;
  EXPECT_EQ(anim_->TextureRect(), (std::array<float, 4>{8.5f / 16, 8.5f / 16, 16.5f / 16, 16.5f / 16}));
  // A name the atlas lacks reads as one frame of zeros.
  EXPECT_EQ(missing_->Size(), (std::array<float, 2>{0, 0}));
  // One material for the atlas: same texture and blend mode.
  EXPECT_EQ(red_->material, green_->material);
  EXPECT_EQ(atlas_->MaterialCount(), 1u);
  EXPECT_EQ(red_->material->flags, 0x43u);
  EXPECT_EQ(atlas_->DefaultSprite()->material->name, "NullMaterial");
  EXPECT_EQ(atlas_->DefaultSprite()->Size(), (std::array<float, 2>{8, 8}));
}

// A rectangle or size that is no number would put NaN into every vertex the
// sprite draws.
TEST_F(AtlasTest, RectanglesAndSizesThatAreNoNumberAreRefusedWithAMessage) {
  std::ofstream(folder_ + "/hud.qed") << "hud_size = {0/0, 16}\n"
                                         "hud = { red = {0, 0/0, 8, 16}, green = {9, 0, 6, 16}, anim = {1e30, 0, 1, 1} }\n";
  testing::internal::CaptureStderr();
  Load();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("hud.qed: a rectangle of sprite red is not within 16384 texels"), std::string::npos) << said;
  EXPECT_NE(said.find("sprite anim"), std::string::npos) << said;
  EXPECT_EQ(red_->Size(), (std::array<float, 2>{0, 0}));
  // The width that is no number counts as one texel.
  EXPECT_EQ(green_->TextureRect(), (std::array<float, 4>{9.5f, 0.5f / 16, 15.5f, 16.5f / 16}));
}

TEST_F(AtlasTest, SpritesDrawTheirTexels) {
  Load();
  Device().Begin2D();
  Device().Set2DMaterial(red_->material);
  // Device pixels: the green sprite on (4, 4)-(12, 20).
  SpriteAtlas::Draw2DQuadClipped(green_, 4, 4, 8, 16, nullptr);
  // Virtual screen at 0.1 pixels per unit: the red one (8 x 16 units) at
  // (200, 40), scale 20 -> (20, 4)-(36, 36).
  SpriteAtlas::DrawSprite(red_, 200, 40, 1, 20, nullptr);
  // The left half of the green sprite (a bar at half fill): (400, 40)
  // size 3 x 16 -> (40, 4)-(43, 20).
  SpriteAtlas::DrawSpritePart(green_, {0, 0.5f}, {0, 1}, 400, 40, 1, 10);
  Device().End2D();
  const std::vector<uint32_t> pixels = Pixels();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint32_t want = kBlack;
      if (x >= 4 && x < 12 && y >= 4 && y < 20) want = kGreen;
      if (x >= 20 && x < 36 && y >= 4 && y < 36) want = kRed;
      if (x >= 40 && x < 43 && y >= 4 && y < 20) want = kGreen;
      ASSERT_EQ(pixels[size_t(y * kWidth + x)], want) << x << "," << y;
    }
}

TEST_F(AtlasTest, ArcDrawsTheSectorOfAGauge) {
  Load();
  // The square first frame (16 x 16 texels) at scale 20 is 32 x 32 device
  // pixels, its centre on (32, 24).
  anim_->frame = 0;
  Device().Begin2D();
  Device().Set2DMaterial(anim_->material);
  Draw2DArc(anim_, 320, 240, 0, kPi / 2, {0.5f, 0.5f}, 1, 20);
  EXPECT_EQ(Device().QueuedQuads(), 2);   // two triangles
  Device().End2D();
  // The top-left quarter (16..32, 8..24), which is red (the left half of
  // the texture; its last columns sample the red-green seam); nothing else.
  const std::vector<uint32_t> pixels = Pixels();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t p = pixels[size_t(y * kWidth + x)];
      const bool inside = x >= 16 && x < 32 && y >= 8 && y < 24;
      if (inside && x >= 30) ASSERT_NE(p, kBlack) << x << "," << y;
      else ASSERT_EQ(p, inside ? kRed : kBlack) << x << "," << y;
    }

  // A sweep of 0 draws nothing visible; a negative sweep is the positive one
  // from the other side.
  Device().Clear(kBlack, 1, kClearTarget);
  Device().Begin2D();
  Device().Set2DMaterial(anim_->material);
  Draw2DArc(anim_, 320, 240, 0, 0, {0.5f, 0.5f}, 1, 20);
  Device().End2D();
  for (uint32_t p : Pixels()) ASSERT_EQ(p, kBlack);
  Device().Begin2D();
  Device().Set2DMaterial(anim_->material);
  Draw2DArc(anim_, 320, 240, kPi / 2, -kPi / 2, {0.5f, 0.5f}, 1, 20);
  Device().End2D();
  EXPECT_EQ(PixelAt(20, 12), kRed);
  EXPECT_EQ(PixelAt(40, 12), kBlack);
  EXPECT_EQ(PixelAt(20, 30), kBlack);
}

}  // namespace
}  // namespace vv::test
