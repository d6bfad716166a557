// The demo particle atlas: the game's reader takes it, and every cell the
// effects name has something drawn in it.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DemoParticleAtlas.h"
#include "render/Image.h"
#include "render/TgaFile.h"

namespace vv {
namespace {

TEST(ParticleAtlasTest, EveryCellTheEffectsUseIsDrawn) {
  const std::vector<uint8_t> tga = demo::ParticleAtlasTga();
  Image image;
  ASSERT_EQ(LoadTgaFromMemory(tga.data(), tga.size(), &image), TgaResult::kOk);
  ASSERT_EQ(image.width, demo::kParticleAtlasSize);
  ASSERT_EQ(image.height, demo::kParticleAtlasSize);
  const std::vector<uint32_t> argb = image.ConvertToArgb();
  EXPECT_EQ(argb, demo::ParticleAtlasPixels());   // top row first, as drawn

  auto drawn = [&](uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
    const uint32_t c = demo::kParticleCell;
    for (uint32_t y = top * c; y < (top + h) * c; ++y)
      for (uint32_t x = left * c; x < (left + w) * c; ++x)
        if (argb[size_t(y) * demo::kParticleAtlasSize + x] >> 24) return true;
    return false;
  };
  struct Sprite {
    uint32_t left, top, w, h;
  };
  std::vector<Sprite> sprites;
  for (uint32_t j = 0; j < 8; ++j)
    for (uint32_t i = 0; i < 4; ++i) sprites.push_back({i, j, 1, 1});   // surface debris, broken pieces
  for (uint32_t i = 0; i < 4; ++i) {
    sprites.push_back({4 + 2 * (i % 2), 2 * (i / 2), 2, 2});     // smoke of fires and blasts
    sprites.push_back({10 + i % 2, i / 2, 1, 1});                // wheel dust
    sprites.push_back({0 + 2 * (i % 2), 8 + 2 * (i / 2), 2, 2}); // dirt
    sprites.push_back({8 + 2 * (i % 2), 8 + 2 * (i / 2), 2, 2}); // dust, tyre smoke
    sprites.push_back({4 + 2 * (i % 2), 12 + 2 * (i / 2), 2, 2});   // exhaust, trails
    sprites.push_back({4 + i, 10, 1, 1});                        // small flames
    sprites.push_back({4 + i, 11, 1, 1});                        // slow sparks
  }
  for (uint32_t f = 0; f < 8; ++f) {   // glass and its animation frames
    sprites.push_back({12 + f % 4, f / 4, 1, 1});
    sprites.push_back({12 + f % 4, 2 + f / 4, 1, 1});
  }
  for (uint32_t i = 0; i < 2; ++i) {
    sprites.push_back({8 + 2 * i, 2, 2, 2});   // object fire
    sprites.push_back({4 + i, 8, 1, 1});       // backfire
    sprites.push_back({4 + i, 9, 1, 1});       // nitro
    sprites.push_back({6, 8 + i, 2, 1});       // streaks
    sprites.push_back({8 + 4 * i, 12, 4, 4});  // water
  }
  sprites.push_back({12, 8, 4, 4});            // the blast's flame
  for (const Sprite& s : sprites) EXPECT_TRUE(drawn(s.left, s.top, s.w, s.h)) << s.left << "," << s.top;
  EXPECT_FALSE(drawn(0, 12, 4, 4));            // no effect uses this corner
}

}  // namespace
}  // namespace vv
