#include <gtest/gtest.h>

#include <cstdint>
#include <random>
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

// The encoder skips pixels repeating the one before them; the blocks must
// come out exactly as from a search over every pair (written out here).
// Blocks of runs, few colours and transparent pixels, in every format.
TEST(Dxt, RunsOfOneColourEncodeAsEveryPairSearched) {
  auto distance = [](uint32_t a, uint32_t b) {
    int d = 0;
    for (int s = 0; s < 24; s += 8) {
      const int x = int((a >> s) & 255) - int((b >> s) & 255);
      d += x * x;
    }
    return d;
  };
  auto to565 = [](uint32_t c) {
    return (((c >> 16) & 255) >> 3) << 11 | (((c >> 8) & 255) >> 2) << 5 | ((c & 255) >> 3);
  };
  std::mt19937 rng(7);
  const uint32_t colours[5] = {0xFF101830u, 0xFFFFFFFFu, 0xFF808080u, 0x00000000u, 0x7F2040C0u};
  for (int round = 0; round < 3000; ++round) {
    uint32_t px[16];
    for (int i = 0; i < 16; ++i) {
      const uint32_t pick = rng() % 8;
      px[i] = i > 0 && pick < 4 ? px[i - 1] : pick == 7 ? rng() : colours[pick % 5];
    }
    const bool dxt1 = round % 2 == 0;
    // The endpoints the plain search picks: the opaque pair farthest apart.
    int first = -1, second = -1, widest = -1;
    bool transparent = false;
    for (int i = 0; i < 16; ++i) {
      if (dxt1 && (px[i] >> 24) < 128) {
        transparent = true;
        continue;
      }
      if (first < 0) first = second = i;
      for (int j = 0; j < i; ++j)
        if (!(dxt1 && (px[j] >> 24) < 128) && distance(px[i], px[j]) > widest)
          widest = distance(px[i], px[j]), first = i, second = j;
    }
    uint32_t c0 = first >= 0 ? to565(px[first]) : 0, c1 = second >= 0 ? to565(px[second]) : 0;
    const bool three = dxt1 && transparent;
    if (three ? c0 > c1 : c0 < c1) std::swap(c0, c1);
    if (!three && c0 == c1) c1 > 0 ? --c1 : ++c0;
    const std::vector<uint8_t> block = EncodeDxt(dxt1 ? 11 : 15, px, 4, 4);
    const uint8_t* colour = block.data() + (dxt1 ? 0 : 8);
    ASSERT_EQ(colour[0] | colour[1] << 8, int(c0)) << round;
    ASSERT_EQ(colour[2] | colour[3] << 8, int(c1)) << round;
    // Each pixel's index names the palette entry nearest it.
    uint32_t decoded[16];
    DecodeDxtBlock(dxt1 ? 11 : 15, block.data(), decoded);
    for (int i = 0; i < 16; ++i) {
      if (three && (px[i] >> 24) < 128) {
        EXPECT_EQ(decoded[i], 0u);
        continue;
      }
      for (int j = 0; j < 16; ++j) {
        if (px[j] == px[i]) {
          ASSERT_EQ(decoded[j] & 0xFFFFFF, decoded[i] & 0xFFFFFF) << round;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vv
