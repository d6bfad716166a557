/*
 * Checks how a layout reads items, bar and animation from script text, how a list file loads
 * layouts by kind, and how PickLayout rotates through them. A layout file is a script: it is run
 * in a ScriptState, and the layout then takes its values from that state. A LoadingScreen is
 * itself the default layout, returned when a kind has none of its own. The rotation tests add
 * layouts in memory, while the loading tests work on files in a temporary folder.
 */
#include "gui/LoadingScreen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "RecordingRenderer.h"
#include "TempDir.h"
#include "core/MersenneTwister.h"
#include "script/ScriptState.h"

namespace vv {
namespace {

// Reads a layout from the text of a layout file.
void ReadLayout(LoadingScreenLayout& layout, const std::string& text) {
  ScriptState state("unnamed");
  // A failed ASSERT returns only from this helper; the calling test goes on with a layout that was
  // not read.
  ASSERT_EQ(state.RunBuffer(text.data(), text.size(), "layout"), kScriptOk);
  layout.Read(state);
}

TEST(LoadingScreenLayout, ItemsAreBoundedClampedAndUnknownTypesDropped) {
  LoadingScreenLayout layout;
  ReadLayout(layout, R"(
    ItemCount = 9
    Items = {
      { ItemType = 2, Position = {10, 20}, Width = 30, Height = 40, Alpha = 1.5 },
      { ItemType = 2, Position = {0, 0}, Width = 1, Height = 1, Alpha = -0.5 },
      { ItemType = 7, Position = {0, 0} },
      { ItemType = 1, File = "pic.tga", TexSize = {0, 0}, TexCoords = {1, 2, 3, 4}, Width = 5, Height = 5 },
      { ItemType = 1, File = "pic.tga", TexSize = {256, 128}, TexCoords = {64, 32, 128, 128} },
      { ItemType = 0, Identifier = 3, Center = 1, Font = "small", Width = 0 },
    })");
  const auto& items = layout.Items();
  ASSERT_EQ(items.size(), 5u);  // the count claims nine; type 7 is dropped
  // Alpha is held between 0 and 1: 1.5 becomes 1 and -0.5 becomes 0.
  EXPECT_FLOAT_EQ(items[0].alpha, 1.0f);
  EXPECT_FLOAT_EQ(items[1].alpha, 0.0f);
  EXPECT_EQ(items[2].type, LoadingScreenItem::kImage);
  // The item gives coordinates up to 4 with a size of zero; they are not divided by it, and the
  // right edge is simply 1.
  EXPECT_FLOAT_EQ(items[2].texCoords[2], 1.0f);  // a zero size takes the whole texture
  // Coordinates are divided by the texture's size: 64 / 256 = 0.25.
  EXPECT_FLOAT_EQ(items[3].texCoords[0], 0.25f);
  EXPECT_FLOAT_EQ(items[3].texCoords[3], 1.0f);
  EXPECT_TRUE(items[4].centred);
  EXPECT_EQ(items[4].phrase, 3);
  // For a text item the file field holds the font's name.
  EXPECT_EQ(items[4].file, "small");

  test::RecordingRenderer renderer;
  layout.Draw(renderer, 0);
  const auto rects = renderer.Rects();
  ASSERT_GE(rects.size(), 2u);
  // Alpha goes into the colour's top byte, 1.0 as 255. The corners are place plus size: 10 + 30 =
  // 40 and 20 + 40 = 60. The second item is drawn even though its alpha is 0.
  EXPECT_EQ(rects[0].color >> 24, 255u);
  EXPECT_FLOAT_EQ(rects[0].x1, 40.0f);
  EXPECT_FLOAT_EQ(rects[0].y1, 60.0f);
  EXPECT_EQ(rects[1].color >> 24, 0u);
}

TEST(LoadingScreenLayout, BarWinsOverAnimationAndTheAnimationMovesByTheTimeBetweenDraws) {
  LoadingScreenLayout both;
  ReadLayout(both, R"(
    LoadingAnimation = { Frames = 2, FrameTime = 100, Files = { {Name = "a.tga"}, {Name = "b.tga"} } }
    LoadingBar = { Image = "bar.tga", Position = {0, 400}, Width = 640, Height = 16, ScrollSpeed = 3 })");
  EXPECT_TRUE(both.ShowsBar());
  EXPECT_FALSE(both.ShowsAnimation());

  LoadingScreenLayout animated;
  // Frames claims more than the entries present; a zero frame time is safe.
  ReadLayout(animated, R"(
    LoadingAnimation = { Frames = 100000, FrameTime = 100, Position = {10, 10}, Width = 64, Height = 64,
                         Files = { {Name = "a.tga"}, {Name = "b.tga"}, {Name = "c.tga"} } })");
  ASSERT_TRUE(animated.ShowsAnimation());
  test::RecordingRenderer renderer;
  // Draws every 40 ms: the frame changes once more than 100 ms have passed,
  // not on every draw after that.
  std::vector<int> frames;
  // The first change comes at 120 ms, the first draw more than 100 ms after the start. Counting
  // begins anew from there and the 20 ms over are dropped, so the next changes come at 240 and
  // 360; carrying the rest over would bring the third at 320. After the third file the animation
  // returns to the first, whatever Frames claims.
  for (int ms = 0; ms <= 400; ms += 40) {
    animated.Draw(renderer, ms);
    frames.push_back(animated.CurrentFrame());
  }
  EXPECT_EQ(frames, (std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2, 2, 0, 0}));

