// Text with button tokens: where the pictures go, how lines are placed,
// and the table of pictures across a release of its texture bucket. The
// atlases are small ones written for the test (enter key 40 x 20).

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "TempDir.h"
#include "TestFont.h"
#include "app/InputController.h"
#include "app/InputManager.h"
#include "render/DeviceTexture.h"
#include "render/Image.h"
#include "render/TextureCache.h"
#include "render/TgaFile.h"
#include "ui/ButtonIcons.h"
#include "ui/HelpButtonEntry.h"

namespace vv::test {
namespace {

std::string Tga() {
  std::vector<uint32_t> argb(8 * 8, 0xFFFFFFFFu);
  Image image;
  image.SetFromArgb(argb.data(), 8, 8, 18);
  const std::vector<uint8_t> bytes = WriteTga(image);
  return std::string(bytes.begin(), bytes.end());
}

// Textures made for the cache belong to it (the recording renderer keeps
// its own and would free them a second time).
class CacheRenderer : public RecordingRenderer {
 public:
  DeviceTexture* CreateTexture(const char* name, uint32_t flags) override { return new DeviceTexture(name, flags); }
};

class ButtonIconsTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    SetCurrentRenderer(&drawn);
    font = MakeTestFont();
    folder.Write("data/menu/pc_buttons.tga", Tga());
    folder.Write("data/menu/control_keys.tga", Tga());
    folder.Write("data/menu/pc_buttons.qed",
                 "pc_buttons_size = {64, 64}\n"
                 "pc_buttons = { enter_btn = {0, 0, 40, 20}, esc_btn = {0, 20, 24, 12}, delete_btn = {0, 40, 8, 8},"
                 " ragdoll_btn = {8, 40, 8, 8}, l_arrow_btn = {16, 40, 8, 8}, r_arrow_btn = {24, 40, 8, 8} }\n");
    folder.Write("data/menu/control_keys.qed",
                 "control_keys_size = {64, 64}\ncontrol_keys = { ps2_r2 = {0, 0, 10, 10} }\n");
    ASSERT_EQ(getcwd(oldFolder, sizeof oldFolder), oldFolder);
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    ButtonIcons::SetInstance(&icons);
  }
  void TearDown() override {
    ButtonIcons::SetInstance(nullptr);
    icons.Clear();
    textures->ReleaseBucket(kButtonIconBucket);
    EXPECT_EQ(chdir(oldFolder), 0);
    SetCurrentRenderer(&renderer);
    GuiTest::TearDown();
  }
  // The rectangles drawn: glyphs of the test font are 8 wide, the icons
  // as wide as their pictures.
  std::vector<Rect2D> Rects() {
    std::vector<Rect2D> rects;
    for (const auto& e : drawn.Shapes())
      if (e.op == RecordingRenderer::Op::kRect) rects.push_back(e.rect);
    return rects;
  }

  CacheRenderer drawn;
  TempDir folder;
  char oldFolder[4096] = {};
  Acquired<TextureCache> textures;
  ButtonIcons icons;
  std::unique_ptr<Font> font;
};

TEST_F(ButtonIconsTest, TokensColourEscapesAndHashesMeasureAndDrawInPlace) {
  icons.LoadButtonIcons(kButtonIconBucket);
  uint32_t palette[256] = {};
  palette[12] = 0x00123456u;
  font->color = 0x80FFFFFFu;
  struct Case {
    std::u16string text;
    std::vector<float> glyphX;   // where each drawn character starts
    std::vector<PlacedIcon> icons;
    float width;
  };
  const Case cases[] = {
      // A space's width, then the 40-wide enter picture, then " b".
      {u"a #OK# b", {0, 8, 64, 72}, {{kIconEnter, 24, 0}}, 80},
      // One "#" after the digits of a colour escape; a "#" at the end.
      {u"#12a##b#", {0, 8, 16, 24}, {}, 32},
      // A word between two "#" that is no token stands as it is.
      {u"#FOO#", {0, 8, 16, 24, 32}, {}, 40},
      // The palette has 256 entries: "#300" is text.
      {u"#300", {0, 8, 16, 24}, {}, 32},
      {u"#BACK##LIVE#", {}, {{kIconEscape, 8, 0}, {7, 40, 0}}, 50},
  };
  for (const Case& c : cases) {
    drawn.Clear();
    std::vector<PlacedIcon> placed;
    const int count = DrawTextWithIcons(font.get(), 0, 0, c.text, &placed, palette);
    std::vector<float> xs;
    for (const Rect2D& r : Rects()) xs.push_back(r.x0);
    EXPECT_EQ(xs, c.glyphX);
    ASSERT_EQ(count, int(c.icons.size()));
    ASSERT_EQ(placed.size(), c.icons.size());
    for (size_t i = 0; i < placed.size(); ++i) {
      EXPECT_EQ(placed[i].icon, c.icons[i].icon);
      EXPECT_EQ(placed[i].x, c.icons[i].x);
      EXPECT_EQ(placed[i].y, c.icons[i].y);
    }
    float width = 0, height = 0;
    MeasureTextWithIcons(font.get(), c.text, false, &width, &height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, 16);
    EXPECT_EQ(font->color, 0x80FFFFFFu);
  }
  drawn.Clear();
  DrawTextWithIcons(font.get(), 0, 0, u"#12ab", nullptr, palette);
  ASSERT_EQ(Rects().size(), 2u);
  EXPECT_EQ(Rects()[1].color, 0x80123456u);   // the palette's colour, the font's opacity
}

