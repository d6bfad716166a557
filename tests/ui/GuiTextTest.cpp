// Text with colour escapes, wrapping, and the timed text effects, drawn
// with the test font into the recording renderer.

#include <memory>
#include <string>

#include "GuiTestSupport.h"
#include "TestFont.h"
#include "ui/ButtonIcons.h"
#include "ui/GuiText.h"
#include "ui/TextEffectList.h"

namespace vv::test {
namespace {

// Draws text and reads back what reached the recording renderer, so the expected numbers are the
// positions, sizes and colours of single glyphs. SetUp makes a new font for each test once the
// base fixture is ready. The tests set the font's colour themselves, and several check that a draw
// left the font as it was before. Glyphs() turns the recorded shapes into a list in drawing order,
// so an index picks out one character. Recorded shapes pile up, so a test that draws twice clears
// the renderer in between.
class GuiTextTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    font = MakeTestFont();
  }
  // Width, height and colour of each glyph drawn.
  struct Glyph {
    float x, width, height;
    uint32_t color;
  };
  // A shape is either a rectangle or a quad, and both are reduced to a left edge and a size. For a
  // quad, corner 1 gives the right edge and corner 3 the bottom, measured from corner 0, so only
  // upright quads come out right. The colour is that of the first corner.
  std::vector<Glyph> Glyphs() {
    std::vector<Glyph> glyphs;
    for (const auto& e : renderer.Shapes()) {
      if (e.op == RecordingRenderer::Op::kRect)
        glyphs.push_back({e.rect.x0, e.rect.x1 - e.rect.x0, e.rect.y1 - e.rect.y0, e.rect.color});
      else
        glyphs.push_back({e.quad[0].x, e.quad[1].x - e.quad[0].x, e.quad[3].y - e.quad[0].y, e.quad[0].color});
    }
    return glyphs;
  }
  std::unique_ptr<Font> font;
};

TEST_F(GuiTextTest, EscapesDrawOneHashOrSwitchThePaletteColour) {
  uint32_t palette[256] = {};
  // The alpha byte is zero here, yet c is expected as 0x80123456: the palette gives red, green and
  // blue, and the alpha stays the font's.
  palette[12] = 0x00123456u;
  font->color = 0x80FFFFFFu;
  // "##" draws one hash, "#12" only switches the colour, and a hash with no digit after it is
  // drawn as it stands. At 8 units a glyph, a # b c start at 0, 8, 16 and 24.
  DrawTextWithEscapes(font.get(), 0, 0, u"a##b#12c#x", palette);
  const auto glyphs = Glyphs();
  ASSERT_EQ(glyphs.size(), 6u);   // a # b c # x
  EXPECT_EQ(glyphs[1].x, 8);
  EXPECT_EQ(glyphs[2].color, 0x80FFFFFFu);
  EXPECT_EQ(glyphs[3].x, 24);    // the escape takes no room
  EXPECT_EQ(glyphs[3].color, 0x80123456u);
  EXPECT_EQ(font->color, 0x80FFFFFFu);
  float w = 0, h = 0;
  // With this flag the width stops at the line break: a # b c take 4 * 8 = 32, while "longer"
  // would take 48.
  MeasureTextWithEscapes(u"a##b#12c\nlonger", font.get(), true, &w, &h);
  EXPECT_EQ(w, 32);
  size_t length = 0;
  EXPECT_EQ(ParseColourEscape(u"#300", 0, &length), -1);   // past the palette
  // Parsing starts at the hash at index 1, and the length counts the hash together with its digit.
  EXPECT_EQ(ParseColourEscape(u"x#7y", 1, &length), 7);
  EXPECT_EQ(length, 2u);
}

TEST_F(GuiTextTest, AWholeTextReachesTheRendererInOneBatch) {
  auto batches = [&] {
    int count = 0;
    for (const auto& e : renderer.entries) count += e.op == RecordingRenderer::Op::kBegin2D;
    return count;
  };
  // The line break and the escape draw nothing, which leaves a, b, c, d and one hash. No draw may
  // stay open afterwards, on this path or on the icon path below.
  DrawTextWithEscapes(font.get(), 0, 0, u"ab\n#12cd##");
  EXPECT_EQ(batches(), 1);
  EXPECT_EQ(Glyphs().size(), 5u);
  EXPECT_EQ(font->OpenDraws(), 0);
  renderer.Clear();
  DrawTextWithIcons(font.get(), 0, 0, u"ab #OK# cd", nullptr);
  EXPECT_EQ(batches(), 1);
  EXPECT_EQ(font->OpenDraws(), 0);
}