  LoadingScreenLayout zero;
  ReadLayout(zero, "LoadingAnimation = { Frames = 1, FrameTime = 0, Files = { {Name = 'a.tga'} } }");
  zero.Draw(renderer, 0);
  zero.Draw(renderer, 40);
  EXPECT_EQ(zero.CurrentFrame(), 0);
}

// A list and its layouts on disk, loaded from inside the folder.
class LoadingScreenFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old folder is kept before the change, because TearDown has to go back to it before the
    // temporary folder's object is destroyed.
    ASSERT_TRUE(getcwd(cwd_, sizeof cwd_));
    dir.Write("data/language/languages.qed", "Languages = { 'English' }\n");
    dir.Write("default.qed", "Background = 'default.tga'\nLoadingBar = { Image = 'bar.tga', Width = 400 }\n");
    // This file has a bar and an item and the next has neither, so anything left over from reading
    // it would show up in the plain layout.
    dir.Write("barred.qed", "Background = 'one.tga'\nLoadingBar = { Image = 'bar.tga', Width = 300 }\n"
                            "ItemCount = 1\nItems = { { ItemType = 2 } }\n");
    dir.Write("plain.qed", "Background = 'two.tga'\n");
    dir.Write("race.qed", "Background = 'race.tga'\n");
    dir.Write("stunt.qed", "Background = 'stunt.tga'\n");
    // The counts claim more than is there: Race says five and gives one, Stunt says three and
    // leaves out the second, and BackgroundCount says two for one entry. The file names are
    // relative, hence the chdir below.
    dir.Write("list.qed", R"(
      Default = "default.qed"
      Generic = { Count = 2, Files = { { Name = "barred.qed" }, { Name = "plain.qed" } } }
      Race = { Count = 5, Files = { { Name = "race.qed", Level = 1 } } }
      Stunt = { Count = 3, Files = { { Name = "stunt.qed", Level = 4 }, [3] = { Name = "stunt.qed" } } }
      BackgroundCount = 2
      Backgrounds = { { Image = "arena.tga", Level = 7 } }
    )");
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(cwd_), 0); }

  test::TempDir dir;
  char cwd_[4096] = {};
};

TEST_F(LoadingScreenFiles, LoadsEveryKindWithoutOneLayoutShowingThroughAnother) {
  LoadingScreen screens;
  screens.Load("list.qed");
  // The default file is read into the set itself, so its background and bar are asked of the set.
  EXPECT_EQ(screens.Background(), "default.tga");
  EXPECT_TRUE(screens.ShowsBar());
  EXPECT_EQ(screens.LayoutCount(LoadingScreen::kGeneric), 2);
  EXPECT_EQ(screens.LayoutCount(LoadingScreen::kRace), 1);   // counts bounded by the entries
  EXPECT_EQ(screens.LayoutCount(LoadingScreen::kStunt), 1);  // a missing entry skipped
  EXPECT_EQ(screens.LayoutCount(LoadingScreen::kDerby), 0);
  for (int i = 0; i < 2; ++i) {
    const LoadingScreenLayout* layout = screens.LayoutAt(LoadingScreen::kGeneric, i);
    // The layouts are told apart by background, so the test does not depend on the order in which
    // the set holds them.
    if (layout->Background() == "two.tga") {
      EXPECT_FALSE(layout->ShowsBar());  // the bar of the file before it does not show
      EXPECT_TRUE(layout->Items().empty());
    } else {
      EXPECT_TRUE(layout->ShowsBar());
      EXPECT_EQ(layout->Items().size(), 1u);
    }
  }
  EXPECT_EQ(&screens.PickLayout(LoadingScreen::kDerby), &screens);  // no layouts: the default
  ASSERT_NE(screens.LevelBackground(7), nullptr);
  EXPECT_STREQ(screens.LevelBackground(7), "arena.tga");
  // A level without an entry in Backgrounds gives null, even though a race layout names level 1.
  EXPECT_EQ(screens.LevelBackground(1), nullptr);
}

