// The in-race widgets and the menu box: animation by parent chaining, the
// item row's layout, the dim panel's fade, the caption, the reverb hold,
// measuring and wrapping text, and the rectangle tables' errors.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FatalTrap.h"
#include "../game/QuietGameSound.h"
#include "RecordingRenderer.h"
#include "TestFont.h"
#include "audio/ReverbZones.h"
#include "hud/InGameMenu.h"
#include "hud/InGameTables.h"
#include "render/FontRegistry.h"
#include "render/Renderer.h"
#include "render/SpriteAtlas.h"
#include "script/ScriptState.h"
#include "ui/AnimatedWindowManager.h"

namespace vv {
namespace {

// Records the reverb the menu holds, through the zones of the sound system.
struct ReverbOut : ReverbOutput {
  void SetZoneReverb(int zone) override { last = "zone " + std::to_string(zone); }
  void SetTrackReverb(int type) override { last = "track " + std::to_string(type); }
  std::string last;
};
class HoldingSound : public test::QuietGameSound {
 public:
  void HoldReverbZone() override { zones.Hold(); }
  void ReleaseReverbZone() override { zones.Release(); }
  ReverbOut out;
  ReverbZones zones{&out, nullptr};
};

class InGameMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fonts_ = FontRegistry::Acquire();
    fonts_->AddLoadedFont("FontLarge", "large", test::MakeTestFont().release());
    // Half the large font's line: a message too tall for the frame fits.
    fonts_->AddLoadedFont("FontMedium", "medium", test::MakeTestFont(8).release());
    icon_.frameSizes.push_back({41, 45});
    icon_.frameRects = {{0, 0}, {1, 1}};
    SetCurrentRenderer(&renderer_);
    gameSound = &sound_;
    menu_.Reset(false, false);
  }
  void TearDown() override {
    gameSound = nullptr;
    SetCurrentRenderer(nullptr);
    FontRegistry::Release();
  }
  // Steps the animator, ms at a time.
  void Run(int32_t ms, int32_t step = 10) {
    for (int32_t t = 0; t < ms; t += step) animator_.Step(step);
  }

  FontRegistry* fonts_ = nullptr;
  AnimatedWindowManager animator_{nullptr};
  test::RecordingRenderer renderer_;
  HoldingSound sound_;
  AtlasSprite icon_;
  InGameMenu menu_;
};

TEST_F(InGameMenuTest, TheDimPanelFadesToFortyPercentInAFifthOfASecond) {
  EXPECT_FLOAT_EQ(menu_.dim.GetAlpha(), 0.0f);
  Run(100);
  EXPECT_NEAR(menu_.dim.GetAlpha(), 0.2f, 0.01f);
  Run(100);
  EXPECT_NEAR(menu_.dim.GetAlpha(), 0.4f, 0.01f);
  EXPECT_EQ(menu_.dim.GetColour() & 0xFFFFFFu, 0u);
  // From opaque for a message box.
  menu_.Reset(true, true);
  EXPECT_FLOAT_EQ(menu_.dim.GetAlpha(), 1.0f);
  EXPECT_EQ(menu_.frame.parent, &menu_.dim);
}

TEST_F(InGameMenuTest, FourItemsAreLaidOutInARowAndTheEleventhIsIgnored) {
  for (int i = 0; i < 4; ++i) menu_.AddItem(u"item", 3012, &icon_, 1);
  menu_.Layout();
  const float xs[] = {218, 269, 320, 371};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(menu_.items[i].x, xs[i]);
    EXPECT_FLOAT_EQ(menu_.items[i].y, 345);
    EXPECT_FLOAT_EQ(menu_.items[i].w, 41);
    EXPECT_FLOAT_EQ(menu_.items[i].h, 45);
  }
  for (int i = 4; i < 11; ++i) menu_.AddItem(u"more", 1, nullptr, 1);
  EXPECT_EQ(menu_.count, InGameMenu::kCapacity);
}

// The icons wait at the bottom, clear, until the bottom bar has arrived;
// then they fade in and rise. The caption shows only once the selected
// item is still.
TEST_F(InGameMenuTest, ItemsRiseAfterTheBottomBarSettlesAndCaptionsWaitForThem) {
  menu_.AddItem(u"GO", 3012, &icon_, 1);
  menu_.AddItem(u"QUIT", 3020, &icon_, 12);
  menu_.Layout();
  menu_.Show();
  EXPECT_EQ(menu_.pendingPageWindow, &menu_.bottomBar);
  // The bars wait for the dim panel (0.2 s), then slide for 0.3 s.
  Run(450);
  EXPECT_LT(menu_.bottomBar.y, 490);
  EXPECT_GT(menu_.bottomBar.y, 400);
  EXPECT_FLOAT_EQ(menu_.items[0].y, 490);
  EXPECT_FLOAT_EQ(menu_.items[0].GetAlpha(), 0);
  const auto glyphs = [&] {
    renderer_.Clear();
    menu_.Draw(10);
    // The dim panel, the two bars and the two icons are the other
    // rectangles.
    return int(renderer_.Rects().size()) - 5;
  };
  EXPECT_EQ(glyphs(), 0);
  Run(100);
  EXPECT_FLOAT_EQ(menu_.bottomBar.y, 400);
  EXPECT_GT(menu_.items[0].GetAlpha(), 0);
  EXPECT_LT(menu_.items[0].y, 490);
  EXPECT_EQ(glyphs(), 0);
  Run(400);
  EXPECT_FLOAT_EQ(menu_.items[0].y, 345);
  EXPECT_EQ(glyphs(), 2);
}

