/*
 * Checks Image on pictures of a few pixels, comparing raw bytes or A8R8G8B8 words with values
 * worked out by hand. Reading puts bytes behind a format code and calls ConvertToArgb; writing
 * starts from SetFromArgb and packs through ConvertTo or a format code given directly. The resize
 * checks look at their colours through ConvertToArgb too, so a fault in reading shows up there as
 * well.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/Image.h"

namespace vv {
namespace {

// The bytes replace what Create allocated, so they must be exactly one pixel of that code's size.
Image OnePixel(int code, std::vector<uint8_t> bytes) {
  Image image;
  image.Create(1, 1, code);
  image.pixels = bytes;
  return image;
}

TEST(Image, ReadsEveryLayoutAsArgb) {
  struct Case {
    int code;
    // Bytes are in memory order, low byte first: {0x1F, 0xFC} is the word 0xFC1F, with red 31,
    // green 0 and blue 31.
    std::vector<uint8_t> bytes;
    uint32_t argb;
  } cases[] = {
      {3, {0x1F, 0xFC}, 0xFFFF00FFu},          // X1R5G5B5: the top bit is not alpha
      {3, {0x10, 0x42}, 0xFF848484u},          // 5-bit 16 -> (16 << 3) | (16 >> 2)
      {4, {0xE0, 0x07}, 0xFF00FF00u},          // R5G6B5 green
      {4, {0x20, 0x00}, 0xFF000400u},          // 6-bit 1 -> (1 << 2) | (1 >> 4)
      {5, {0x01, 0x02, 0x03}, 0xFF030201u},    // B, G, R
      {6, {0x01, 0x02, 0x03, 0x00}, 0xFF030201u},
      {16, {0x1F, 0x00}, 0x000000FFu},         // A1R5G5B5 without its alpha bit
      {16, {0x1F, 0x80}, 0xFF0000FFu},
      {17, {0x21, 0x43}, 0x44332211u},         // each 4-bit channel times 17
      {18, {0x01, 0x02, 0x03, 0x80}, 0x80030201u},
  };
  for (const Case& c : cases) {
    Image image = OnePixel(c.code, c.bytes);
    EXPECT_EQ(image.ConvertToArgb()[0], c.argb) << "code " << c.code;
  }
}

TEST(Image, PaletteIndexUsesThePaletteOrGrey) {
  Image image = OnePixel(2, {7});
  EXPECT_EQ(image.ConvertToArgb()[0], 0xFF070707u);
  // 256 entries of three bytes. Entry 7 starts at byte 3 * 7 = 21.
  image.palette.assign(768, 0);
  image.palette[21] = 0x10;  // B
  image.palette[22] = 0x20;  // G
  image.palette[23] = 0x30;  // R
  EXPECT_EQ(image.ConvertToArgb()[0], 0xFF302010u);
}

TEST(Image, ConvertToPacksEachLayout) {
  struct Case {
    int code;
    std::vector<uint8_t> bytes;
    uint32_t pitch;
  } cases[] = {
      {2, {0x56}, 1},              // green byte, grey palette
      {3, {0x4F, 0x49}, 2},
      {4, {0xAF, 0x92}, 2},
      {5, {0x78, 0x56, 0x91}, 3},
      {16, {0x4F, 0xC9}, 2},
      {17, {0x57, 0xC9}, 2},
      {19, {0xC0}, 1},
  };
  for (const Case& c : cases) {
    Image image;
    // Packing drops low bits without rounding: red 0x91, green 0x56 and blue 0x78 become 18, 10
    // and 15 in five bits, which is 0x494F in X1R5G5B5.
    image.SetFromArgb(std::vector<uint32_t>{0xC0915678u}.data(), 1, 1, 18);
    image.ConvertTo(c.code);
    EXPECT_EQ(image.format, c.code);
    EXPECT_EQ(image.pitch, c.pitch) << "code " << c.code;
    EXPECT_EQ(image.pixels, c.bytes) << "code " << c.code;
  }
  Image image;
  image.SetFromArgb(std::vector<uint32_t>{0x01020304u}.data(), 1, 1, 18);
  image.ConvertTo(2);
  ASSERT_EQ(image.palette.size(), 768u);
  EXPECT_EQ(image.palette[3 * 200 + 1], 200);
  image.ConvertTo(99);  // an unknown code keeps words, recorded as 6
  EXPECT_EQ(image.format, 6);
  EXPECT_EQ(image.bytesPerPixel, 4u);
}

// Ten pixels need two bytes a row, the leftmost pixel in the top bit. Pixels 8 and 9 give 0xC0 in
// the second byte, and alpha 0x7F is just too low to set a bit.
TEST(Image, BitmaskSetsBitsWhereAlphaIsHighAndPadsRows) {
  std::vector<uint32_t> argb(10, 0x7F000000u);
  argb[0] = argb[8] = argb[9] = 0x80000000u;
  Image image;
  image.SetFromArgb(argb.data(), 10, 1, 32);
  EXPECT_EQ(image.pitch, 2u);
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0x80, 0xC0}));
}

TEST(Image, ResizeInterpolatesBilinearly) {
  Image image;
  const uint32_t src[4] = {0xFF000000u, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
  image.SetFromArgb(src, 2, 2, 18);
  // Three samples across two pixels fall at 0, 0.5 and 1, so corners are exact and out[1] is 127.5
  // rounded up to 0x80.
  image.Resize(3, 3);
  ASSERT_EQ(image.width, 3u);
  std::vector<uint32_t> out = image.ConvertToArgb();
  EXPECT_EQ(out[0], 0xFF000000u);
  EXPECT_EQ(out[2], 0xFF0000FFu);
  EXPECT_EQ(out[8], 0xFFFF0000u);
  // The centre mixes all four by a quarter each: 255 / 4 + 0.5 rounds to 64.
  EXPECT_EQ(out[4], 0xFF404040u);
  EXPECT_EQ(out[1], 0xFF000080u);
}

// Exact samples keep their value: rounding half up, not to even (17.5 would
// become 18 and shift every odd channel).
TEST(Image, ResizeToASideOfOneTakesTheFirstRowOrColumn) {
  Image image;
  const uint32_t src[4] = {0xFF111111u, 0xFF222222u, 0xFF333333u, 0xFF444444u};
  image.SetFromArgb(src, 2, 2, 18);
  Image column = image;
  column.Resize(1, 2);
  EXPECT_EQ(column.ConvertToArgb(), (std::vector<uint32_t>{0xFF111111u, 0xFF333333u}));
  image.Resize(1, 1);
  EXPECT_EQ(image.ConvertToArgb(), (std::vector<uint32_t>{0xFF111111u}));
}

TEST(Image, ResizeKeepsTheFormatOrTakesTheRequestedOne) {
  Image image;
  image.Create(4, 4, 5);
  image.Resize(2, 2);
  EXPECT_EQ(image.format, 5);
  // Two pixels of three bytes: rows are not padded to four.
  EXPECT_EQ(image.pitch, 6u);
  image.Resize(3, 1, 16);
  EXPECT_EQ(image.format, 16);
}

TEST(Image, CopyRectCopiesClippedAndOnlyBetweenEqualFormats) {
  Image source, target;
  source.Create(3, 3, 19);
  for (int i = 0; i < 9; ++i) source.pixels[i] = uint8_t(i + 1);
  target.Create(4, 4, 19);
  // From (1, 1) the 3 x 3 source has only 2 x 2 pixels left, which land at column 2 of row 1.
  Image::CopyRect(source, 5, target, 2, 1, 1, 1, 5);  // clipped to 2 x 2
  EXPECT_EQ(target.pixels, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 5, 6, 0, 0, 8, 9, 0, 0, 0, 0}));
  Image other;
  other.Create(4, 4, 18);
  Image::CopyRect(source, 3, other, 0, 0, 0, 0, 3);
  EXPECT_EQ(other.pixels, std::vector<uint8_t>(64, 0));
}

}  // namespace
}  // namespace vv
