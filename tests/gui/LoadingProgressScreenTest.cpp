/*
 * Drives a progress screen by hand and checks how it splits the bar into stages, how wide and how
 * far scrolled the bar is drawn, and how often a frame is presented. Begin ties the screen to a
 * layout and makes it the current one, which the page-load hook redraws during blocking reads; End
 * or destruction undoes that. The screen writes its scaled value into the layout, so the tests
 * read it back there as well as from the rectangles drawn.
 */
#include "gui/LoadingProgressScreen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "core/DiskFile.h"
#include "core/File.h"
#include "core/Timer.h"
#include "gui/LoadingScreenLayout.h"
#include "RecordingRenderer.h"
#include "TempDir.h"

namespace vv {
namespace {

// A millisecond clock the test moves by hand.
std::atomic<uint32_t> g_nowMs{5000};
// The lambda captures nothing, so the time is a global and not a fixture member. It is never set
// back between tests: they only add to it and must rely on differences, not on the 5000.
const TimerClock kHandClock{0, [] { return uint64_t(g_nowMs.load()); }};

// Counts frames by the renderer's presents; the layout is a 400-wide bar.
class CountingRenderer : public test::RecordingRenderer {
 public:
  bool Present() override {
    ++presents;
    return true;
  }
  int presents = 0;
};

class LoadingProgressScreenTest : public ::testing::Test {
 protected:
  // The destructor ends the screen before the hand clock is taken away, since some tests leave it
  // running. The others have ended it already or never begun it, so End must bear being called
  // again.
  LoadingProgressScreenTest() { SetTimerClock(&kHandClock); }
  ~LoadingProgressScreenTest() override {
    screen.End();
    SetTimerClock(nullptr);
  }
  void SetUp() override { layout.SetBar("bar.tga", 100, 400, 400, 20); }

  // The bar's drawn rectangle of the last frame.
  Rect2D LastBar() const { return renderer.Rects().back(); }

