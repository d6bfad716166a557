// Fonts: measuring, wrapping and drawing read back from the back buffer,
// the registry and its script functions.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "render/Font.h"
#include "render/FontRegistry.h"
#include "render/Image.h"
#include "render/TgaFile.h"
#include "script/ScriptState.h"

namespace vv::test {
namespace {

constexpr uint32_t kRed = 0xFFFF0000u;

// Every glyph is an opaque white block (the texture is white), 5 pixels
// wide, drawn one pixel right of the pen and advancing 6 in all; '.' is 1
// wide and 2 in all; '#' is 3 in all. Cell 8, line 10.
FontData BlockFontData() {
  FontData d;
  d.cellHeight = 8;
  d.lineHeight = 10;
  d.glyphIndex.assign(128, 1);
  d.glyphIndex[0] = 0;
  d.glyphIndex['.'] = 2;
  d.glyphIndex['#'] = 3;
  FontGlyph block{0, 0, 1, 1, 1, 5, 5, 0};
  FontGlyph dot{0, 0, 1, 1, 0, 1, 2, 0};
  FontGlyph hash{0, 0, 1, 1, 0, 3, 3, 0};
  d.glyphs = {block, block, dot, hash};
  return d;
}

DeviceTexture* WhiteTexture(RenderDevice& device) {
  Image image;
  std::vector<uint32_t> white(16, 0xFFFFFFFFu);
  image.SetFromArgb(white.data(), 4, 4, 18);
  return device.CreateTextureFromImage(nullptr, image, 0);
}

class FontTest : public ShadedTest {
 protected:
  void SetUp() override {
    ShadedTest::SetUp();
    SetGlobalFontScale(1.0f);
    font_ = std::make_unique<Font>(BlockFontData(), WhiteTexture(Device()));
    font_->color = kRed;
  }
  void TearDown() override {
    font_.reset();
    SetGlobalFontScale(1.0f);
    ShadedTest::TearDown();
  }
  // Rows y0..y1 and columns x0..x1 (exclusive) hold exactly the lit pixels.
  void ExpectLit(const std::vector<std::array<int, 4>>& boxes) {
    const std::vector<uint32_t> pixels = Pixels();
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        bool inside = false;
        for (const auto& b : boxes) inside |= x >= b[0] && x < b[2] && y >= b[1] && y < b[3];
        ASSERT_EQ(pixels[size_t(y) * kWidth + x], inside ? kRed : 0xFF000000u) << x << "," << y;
      }
  }
  std::unique_ptr<Font> font_;
};

TEST_F(FontTest, TextLandsOnItsMeasuredPixels) {
  float w = 0, h = 0;
  font_->MeasureText(u"AB", &w, &h, true, false);
  EXPECT_EQ(w, 12.0f);
  EXPECT_EQ(h, 8.0f);
  font_->DrawString(u"AB", 10, 8);
  ExpectLit({{11, 8, 16, 16}, {17, 8, 22, 16}});
  EXPECT_EQ(font_->OpenDraws(), 0);
  EXPECT_EQ(font_->GetMaterial().blendMode, 1u);
}

TEST_F(FontTest, AlignmentPaddingScaleAndNewLines) {
  // Centred on x = 32: each line on its own width.
  font_->DrawText(32, 2, kTextCentered, 0, u"AB\nA");
  ExpectLit({{27, 2, 32, 10}, {33, 2, 38, 10}, {30, 12, 35, 20}});
  Device().Clear(0xFF000000u, 1, kClearTarget);
  // Right-aligned at 40, moved down by the top padding; a trailing new line
  // draws nothing more.
  font_->SetTopPadding(3);
  font_->DrawText(40, 0, kTextRightAligned, 0, u"A\n");
  ExpectLit({{35, 3, 40, 11}});
  Device().Clear(0xFF000000u, 1, kClearTarget);
  // The global scale doubles every metric.
  font_->SetTopPadding(0);
  SetGlobalFontScale(2.0f);
  font_->DrawString(u"A", 4, 4);
  ExpectLit({{6, 4, 16, 20}});
}

TEST_F(FontTest, EllipsisCutsPastTheMaximumWidth) {
  // Four blocks are 24 wide; within 15 one block and the three dots (6
  // wide) fit.
  font_->DrawText(0, 0, kTextEllipsis, 15, u"AAAA");
  ExpectLit({{1, 0, 6, 8}, {6, 0, 7, 8}, {8, 0, 9, 8}, {10, 0, 11, 8}});
  Device().Clear(0xFF000000u, 1, kClearTarget);
  // A maximum width of 0 draws the whole text.
  font_->DrawText(0, 0, kTextEllipsis, 0, u"AAAA");
  ExpectLit({{1, 0, 6, 8}, {7, 0, 12, 8}, {13, 0, 18, 8}, {19, 0, 24, 8}});
}

TEST_F(FontTest, MeasuresWithColourCodes) {
  struct Case {
    const char16_t* text;
    bool stop, skip;
    float width, height;
  } cases[] = {
      {u"AB", false, false, 12, 8},
      {u"##5", true, true, 9, 8},      // '#' then '5'
      {u"#12A", true, true, 6, 8},      // 'A' alone
      {u"#A", true, true, 9, 8},        // a lone '#' counts
      {u"##5", true, false, 12, 8},     // codes not skipped
      {u"A\nAAA", true, false, 6, 8},   // stops at the new line
      {u"A\nAAA", false, false, 18, 18},
      {u"", false, false, 0, 8},
  };
  for (const Case& c : cases) {
    float w = -1, h = -1;
    font_->MeasureText(c.text, &w, &h, c.stop, c.skip);
    EXPECT_EQ(w, c.width) << std::u16string(c.text).size();
    EXPECT_EQ(h, c.height);
  }
  EXPECT_EQ(font_->GetCharAdvance(u'A'), 6.0f);
  EXPECT_EQ(font_->GetCharAdvance(u'\x4E00'), 6.0f);   // past the highest code: glyph 0
  EXPECT_EQ(font_->MeasurePrintf(u"%d%s", 12, u"A"), 18.0f);
}

TEST_F(FontTest, WrapsWordsAndGivesOverlongWordsALine) {
  // 20 wide: "AA AA" is 30, so each word takes a line, the measured height
  // (one cell) below the last.
  font_->DrawTextWrapped(u"AA AA", 0, 0, 20);
  ExpectLit({{1, 0, 6, 8}, {7, 0, 12, 8}, {1, 8, 6, 16}, {7, 8, 12, 16}});
  Device().Clear(0xFF000000u, 1, kClearTarget);
  // A word wider than the width is drawn on its own and the words after it
  // follow; the box variant steps x per line.
  font_->DrawTextWrappedBox(u"AAAA A", 0, 0, 10, 4);
  ExpectLit({{1, 0, 6, 8}, {7, 0, 12, 8}, {13, 0, 18, 8}, {19, 0, 24, 8}, {5, 8, 10, 16}});
  // The measure draws nothing and gives the lines' height: what a box
  // around the text needs.
  Device().Clear(0xFF000000u, 1, kClearTarget);
  EXPECT_EQ(font_->MeasureWrapped(u"AA AA", 20), 16.0f);
  EXPECT_EQ(font_->MeasureWrapped(u"AA AA", 40), 8.0f);
  EXPECT_EQ(font_->MeasureWrapped(u"", 40), 0.0f);
  ExpectLit({});
}

TEST_F(FontTest, LongTextFlushesInPartsWithoutLosingGlyphs) {
  // 2,000 glyphs need several partial flushes of the command buffer.
  std::u16string text(2000, u'A');
  font_->scaleX = 0.01f;
  font_->DrawString(text.c_str(), 0, 0);
  EXPECT_EQ(font_->OpenDraws(), 0);
  EXPECT_EQ(font_->UsedWords(), 0);
  // Printf formats into a bounded buffer: a huge width is cut, not overrun.
  font_->scaleX = 1;
  font_->Printf(0, 20, u"%5000d", 7);
  EXPECT_EQ(font_->OpenDraws(), 0);
}

TEST_F(FontTest, TextStyleSavesAndRestores) {
  TextStyle style;
  font_->alignment = 0x10 | kTextCentered;
  TextStyle::Save(font_.get(), &style, kTextRightAligned, 2, 3, 0xFF00FF00u);
  EXPECT_EQ(font_->scaleX, 2.0f);
  EXPECT_EQ(font_->scaleY, 3.0f);
  EXPECT_EQ(font_->color, 0xFF00FF00u);
  EXPECT_EQ(font_->alignment, 0x10u | kTextRightAligned);
  font_->alignment |= 0x20;
  TextStyle::Restore(&style);
  EXPECT_EQ(font_->scaleX, 1.0f);
  EXPECT_EQ(font_->color, kRed);
  EXPECT_EQ(font_->alignment, 0x30u | kTextCentered);   // only the two bits come back
}

// Font files on disk (no archive is mounted in the tests).
class FontRegistryTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    Image image;
    std::vector<uint32_t> white(16, 0xFFFFFFFFu);
    image.SetFromArgb(white.data(), 4, 4, 18);
    Write(TempPath("font.tga"), WriteTga(image));
    Write(TempPath("font.tga2.tga"), WriteTga(image));
    Write(TempPath("font.dat"), WriteFontData(BlockFontData()));
    FontData old = BlockFontData();
    std::vector<uint8_t> v4 = WriteFontData(old);
    v4[0] = 4;
    Write(TempPath("font4.dat"), v4);
  }
  void TearDown() override {
    registry_.DestroyFonts();
    for (const char* f : {"font.tga", "font.tga2.tga", "font.dat", "font4.dat", "fonts.qed"})
      std::remove(TempPath(f).c_str());
    FontTest::TearDown();
  }
  static void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  }
  FontRegistry registry_;
};