// A pad with no buttons pressed: only its kind matters here.
class IdlePad : public InputController {
 public:
  IdlePad() : InputController(kControllerTypeGamepad, "Pad") {}
  bool MenuButtonPressed(int) override { return false; }
  bool RawButtonPressed(int) override { return false; }
  bool RawButtonHeld(int) override { return false; }
  bool Init(int) override { return true; }
  void Shutdown() override {}
};

// The pictures follow the device the player uses: a pad's player sees its
// A and B for #OK# and #BACK#, not the keyboard's Enter and Escape.
TEST_F(ButtonIconsTest, APadsPlayerSeesThePadsButtonsForTheTokens) {
  InputManager* input = InputManager::Acquire();
  input->AddDevice(std::make_unique<IdlePad>());
  input->SetLastActiveDevice(0);
  std::vector<PlacedIcon> placed;
  DrawTextWithIcons(font.get(), 0, 0, u"#OK# #BACK# #NEXT#", &placed);
  InputManager::Release();
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0].icon, 8);    // xbox_a
  EXPECT_EQ(placed[1].icon, 9);    // xbox_b
  EXPECT_EQ(placed[2].icon, 25);   // the pad's right
  placed.clear();
  DrawTextWithIcons(font.get(), 0, 0, u"#OK# #PADOK#", &placed);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].icon, kIconEnter);  // no pad: the keyboard's
  EXPECT_EQ(placed[1].icon, 8);           // a pad's A on any device
}

TEST_F(ButtonIconsTest, CentredLinesCentreEachOnItsOwnWidthAndALeadingBreakStartsALineLower) {
  font->alignment = kTextCentered;
  DrawTextWithIcons(font.get(), 100, 50, u"ab\nabcd", nullptr);
  auto rects = Rects();
  ASSERT_EQ(rects.size(), 6u);
  EXPECT_EQ(rects[0].x0, 92);
  EXPECT_EQ(rects[2].x0, 84);
  EXPECT_EQ(rects[2].y0 - rects[0].y0, 16);
  EXPECT_EQ(font->alignment, uint32_t(kTextCentered));
  float width = 0, height = 0;
  MeasureTextWithIcons(font.get(), u"ab\nabcd", false, &width, &height);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 32);
  MeasureTextWithIcons(font.get(), u"ab\nabcd", true, &width, &height);
  EXPECT_EQ(width, 16);

  drawn.Clear();
  font->alignment = 0;
  DrawTextWithIcons(font.get(), 0, 50, u"a", nullptr);
  const float firstLine = Rects().at(0).y0;
  drawn.Clear();
  DrawTextWithIcons(font.get(), 0, 50, u"\na", nullptr);
  EXPECT_EQ(Rects().at(0).y0, firstLine + 16);
}