TEST_F(InGameMenuTest, ShowTwiceHoldsTheTrackReverbOnceAndHideGivesItBack) {
  sound_.zones.SetReverbType(8);
  menu_.Show();
  menu_.Show();
  EXPECT_EQ(sound_.zones.ReverbType(), 0);
  menu_.Hide();
  EXPECT_FALSE(menu_.shown);
  EXPECT_EQ(sound_.zones.ReverbType(), 8);
  EXPECT_EQ(sound_.out.last, "track 8");
}

// Widths as the text is drawn: a button token is a space and its picture
// (no picture loaded here), a colour escape takes no room, "##" is one
// "#".
TEST_F(InGameMenuTest, MeasureCountsTokensEscapesAndLines) {
  struct Case {
    std::u16string text;
    float w, h;
  } cases[] = {
      {u"AB", 16, 16},       {u"A##B", 24, 16},     {u"A#3B", 16, 16},
      {u"#OK#GO", 24, 16},   {u"AB\nABCD", 32, 32}, {u"", 0, 16},
  };
  TextWidget text;
  text.SetFont("FontLarge");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    text.SetText(c.text);
    const GuiPoint size = text.Measure();
    EXPECT_FLOAT_EQ(size.x, c.w);
    EXPECT_FLOAT_EQ(size.y, c.h);
  }
}

TEST_F(InGameMenuTest, WrapBreaksAtBlanksAndNeverInsideAWord) {
  TextWidget text;
  text.SetFont("FontLarge");
  text.w = 40;
  text.SetText(u"AAAAAAAAAAAAAAAA");
  text.WrapText();
  EXPECT_EQ(text.GetText(), u"AAAAAAAAAAAAAAAA");
  text.SetText(u"AAA BBB CCC");
  text.WrapText();
  EXPECT_EQ(text.GetText(), u"AAA\nBBB\nCCC");
  text.SetText(u"AA BB\nCCCCCCCC D");
  text.WrapText();
  EXPECT_EQ(text.GetText(), u"AA BB\nCCCCCCCC\nD");
}

// A message stays in the large font while its lines fit the frame, and
// takes the medium one when they would run out of it. Each message wraps
// at the frame's width, not at the width of the one before it.
TEST_F(InGameMenuTest, AMessageTooTallForTheFrameTakesTheMediumFont) {
  menu_.Reset(false, true);
  const std::u16string words = u"PLAYER 2 ENTER TO START THE RACE";
  menu_.SetMessage(u"AB");
  menu_.Layout();
  menu_.SetMessage(words);
  EXPECT_EQ(menu_.message.FontName(), "FontLarge");
  EXPECT_EQ(menu_.message.GetText(), words) << "wrapped at the width of the message before";
  // Twelve lines of 16 would be 192 high; in the medium font they are 96.
  std::u16string tall = u"1";
  for (int line = 2; line <= 12; ++line) tall += u"\n" + std::u16string(1, char16_t(u'A' + line));
  menu_.SetMessage(tall);
  EXPECT_EQ(menu_.message.FontName(), "FontMedium");
  EXPECT_LE(menu_.message.Measure().y, InGameMenu::kMessageFitHeight);
  menu_.SetMessage(words);
  EXPECT_EQ(menu_.message.FontName(), "FontLarge");
}

// Each error names the file and the key.
TEST(InGameTables, BadTablesAreFatalNamingTheKey) {
  const char* const keys[] = {"go", "finish"};
  const auto read = [&](const std::string& text) {
    ScriptState state("unnamed");
    state.RunBuffer(text.data(), text.size(), "=items");
    return ReadRectTable(state, "items.qed", "items", keys, 2);
  };
  const RectTable good = read("items_size = {256, 128} items = { go = {0, 0, 64, 32}, finish = {0, 64, 256, 64} }");
  EXPECT_FLOAT_EQ(good.width, 256);
  EXPECT_FLOAT_EQ(good.rects[1][3], 64);
  struct Case {
    const char* text;
    const char* said;
  } cases[] = {
      {"items = { go = {0, 0, 1, 1}, finish = {0, 0, 1, 1} }", "items_size"},
      {"items_size = {0, 128} items = { go = {0, 0, 1, 1}, finish = {0, 0, 1, 1} }", "items_size"},
      {"items_size = {64, 64}", "'items.qed': items is missing"},
      {"items_size = {64, 64} items = { go = {0, 0, 1, 1} }", "items.finish"},
      {"items_size = {64, 64} items = { go = {0, 0, 'x', 1}, finish = {0, 0, 1, 1} }", "items.go"},
      {"items_size = {64, 64} items = { go = {0, 0, 1, 1e9}, finish = {0, 0, 1, 1} }", "items.go"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string said;
    {
      test::FatalTrap trap;
      try {
        read(c.text);
        ADD_FAILURE() << "no fatal error";
      } catch (const test::FatalRaised& raised) {
        said = raised.what();
      }
    }
    EXPECT_NE(said.find("items.qed"), std::string::npos) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace vv