TEST_F(FontRegistryTest, SharesFontsByTextureAndFindsNamesExactly) {
  const std::string tga = TempPath("font.tga"), dat = TempPath("font.dat");
  ASSERT_TRUE(registry_.AddFont("Menu", tga.c_str(), dat.c_str(), 2));
  ASSERT_TRUE(registry_.AddFont("Hud", tga.c_str(), dat.c_str(), 7));
  Font* menu = registry_.Find("Menu");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(registry_.Find("Hud"), menu);
  EXPECT_EQ(menu->Data().topPadding, 2.0f);   // the second padding is ignored
  EXPECT_TRUE(registry_.At(1).shared);
  EXPECT_EQ(registry_.Find("menu"), nullptr);
  // Version 4 gives no font.
  EXPECT_FALSE(registry_.AddFont("Old", TempPath("font.tga2.tga").c_str(), TempPath("font4.dat").c_str(), 0));
  // Twenty entries at most.
  for (int i = registry_.Count(); i < kFontRegistryCapacity; ++i)
    ASSERT_TRUE(registry_.AddFont(("F" + std::to_string(i)).c_str(), tga.c_str(), dat.c_str(), 0));
  EXPECT_FALSE(registry_.AddFont("Extra", tga.c_str(), dat.c_str(), 0));
  EXPECT_EQ(registry_.Count(), kFontRegistryCapacity);
}