  // Members are destroyed in reverse order, so the screen goes before the layout and renderer it
  // uses.
  CountingRenderer renderer;
  LoadingScreenLayout layout;
  LoadingProgressScreen screen{renderer};
  int ticks = 0;
};

TEST_F(LoadingProgressScreenTest, StagesShareTheBar) {
  struct Case {
    int stages;
    std::vector<std::pair<float, float>> table;
  };
  // Each pair is a stage's start and length. A single stage gets only the last quarter, and of
  // three the middle one gets half.
  const Case cases[] = {
      {1, {{0.75f, 0.25f}}},
      {2, {{0.0f, 0.5f}, {0.5f, 0.5f}}},
      {3, {{0.0f, 0.25f}, {0.25f, 0.5f}, {0.75f, 0.25f}}},
      {4, {{0.0f, 0.25f}, {0.25f, 0.25f}, {0.5f, 0.25f}, {0.75f, 0.25f}}},
  };
  for (const Case& c : cases) {
    screen.Begin(c.stages, layout);
    ASSERT_EQ(screen.StageCount(), c.stages);
    for (int i = 0; i < c.stages; ++i) {
      EXPECT_FLOAT_EQ(screen.StageStart(i), c.table[i].first) << c.stages << " stages, stage " << i;
      EXPECT_FLOAT_EQ(screen.StageLength(i), c.table[i].second) << c.stages << " stages, stage " << i;
    }
    screen.End();
  }
  // Counts out of range are clamped, not written past the table.
  screen.Begin(0, layout);
  EXPECT_EQ(screen.StageCount(), 1);
  screen.End();
  screen.Begin(1000, layout);
  EXPECT_EQ(screen.StageCount(), 64);
  EXPECT_FLOAT_EQ(screen.StageStart(63), 0.75f);
}

TEST_F(LoadingProgressScreenTest, BarIsNeverEmptyAndFullAtTheEnd) {
  screen.Begin(2, layout);
  // The drawn value is 0.1 + 0.9 x progress, so zero progress still shows 0.1 x 400 = 40 units.
  screen.Draw(0, 0.0f);
  EXPECT_FLOAT_EQ(layout.BarValue(), 0.1f);
  EXPECT_FLOAT_EQ(LastBar().x1 - LastBar().x0, 40.0f);
  screen.Draw(0, 1.0f);
  EXPECT_FLOAT_EQ(layout.BarValue(), 1.0f);
  EXPECT_FLOAT_EQ(LastBar().x1 - LastBar().x0, 400.0f);
  // Half way: 0.1 + 0.9 x 0.5 of 400 units.
  screen.Draw(0, 0.5f);
  EXPECT_FLOAT_EQ(LastBar().x0, 100.0f);
  EXPECT_FLOAT_EQ(LastBar().x1 - LastBar().x0, 220.0f);
  EXPECT_FLOAT_EQ(LastBar().y1 - LastBar().y0, 20.0f);
}

TEST_F(LoadingProgressScreenTest, BarTextureScrollsOncePer1024Ms) {
  screen.Begin(2, layout);
  const struct {
    int ms;
    float u0;
  } cases[] = {{0, 1.0f}, {256, 0.75f}, {1024 + 512, 0.5f}};
  for (const auto& c : cases) {
    screen.Draw(c.ms, 1.0f);
    // The left edge is 1 minus the part of the 1024 ms gone: 1536 ms leaves 512, which gives 0.5.
    EXPECT_FLOAT_EQ(LastBar().tu0, c.u0) << c.ms << " ms";
    EXPECT_FLOAT_EQ(LastBar().tu1, c.u0 + 1.0f) << c.ms << " ms";
    EXPECT_FLOAT_EQ(LastBar().tv0, 0.015625f);
    EXPECT_FLOAT_EQ(LastBar().tv1, 0.9375f);
  }
}

TEST_F(LoadingProgressScreenTest, AdvanceDrawsAtMostEvery40MsAndClampsTheStage) {
  screen.Begin(3, layout);
  // The first report of the first stage draws at once.
  for (int i = 0; i < 100; ++i) screen.Advance(0.05f);
  // The clock stands still in the loop, so the other 99 reports add progress without a frame.
  EXPECT_EQ(renderer.presents, 1);
  g_nowMs += 39;
  screen.Advance(0.0f);
  EXPECT_EQ(renderer.presents, 1);
  // Exactly 40 ms after the last frame is enough, and a report of zero progress still draws.
  g_nowMs += 1;
  screen.Advance(0.0f);
  EXPECT_EQ(renderer.presents, 2);
  // The reports added far past the stage's end: it stops at full.
  EXPECT_FLOAT_EQ(screen.Value(), 0.25f);
  // The reports add up to 5.0, held at the first stage's 0.25, so the bar stands at 0.325.
  EXPECT_FLOAT_EQ(layout.BarValue(), 0.25f * 0.9f + 0.1f);
}

TEST_F(LoadingProgressScreenTest, NextStageDrawsTheFinishedStageFullAndStopsAtTheLast) {
  screen.Begin(2, layout);
  screen.NextStage();
  EXPECT_EQ(renderer.presents, 1);
  EXPECT_FLOAT_EQ(layout.BarValue(), 0.5f * 0.9f + 0.1f);
  EXPECT_EQ(screen.CurrentStage(), 1);
  EXPECT_FLOAT_EQ(screen.Value(), 0.5f);
  // The first call finishes the last stage; the second has no stage to move to and must leave
  // index and value alone. The clock has not moved, so the full bar does not wait for the 40 ms.
  screen.CompleteStage();
  screen.CompleteStage();
  EXPECT_EQ(screen.CurrentStage(), 1);
  EXPECT_FLOAT_EQ(screen.Value(), 1.0f);
  EXPECT_FLOAT_EQ(layout.BarValue(), 1.0f);
}

TEST_F(LoadingProgressScreenTest, RedrawOutsideAScreenDrawsNothing) {
  // The clock moves 100 ms between the calls, so the frame limit cannot be what keeps the count at
  // zero.
  screen.Redraw();
  g_nowMs += 100;
  screen.Redraw();
  screen.Begin(2, layout);
  screen.End();
  g_nowMs += 100;
  screen.Redraw();
  EXPECT_EQ(renderer.presents, 0);
  EXPECT_EQ(LoadingProgressScreen::Current(), nullptr);
}

TEST_F(LoadingProgressScreenTest, BlockingReadsRedrawThroughThePageLoadHook) {
  test::TempDir dir;
  const std::string path = dir.Write("big.bin", std::string(300000, 'x'));
  screen.Begin(2, layout, nullptr, [this] { ++ticks; });
  EXPECT_EQ(LoadingProgressScreen::Current(), &screen);
  // Puts the read past the 40 ms limit, so its hook may draw. The clock then stands still, and
  // however often the hook runs there is one frame and one tick.
  g_nowMs += 50;
  {
    auto file = OpenDiskFile(path.c_str(), kOpenRead | kOpenBinary);
    ASSERT_TRUE(file);
    char buffer[4096];
    ASSERT_GT(file->Read(buffer, sizeof buffer), 0u);
  }
  EXPECT_EQ(renderer.presents, 1);
  EXPECT_EQ(ticks, 1);
  // Within 40 ms of that frame the hook draws nothing more.
  CallPageLoadHook();
  EXPECT_EQ(renderer.presents, 1);
  screen.End();
  // Time enough for another frame has passed, so only End keeps the hook from drawing.
  g_nowMs += 50;
  CallPageLoadHook();
  EXPECT_EQ(renderer.presents, 1);
}

TEST_F(LoadingProgressScreenTest, DestroyingARunningScreenClearsTheHook) {
  {
    // The screen is declared after its renderer and so dies first, still running, without a call
    // to End.
    CountingRenderer other;
    LoadingProgressScreen running{other};
    running.Begin(2, layout);
  }
  EXPECT_EQ(LoadingProgressScreen::Current(), nullptr);
  g_nowMs += 50;
  CallPageLoadHook();  // must not reach the destroyed screen
}

}  // namespace
}  // namespace vv
