/*
 * Checks the reading and writing of DDS texture files in memory. Some tests build headers by hand,
 * so that ParseDds meets bytes the writer had no part in; others parse back what WriteDds and
 * EncodeDds produce. The sizes worked out here are the rule the parser keeps: a file must be long
 * enough for all the faces and levels its header declares.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/DdsFile.h"
#include "render/Dxt.h"
#include "render/Image.h"
#include "render/TextureFormat.h"

namespace vv {
namespace {

// Stores the value low byte first whatever the host's byte order. The vector must already reach at
// + 4 bytes.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// A hand-made header: magic, then the 124-byte header with its pixel format
// at byte 76 of the file.
std::vector<uint8_t> Header(uint32_t w, uint32_t h, uint32_t mips, uint32_t pixelFlags, uint32_t fourCC,
                            uint32_t bits, uint32_t r, uint32_t a, uint32_t caps2 = 0) {
  // Fields that are not set below stay 0, among them the green and blue masks, so the tests'
  // formats have to follow from the flags, the code, the bit count and the red and alpha masks.
  std::vector<uint8_t> out(128, 0);
  std::memcpy(out.data(), "DDS ", 4);
  Put32(out, 4, 124);
  Put32(out, 12, h);
  Put32(out, 16, w);
  Put32(out, 28, mips);
  Put32(out, 76, 32);
  Put32(out, 80, pixelFlags);
  Put32(out, 84, fourCC);
  Put32(out, 88, bits);
  Put32(out, 92, r);
  Put32(out, 104, a);
  Put32(out, 112, caps2);
  return out;
}

constexpr uint32_t kFourCC = 0x4, kRgb = 0x40, kAlpha = 0x1;
// The four letters read as a little-endian word: 'D' is the low byte 0x44 and the digit is the
// high one, 0x31 for '1'.
constexpr uint32_t kDxt1 = 0x31545844, kDxt3 = 0x33545844, kDxt5 = 0x35545844;

TEST(DdsFile, FormatFromPixelFormat) {
  struct Case {
    uint32_t flags, fourCC, bits, red, alpha;
    int code;
  } cases[] = {
      {kFourCC, kDxt1, 0, 0, 0, 11},           {kFourCC, kDxt3, 0, 0, 0, 13},
      {kFourCC, kDxt5, 0, 0, 0, 15},           {kFourCC, 0x30315844, 0, 0, 0, 0},
      {kRgb, 0, 16, 0xF800, 0, 4},             {kRgb, 0, 16, 0x7C00, 0, 3},
      {kRgb | kAlpha, 0, 16, 0xF00, 0xF000, 17}, {kRgb | kAlpha, 0, 16, 0x7C00, 0x8000, 16},
      {kRgb, 0, 24, 0xFF0000, 0, 5},           {kRgb, 0, 32, 0xFF0000, 0, 6},
      {kRgb | kAlpha, 0, 32, 0xFF0000, 0xFF000000u, 18}, {kRgb, 0, 8, 0, 0, 0},
  };
  // Equal bit counts are told apart by their masks: 16 bits with red 0xF800 is 4, with red 0x7C00
  // it is 3, or 16 once alpha 0x8000 is there. Code 0 stands for a format that is not supported.
  for (const Case& c : cases) {
    DdsHeader h;
    h.pixelFlags = c.flags;
    h.fourCC = c.fourCC;
    h.bitCount = c.bits;
    h.redMask = c.red;
    h.alphaMask = c.alpha;
    EXPECT_EQ(FormatFromDds(h), c.code) << c.bits << " " << std::hex << c.fourCC;
  }
}

TEST(DdsFile, ParsesAHandMadeHeader) {
  auto file = Header(8, 4, 4, kFourCC, kDxt1, 0, 0, 0);
  // DXT1 takes 8 bytes for each 4x4 block: the 8x4 level has two blocks, and each smaller level
  // still takes a whole one.
  file.resize(128 + 2 * 8 + 8 + 8 + 8, 0);  // 8x4, 4x2, 2x1, 1x1
  DdsHeader h;
  ASSERT_TRUE(ParseDds(file.data(), file.size(), &h));
  EXPECT_EQ(h.width, 8u);
  EXPECT_EQ(h.height, 4u);
  EXPECT_EQ(h.mipCount, 4u);
  EXPECT_EQ(h.format, kFormatDxt1);
  // Level 2 follows the 16 bytes of level 0 and the 8 of level 1.
  EXPECT_EQ(DdsLevelOffset(h, 0, 2), 128u + 24u);
}

TEST(DdsFile, RefusesWhatItsLengthCannotHold) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"wrong magic", std::vector<uint8_t>(200, 'X')},
      {"header truncated", std::vector<uint8_t>{'D', 'D', 'S', ' ', 0}},
      {"zero width", Header(0, 4, 1, kRgb, 0, 32, 0xFF0000, 0)},
      {"huge size", Header(1u << 20, 4, 1, kRgb, 0, 32, 0xFF0000, 0)},
      {"unknown format", Header(4, 4, 1, kRgb, 0, 8, 0, 0)},
      {"more levels than the chain", Header(4, 4, 9, kRgb, 0, 32, 0xFF0000, 0)},
      {"data shorter than the levels", Header(4, 4, 3, kRgb, 0, 32, 0xFF0000, 0)},
      {"cube faces not square", Header(8, 4, 1, kRgb, 0, 32, 0xFF0000, 0, kDdsCubeMap)},
  };
  for (Case& c : cases) {
    // The 80 bytes hold a 4x4 level (64) and a 2x2 level (16). The three-level case needs 4 more
    // for its 1x1 level, so it is refused for its length.
    if (c.file.size() == 128) c.file.resize(128 + 64 + 16, 0);  // one 4x4 32-bit chain of 2 levels
    DdsHeader h;
    std::string error;
    EXPECT_FALSE(ParseDds(c.file.data(), c.file.size(), &h, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // A cube map needs six faces of data.
  auto cube = Header(4, 4, 1, kRgb, 0, 32, 0xFF0000, 0, kDdsCubeMap);
  // One 4x4 face of 32-bit pixels is 64 bytes, so this file is exactly one face short.
  cube.resize(128 + 5 * 64, 0);
  DdsHeader h;
  EXPECT_FALSE(ParseDds(cube.data(), cube.size(), &h));
  cube.resize(128 + 6 * 64, 0);
  EXPECT_TRUE(ParseDds(cube.data(), cube.size(), &h));
  EXPECT_EQ(h.Faces(), 6u);
}

TEST(DdsFile, WrittenFilesParseBack) {
  for (int code : {4, 3, 16, 17, 5, 6, 18, 11, 13, 15}) {
    for (bool cube : {false, true}) {
      const uint32_t faces = cube ? 6 : 1;
      // A cube stores a whole chain for every face, here of levels 8x8, 4x4 and 2x2.
      std::vector<uint8_t> levels(faces * ChainBytes(code, 8, 8, 3), 0x5A);
      std::vector<uint8_t> file = WriteDds(code, 8, 8, 3, cube, levels);
      DdsHeader h;
      ASSERT_TRUE(ParseDds(file.data(), file.size(), &h)) << code;
      EXPECT_EQ(h.format, code);
      EXPECT_EQ(h.mipCount, 3u);
      EXPECT_EQ(h.IsCube(), cube);
      EXPECT_EQ(file.size(), 128 + levels.size());
    }
  }
}

TEST(DdsFile, EncodesImagesWithChainsAndFaces) {
  Image image;
  std::vector<uint32_t> argb(6 * 4, 0xFF204060u);
  image.SetFromArgb(argb.data(), 6, 4, 18);
  // 24 bits: rows of 6 pixels padded from 18 to 20 bytes.
  std::vector<uint8_t> file = EncodeDds({image}, 5, true);
  DdsHeader h;
  ASSERT_TRUE(ParseDds(file.data(), file.size(), &h));
  EXPECT_EQ(h.mipCount, 3u);
  // The levels are 6x4, 3x2 and 1x1. Their rows of 18, 9 and 3 bytes are padded to 20, 12 and 4.
  EXPECT_EQ(file.size(), 128u + 20 * 4 + 12 * 2 + 4);
  // The 1x1 level keeps the flat colour through the averaging, and its bytes run blue, green, red:
  // 0x60 first and 0x20 third.
  const uint8_t* last = file.data() + DdsLevelOffset(h, 0, 2);
  EXPECT_EQ(last[0], 0x60);
  EXPECT_EQ(last[2], 0x20);

  std::vector<Image> faces(6, image);
  EXPECT_TRUE(EncodeDds(faces, 11, false).empty());  // cube faces must be square
  image.Resize(4, 4);
  faces.assign(6, image);
  // No argument asks for a cube map; passing six images makes one.
  file = EncodeDds(faces, 11, false);
  ASSERT_TRUE(ParseDds(file.data(), file.size(), &h));
  EXPECT_TRUE(h.IsCube());
  // The last face decodes to the colour within the 5:6:5 steps.
  for (uint32_t c : DecodeDxt(11, file.data() + DdsLevelOffset(h, 5, 0), 4, 4))
    for (int shift : {0, 8, 16}) EXPECT_NEAR(int((c >> shift) & 255), int((0xFF204060u >> shift) & 255), 4);
}

}  // namespace
}  // namespace vv
