// The game's loading screens: which screen each load shows, the bar the
// scripts advance, and the layouts' text items drawn in their fonts.

#include "gui/GuiLoadingScreen.h"

#include <gtest/gtest.h>

#include <string>

#include "RecordingRenderer.h"
#include "TestFont.h"
#include "gui/GuiFrontEnd.h"
#include "gui/LoadingProgressScreen.h"
#include "render/FontRegistry.h"
#include "script/ScriptState.h"

namespace vv {
namespace {

class GuiLoadingScreenTest : public ::testing::Test {
 protected:
  GuiLoadingScreenTest() { SetCurrentRenderer(&renderer); }
  ~GuiLoadingScreenTest() override {
    screens.ReleaseProgress();
    SetCurrentRenderer(nullptr);
  }

  const LoadingScreenLayout* Shown(int stages, GameLoadingScreen::LoadKind kind, int level) {
    EXPECT_NE(screens.AcquireProgress(stages, kind, level), nullptr);
    const LoadingScreenLayout* layout = screens.LastLayout();
    screens.ReleaseProgress();
    return layout;
  }

  test::RecordingRenderer renderer;
  GuiLoadingScreen screens;
};

TEST_F(GuiLoadingScreenTest, TheFirstLoadShowsTheDefaultThenEachLoadItsKind) {
  LoadingScreen& set = screens.Screens();
  const LoadingScreenLayout* generic = &set.AddLayout(LoadingScreen::kGeneric, -1);
  const LoadingScreenLayout* race = &set.AddLayout(LoadingScreen::kRace, 1);
  const LoadingScreenLayout* otherStunt = &set.AddLayout(LoadingScreen::kStunt, 3);
  const LoadingScreenLayout* ownStunt = &set.AddLayout(LoadingScreen::kStunt, 4);
  (void)otherStunt;

  EXPECT_EQ(Shown(2, GameLoadingScreen::kLoadFrontEnd, -1), &set);  // the very first load
  EXPECT_EQ(Shown(2, GameLoadingScreen::kLoadFrontEnd, -1), generic);
  EXPECT_EQ(Shown(10, GameLoadingScreen::kLoadRace, 1), race);
  EXPECT_EQ(Shown(10, GameLoadingScreen::kLoadDerby, 2), &set);  // no derby screens
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Shown(3, GameLoadingScreen::kLoadStunt, 4), ownStunt);
  EXPECT_EQ(screens.LoadsShown(), 8);
}

TEST_F(GuiLoadingScreenTest, TheScreenRunsUntilReleasedAndTheScriptsAdvanceItsBar) {
  RaceLoadingScreen* progress = screens.AcquireProgress(2, GameLoadingScreen::kLoadFrontEnd, -1);
  ASSERT_NE(progress, nullptr);
  ASSERT_EQ(LoadingProgressScreen::Current(), screens.Progress());
  GuiFrontEnd frontEnd;
  frontEnd.AdvanceLoadingBar(0.5f);  // the scripts' UpdateLoadingBar
  EXPECT_FLOAT_EQ(screens.Progress()->Value(), 0.25f);
  progress->CompleteStage();
  EXPECT_FLOAT_EQ(screens.Progress()->Value(), 0.5f);
  screens.ReleaseProgress();
  EXPECT_EQ(LoadingProgressScreen::Current(), nullptr);
  EXPECT_EQ(screens.Progress(), nullptr);
  frontEnd.AdvanceLoadingBar(0.5f);  // outside a screen: nothing to move
  // Without a renderer no screen runs and the load goes on without one.
  SetCurrentRenderer(nullptr);
  EXPECT_EQ(screens.AcquireProgress(2, GameLoadingScreen::kLoadRace, 1), nullptr);
}

TEST_F(GuiLoadingScreenTest, TextItemsDrawTheirPhraseInTheirFontAndPaletteColour) {
  FontRegistry* fonts = FontRegistry::Acquire();
  ASSERT_TRUE(fonts->AddLoadedFont("Eight", "eight.tga", test::MakeTestFont().release()));
  LoadingScreenLayout layout;
  ScriptState state("unnamed");
  const std::string text = R"(
    ItemCount = 4
    Items = {
      { ItemType = 0, Position = {0, 100}, Identifier = 1, Center = 1, Font = "Eight", ColorId = 2, Alpha = 0.5 },
      { ItemType = 0, Position = {10, 200}, Identifier = 1, Width = 24, XShiftPerLine = 4, Font = "Eight" },
      { ItemType = 0, Position = {600, 300}, Identifier = 1, Font = "Eight" },
      { ItemType = 0, Position = {0, 0}, Identifier = 1, Font = "NoSuchFont" },
    })";
  ASSERT_EQ(state.RunBuffer(text.data(), text.size(), "layout"), kScriptOk);
  layout.Read(state);
  const uint32_t palette[3] = {0xFF000000u, 0xFF111111u, 0xFF336699u};
  layout.SetPalette(palette, 3);
  layout.Draw(renderer, 0);
  const auto rects = renderer.Rects();
  // No phrases loaded: each item reads "NO_TEXT", seven 8-unit glyphs.
  ASSERT_GE(rects.size(), 7u);
  // Centred on x = 320 across the screen, in the palette's colour at half
  // opacity.
  EXPECT_FLOAT_EQ(rects[0].x0, 320.0f - 28.0f);
  EXPECT_EQ(rects[0].color, 0x80336699u);
  auto at = [&](float x, float y) {
    for (const auto& r : rects)
      if (r.x0 == x && r.y0 == y) return true;
    return false;
  };
  // Wrapped within its width from its place (a word wider than the width
  // takes a line of its own).
  EXPECT_TRUE(at(10, 200));
  EXPECT_TRUE(at(10 + 6 * 8, 200));
  // Without a width: drawn from x in the width left to the screen's edge.
  EXPECT_TRUE(at(600, 300));
  FontRegistry::Release();
}

}  // namespace
}  // namespace vv