TEST_F(ButtonIconsTest, PicturesDrawAfterTheTextCentredOnTheLineUntilTheirBucketIsReleased) {
  EXPECT_EQ(icons.Icon(kIconEnter), nullptr);
  icons.LoadButtonIcons(kButtonIconBucket);
  ASSERT_NE(icons.Icon(kIconEnter), nullptr);
  EXPECT_NE(icons.Icon(7), nullptr);
  EXPECT_EQ(icons.Icon(kButtonIconCount), nullptr);
  font->color = 0x80FF0000u;
  font->scaleX = font->scaleY = 0.5f;
  // Without a device the screen is 0 x 0: the picture is placed to touch
  // its corner, or it would be clipped away.
  DrawTextWithButtonIcons(font.get(), u"a#OK#", -8, 0);
  auto rects = Rects();
  ASSERT_EQ(rects.size(), 2u);
  // After "a" and a space (4 each at half scale); the 10-high picture on
  // an 8-high line.
  const Rect2D& icon = rects[1];
  EXPECT_EQ(icon.x0, 0);
  EXPECT_EQ(icon.x1 - icon.x0, 20);
  EXPECT_EQ(icon.y1 - icon.y0, 10);
  EXPECT_EQ(icon.y0, (8 - 10) / 2.0f);
  EXPECT_EQ(icon.color, 0x80FFFFFFu);

  // The textures go with their bucket; the table lets go of them too.
  textures->ReleaseBucket(kButtonIconBucket);
  EXPECT_EQ(icons.Icon(kIconEnter), nullptr);
  drawn.Clear();
  DrawTextWithButtonIcons(font.get(), u"a#OK#", -8, 0);
  EXPECT_EQ(Rects().size(), 1u);
  icons.LoadButtonIcons(kButtonIconBucket);
  EXPECT_NE(icons.Icon(kIconEnter), nullptr);
}

TEST_F(ButtonIconsTest, HelpEntriesMeasureAndDrawPicturesAndTextsPairByPair) {
  icons.LoadButtonIcons(kButtonIconBucket);
  // Pictures add 4 after them, a text 32 before a picture that follows.
  const HelpButtonPair iconsAroundNothing[3] = {{kIconEnter, u"AB", 1}, {-1, u"", 1}, {kIconEscape, u"", 1}};
  EXPECT_EQ(MeasureHelpButtonEntry(font.get(), iconsAroundNothing), 44 + 16 + 28);
  const HelpButtonPair textThenIcon[3] = {{-1, u"AB", 1}, {kIconEscape, u"C", 1}, {-1, u"", 1}};
  EXPECT_EQ(MeasureHelpButtonEntry(font.get(), textThenIcon), 16 + 32 + 28 + 8);

  // The 20-high enter picture, then its text centred on it (lines are 16),
  // both at the pair's alpha; drawn across the corner of the 0 x 0 screen.
  const HelpButtonPair pair[3] = {{kIconEnter, u"AB", 0.5f}, {}, {}};
  DrawHelpButtonEntry(font.get(), -20, 0, pair);
  auto rects = Rects();
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0].x0, -20);
  EXPECT_EQ(rects[0].x1, 20);
  EXPECT_EQ(rects[0].color, 0x80FFFFFFu);
  EXPECT_EQ(rects[1].x0, 24);
  EXPECT_EQ(rects[1].color, 0x80FFFFFFu);
  const float besideIcon = rects[1].y0;
  drawn.Clear();
  const HelpButtonPair textOnly[3] = {{-1, u"AB", 1}, {}, {}};
  DrawHelpButtonEntry(font.get(), -20, 0, textOnly);
  rects = Rects();
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].x0, -20);
  EXPECT_EQ(besideIcon - rects[0].y0, 2);
  EXPECT_EQ(font->color, 0xFFFFFFFFu);
}

TEST(ButtonTokens, TheTableAndItsLookUp) {
  size_t length = 0;
  EXPECT_EQ(FindButtonToken(u"x#INFO#", 1, &length), 3);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(FindButtonToken(u"#INF", 0, &length), 0);
  EXPECT_EQ(FindButtonToken(u"#RESET#", 0, nullptr), 7);
  EXPECT_EQ(ButtonTokenEntry(1)->action, 8);
  EXPECT_EQ(ButtonTokenEntry(4)->icon, kIconDelete);
  EXPECT_EQ(FindButtonToken(u"#PADOK#", 0, nullptr), 9);
  EXPECT_EQ(ButtonTokenEntry(0), nullptr);
  EXPECT_EQ(ButtonTokenEntry(10), nullptr);
}

}  // namespace
}  // namespace vv::test