TEST_F(GuiTextTest, StaticTextTakesTheGuiScaleAndGlobalAlphaAndPutsTheFontBack) {
  // This size doubles positions and sizes: 10 becomes 20, and the scale 1.5 becomes 3. Two glyphs
  // of 24 are 48 wide, so centring moves the start 24 to the left of 20. The global alpha of 0.5
  // turns 0xFF into 0x80.
  SetGuiScreenSize(1280, 960);
  manager->SetGlobalAlpha(0.5f);
  font->color = 0xFF000000u;
  DrawStaticText(10, 20, font.get(), 0xFFFFFFFFu, u"ab", 1.5f, kTextCentered);
  const auto glyphs = Glyphs();
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(glyphs[0].x, 20 - 24);   // centred on twice the position, at three times the size
  EXPECT_EQ(glyphs[0].width, 24);
  EXPECT_EQ(glyphs[0].color, 0x80FFFFFFu);
  EXPECT_EQ(font->color, 0xFF000000u);
  EXPECT_EQ(font->scaleX, 1.0f);
  EXPECT_EQ(font->alignment, 0u);
}

TEST_F(GuiTextTest, WrapTextBreaksAtThePreviousSpaceOnly) {
  // The limit of 40 is five glyphs. A word without a space stays whole even when it is too long, a
  // space at the break is replaced by the line break, and a break already in the text starts the
  // count anew, so "cd ef" still fits.
  EXPECT_EQ(WrapText(font.get(), u"abcdefghij", 40), u"abcdefghij");
  EXPECT_EQ(WrapText(font.get(), u"ab cd ef", 40), u"ab cd\nef");
  EXPECT_EQ(WrapText(font.get(), u"ab\ncd ef", 40), u"ab\ncd ef");
  EXPECT_EQ(WrapText(font.get(), u"", 40), u"");
}

TEST_F(GuiTextTest, RevealGrowsEachCharacterInAndZeroDurationsNeverFinish) {
  TextEffectList effects;
  const int id = effects.AddEffect();
  effects.SetEffect(id, kTextReveal, 1.0f, 0);
  effects.StartEffect(id);
  // Two characters share the one second, half a second each. At 0.75 A is finished and B is
  // halfway: alpha 128 and 1.75 times the size, midway between 2.5 and 1. B is 6 units wider than
  // normal, so it starts 3 units further left.
  effects.Advance(0.75f);
  font->color = 0xFFFFFFFFu;
  EXPECT_FALSE(effects.DrawEffect(id, 100, 50, u"AB", font.get(), 0));
  auto glyphs = Glyphs();
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(glyphs[0].width, 8);
  EXPECT_EQ(glyphs[0].color, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(glyphs[1].width, 8 * 1.75f);
  EXPECT_EQ(glyphs[1].color >> 24, 128u);
  EXPECT_FLOAT_EQ(glyphs[1].x, 108 - 8 * 0.75f / 2);   // centred on its place
  EXPECT_EQ(font->scaleX, 1.0f);
  effects.Advance(1);
  // True means the effect has run its course; 1.75 seconds have passed by now.
  EXPECT_TRUE(effects.DrawEffect(id, 0, 0, u"AB", font.get(), 0));

  const int still = effects.AddEffect();
  effects.SetEffect(still, kTextZoomIn, 0.0f, 0);
  effects.StartEffect(still);
  effects.Advance(5);
  renderer.Clear();
  EXPECT_FALSE(effects.DrawEffect(still, 0, 0, u"A", font.get(), 0));
  ASSERT_EQ(Glyphs().size(), 1u);
  EXPECT_EQ(Glyphs()[0].color >> 24, 0u);   // at its start: transparent, 2.5 times the size
}

TEST_F(GuiTextTest, AFullListGivesIdsThatDoNothing) {
  TextEffectList effects;
  int last = -1;
  // The loop runs once more than there is room for, so last holds the id from the add that found
  // the list full. That id can still be passed to every call. DrawEffect answers false for it and
  // draws nothing, so false alone does not mean that an effect is running.
  for (int i = 0; i <= TextEffectList::kCapacity; ++i) last = effects.AddEffect();
  EXPECT_EQ(effects.Count(), TextEffectList::kCapacity);
  effects.SetEffect(last, kTextZoomIn, 1, 0);
  effects.StartEffect(last);
  EXPECT_FALSE(effects.DrawEffect(last, 0, 0, u"A", font.get(), 0));
  EXPECT_TRUE(renderer.Shapes().empty());
  effects.RemoveEffect(0);
  EXPECT_EQ(effects.Count(), TextEffectList::kCapacity - 1);
}

}  // namespace
}  // namespace vv::test
