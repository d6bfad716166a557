#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/Dxt.h"

namespace vv {
namespace {

TEST(Dxt, DecodesHandMadeBlocks) {
  uint32_t px[16];
  // DXT1, four-colour mode: red (0xF800) and blue (0x001F); indices 0, 1, 2, 3.
  const uint8_t dxt1[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};
  DecodeDxtBlock(11, dxt1, px);
  EXPECT_EQ(px[0], 0xFFFF0000u);
  EXPECT_EQ(px[1], 0xFF0000FFu);
  EXPECT_EQ(px[2], 0xFFAA0055u);  // two thirds red
  EXPECT_EQ(px[3], 0xFF5500AAu);
  EXPECT_EQ(px[4], 0xFFFF0000u);
  // Three-colour mode (c0 <= c1): index 3 is transparent black.
  const uint8_t dxt1a[8] = {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0, 0, 0};
  DecodeDxtBlock(11, dxt1a, px);
  EXPECT_EQ(px[0], 0u);
  EXPECT_EQ(px[3], 0u);
  EXPECT_EQ(px[4], 0xFF0000FFu);

  // DXT3: 4-bit alpha per pixel, nibble order low first.
  uint8_t dxt3[16] = {0x3F, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0};
  DecodeDxtBlock(13, dxt3, px);
  EXPECT_EQ(px[0], 0xFF00FF00u);
  EXPECT_EQ(px[1], 0x3300FF00u);
  EXPECT_EQ(px[2], 0x0000FF00u);

  // DXT5: alpha 255 and 0 interpolated in eight steps; pixel 0 has index 2
  // (six sevenths of a0), pixel 1 index 1 (a1), the rest index 0.
  uint8_t dxt5[16] = {255, 0, 0x0A, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  DecodeDxtBlock(15, dxt5, px);
  EXPECT_EQ(px[0] >> 24, 218u);
  EXPECT_EQ(px[1] >> 24, 0u);
  EXPECT_EQ(px[2] >> 24, 255u);
  EXPECT_EQ(px[0] & 0xFFFFFF, 0xFFFFFFu);
}

TEST(Dxt, EncodedBlocksDecodeToTheirColours) {
  // Two flat colours per block and alpha steps that each format keeps.
  std::vector<uint32_t> argb(8 * 4);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 8; ++x) argb[y * 8 + x] = x < 4 ? (y < 2 ? 0xFFFF0000u : 0xFF0000FFu) : 0x00000000u;
  for (int code : {11, 13, 15}) {
    std::vector<uint8_t> blocks = EncodeDxt(code, argb.data(), 8, 4);
    EXPECT_EQ(blocks.size(), code == 11 ? 16u : 32u);
    EXPECT_EQ(DecodeDxt(code, blocks.data(), 8, 4), argb) << code;
  }
  // A part block at the edge (6 x 2) still takes whole blocks.
  std::vector<uint32_t> small(12, 0xFF00FF00u);
  std::vector<uint8_t> blocks = EncodeDxt(11, small.data(), 6, 2);
  EXPECT_EQ(blocks.size(), 16u);
  EXPECT_EQ(DecodeDxt(11, blocks.data(), 6, 2), small);
}

}  // namespace
}  // namespace vv
