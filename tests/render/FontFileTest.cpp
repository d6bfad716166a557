#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/FontFile.h"

namespace vv {
namespace {

// Version 5, cell 8, padding 1, metric 6, line 10; highest code 2 with
// indices {0, 1, 9}; two glyphs.
std::vector<uint8_t> HandMadeFont() {
  return {
      5, 0, 0, 0,                                     // version
      0, 0, 0, 0x41, 0, 0, 0x80, 0x3F, 0, 0, 0xC0, 0x40, 0, 0, 0x20, 0x41,   // 8, 1, 6, 10
      2, 0,                                           // highest code
      0, 0, 1, 0, 9, 0,                               // glyph index (9 is past the table)
      2, 0, 0, 0,                                     // glyph count
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3E, 0, 0, 0x80, 0x3E,   // 0, 0, .25, .25
      1, 0, 5, 0, 6, 0, 0, 0,
      0, 0, 0x80, 0x3E, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0x80, 0x3E,   // .25, 0, .5, .25
      0xFF, 0xFF, 4, 0, 0xFE, 0xFF, 7, 0,             // -1, 4, -2, 7
  };
}

TEST(FontFile, ReadsHandMadeBytesAndWritesThemBack) {
  const std::vector<uint8_t> bytes = HandMadeFont();
  FontData font;
  ASSERT_EQ(ReadFontData(bytes.data(), bytes.size(), &font), FontFileResult::kOk);
  EXPECT_EQ(font.cellHeight, 8.0f);
  EXPECT_EQ(font.topPadding, 1.0f);
  EXPECT_EQ(font.metric3, 6.0f);
  EXPECT_EQ(font.lineHeight, 10.0f);
  ASSERT_EQ(font.glyphIndex.size(), 3u);
  EXPECT_EQ(font.glyphIndex[1], 1);
  EXPECT_EQ(font.glyphIndex[2], 0);   // past the glyph table: the fallback
  ASSERT_EQ(font.glyphs.size(), 2u);
  EXPECT_EQ(font.glyphs[0].u1, 0.25f);
  EXPECT_EQ(font.glyphs[0].left, 1);
  EXPECT_EQ(font.glyphs[0].advance, 6);
  EXPECT_EQ(font.glyphs[1].u0, 0.25f);
  EXPECT_EQ(font.glyphs[1].u1, 0.5f);
  EXPECT_EQ(font.glyphs[1].left, -1);
  EXPECT_EQ(font.glyphs[1].advance, -2);
  EXPECT_EQ(font.glyphs[1].unused, 7);

  std::vector<uint8_t> expected = bytes;
  expected[26] = 0;   // the out-of-range index is written as read
  EXPECT_EQ(WriteFontData(font), expected);
}

TEST(FontFile, RefusesOtherVersionsAndDamagedFiles) {
  std::vector<uint8_t> bytes = HandMadeFont();
  FontData font;
  bytes[0] = 4;
  EXPECT_EQ(ReadFontData(bytes.data(), bytes.size(), &font), FontFileResult::kBadVersion);
  bytes[0] = 5;
  // Every cut short of the last glyph record is damaged.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_NE(ReadFontData(bytes.data(), n, &font), FontFileResult::kOk) << n;
  // No glyphs: nothing to fall back on.
  std::vector<uint8_t> empty(bytes.begin(), bytes.begin() + 28);
  empty.insert(empty.end(), {0, 0, 0, 0});
  std::string error;
  EXPECT_EQ(ReadFontData(empty.data(), empty.size(), &font, &error), FontFileResult::kBadData);
  EXPECT_EQ(error, "no glyphs");
  // A huge glyph count is checked against the data, not allocated.
  std::vector<uint8_t> huge = bytes;
  huge[28] = huge[29] = huge[30] = huge[31] = 0xFF;
  EXPECT_EQ(ReadFontData(huge.data(), huge.size(), &font), FontFileResult::kBadData);
}

}  // namespace
}  // namespace vv