TEST(LoadingScreenRotation, OneLayoutAlwaysAndEveryLayoutOncePerRoundInChangingOrders) {
  LoadingScreen screens;
  LoadingScreenLayout& only = screens.AddLayout(LoadingScreen::kRace, -1);
  // With a single layout there is nothing to rotate, and every pick must return it again.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(&screens.PickLayout(LoadingScreen::kRace), &only);

  constexpr int kCount = 5;
  for (int i = 0; i < kCount; ++i) screens.AddLayout(LoadingScreen::kGeneric, -1);
  // The first pick moves past the first place; rounds start after it.
  for (int i = 0; i < kCount - 1; ++i) screens.PickLayout(LoadingScreen::kGeneric);
  std::set<std::vector<const LoadingScreenLayout*>> orders;
  for (int round = 0; round < 6; ++round) {
    std::vector<const LoadingScreenLayout*> order;
    // The four picks above finished the round already begun, so each five from here make up one
    // whole round. Starting at another point would mix two rounds, and a layout could come twice
    // in the five.
    for (int i = 0; i < kCount; ++i) order.push_back(&screens.PickLayout(LoadingScreen::kGeneric));
    EXPECT_EQ(std::set<const LoadingScreenLayout*>(order.begin(), order.end()).size(), size_t(kCount));
    orders.insert(order);
  }
  // Two rounds may come out alike by chance, so the test asks only that the six are not all the
  // same.
  EXPECT_GT(orders.size(), 1u);
}

TEST(LoadingScreenRotation, StuntLevelsGetTheirOwnOrAnyLevelLayouts) {
  LoadingScreen screens;
  // The references are used after more layouts are added, so AddLayout must not move the earlier
  // ones.
  LoadingScreenLayout& mine = screens.AddLayout(LoadingScreen::kStunt, 4);
  LoadingScreenLayout& any = screens.AddLayout(LoadingScreen::kStunt, -1);
  screens.AddLayout(LoadingScreen::kStunt, 5);
  screens.AddLayout(LoadingScreen::kStunt, 6);
  // Twelve picks among four layouts go well past one round, so the layouts for levels 5 and 6
  // would turn up if the level were not heeded.
  for (int i = 0; i < 12; ++i) {
    const LoadingScreenLayout* picked = &screens.PickLayout(LoadingScreen::kStunt, 4);
    EXPECT_TRUE(picked == &mine || picked == &any);
  }
  // A level without its own still gets layouts of the kind.
  std::set<const LoadingScreenLayout*> seen;
  LoadingScreen other;
  for (int level : {5, 9}) other.AddLayout(LoadingScreen::kStunt, level);
  // Neither level 5 nor level 9 fits level 2, so both layouts are offered, and four picks must
  // bring up each of them.
  for (int i = 0; i < 4; ++i) seen.insert(&other.PickLayout(LoadingScreen::kStunt, 2));
  EXPECT_EQ(seen.size(), 2u);
}

TEST(LoadingScreenRotation, PickingLeavesTheProgramGeneratorAlone) {
  LoadingScreen screens;
  for (int i = 0; i < 4; ++i) screens.AddLayout(LoadingScreen::kDerby, -1);
  // The copy is taken after the layouts are added and holds the generator's state at that point. A
  // pick that drew from the program's generator would move it ahead of the copy, and their next
  // numbers would differ.
  MersenneTwister copy = MersenneTwister::Program();
  // Twenty picks of four layouts run through several rounds, so the reordering between rounds is
  // covered too.
  for (int i = 0; i < 20; ++i) screens.PickLayout(LoadingScreen::kDerby);
  EXPECT_EQ(MersenneTwister::Program().Next(), copy.Next());
}

}  // namespace
}  // namespace vv