TEST_F(FontRegistryTest, FontsFileThroughTheScriptFunctions) {
  const std::string qed = TempPath("fonts.qed");
  std::ofstream(qed) << "Fonts = { DataPath = 'x', Small = { Texture = '" << TempPath("font.tga") << "', Data = '"
                     << TempPath("font.dat") << "', TopPadding = 3 } }\nGlobalFontScale = 1.5\n";
  ScriptState state("fonts");
  Acquired<FontRegistry> program;
  AddAllFonts(state.State(), qed.c_str());
  Font* small = program->Find("Small");
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(program->Count(), 1);   // DataPath is not a font
  EXPECT_EQ(small->Data().topPadding, 3.0f);
  EXPECT_EQ(GlobalFontScale(), 1.5f);
  const std::string lookups = "F = GetFont('Small'); G = GetFont('None')";
  ASSERT_EQ(state.RunBuffer(lookups.data(), lookups.size(), "t"), kScriptOk);
  lua_getglobal(state.State(), "F");
  EXPECT_EQ(lua_touserdata(state.State(), -1), small);
  lua_getglobal(state.State(), "G");
  EXPECT_EQ(lua_touserdata(state.State(), -1), nullptr);
  lua_pop(state.State(), 2);
}

// A padding or scale that is no number or far out of range would move or
// size every text to nowhere: the default, with a message naming the file.
TEST_F(FontRegistryTest, PaddingsAndScalesOutOfRangeTakeTheirDefaults) {
  const std::string qed = TempPath("fonts.qed");
  std::ofstream(qed) << "Fonts = { Small = { Texture = '" << TempPath("font.tga") << "', Data = '"
                     << TempPath("font.dat") << "', TopPadding = 0/0 } }\nGlobalFontScale = 1e30\n";
  ScriptState state("fonts");
  Acquired<FontRegistry> program;
  testing::internal::CaptureStderr();
  AddAllFonts(state.State(), qed.c_str());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(qed + ": TopPadding = "), std::string::npos) << said;
  EXPECT_NE(said.find(qed + ": GlobalFontScale = 1e+30 is not from 0.1 to 10; 1 is used"), std::string::npos) << said;
  ASSERT_NE(program->Find("Small"), nullptr);
  EXPECT_EQ(program->Find("Small")->Data().topPadding, 0.0f);
  EXPECT_EQ(GlobalFontScale(), 1.0f);
}

}  // namespace
}  // namespace vv::test
