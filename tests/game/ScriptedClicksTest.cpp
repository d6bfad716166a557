// Mouse clicks scripted for tests: what reads as a click, and when and where
// each one lands.

#include "game/flow/ScriptedClicks.h"

#include <gtest/gtest.h>

#include "app/PointerState.h"

namespace vv {
namespace {

TEST(ScriptedClicks, ReadsTimesAndPlacesAndLeavesOutTheRest) {
  const struct {
    const char* text;
    size_t clicks;
  } cases[] = {
      {"100:320,240", 1},
      {"f3:10.5,20,50:1,2", 2},
      {"", 0},
      {"100:320", 0},           // no y
      {"x:1,2,-5:1,2", 0},      // no time, a negative time
      {"100:1,y,200:3,4", 1},   // a bad place is left out, the next click read
  };
  for (const auto& c : cases) EXPECT_EQ(ScriptedClicks::Parse(c.text).Clicks().size(), c.clicks) << c.text;
  const ScriptedClicks clicks = ScriptedClicks::Parse("300:1,2,f3:10.5,20");
  ASSERT_EQ(clicks.Clicks().size(), 2u);
  EXPECT_TRUE(clicks.Clicks()[0].byFrame);  // in the order of their times
  EXPECT_FLOAT_EQ(clicks.Clicks()[0].x, 10.5f);
}

TEST(ScriptedClicks, EachClickLandsOnceDueAtItsPlaceInTheWindowsPixels) {
  PointerState pointer;
  ScriptedClicks clicks = ScriptedClicks::Parse("20:320,240,20:640,0");
  int x = 0, y = 0;
  clicks.Step(10, pointer, 1280, 960);
  EXPECT_FALSE(pointer.TakePress(&x, &y));
  clicks.Step(10, pointer, 1280, 960);
  ASSERT_TRUE(pointer.TakePress(&x, &y));
  EXPECT_EQ(x, 640);
  EXPECT_EQ(y, 480);
  EXPECT_FALSE(pointer.TakePress(&x, &y));  // one click a frame
  clicks.Step(10, pointer, 1280, 960);
  ASSERT_TRUE(pointer.TakePress(&x, &y));
  EXPECT_EQ(x, 1280);
  EXPECT_EQ(pointer.X(), 1280);  // the pointer moved there
}

// A click due while the menus change pages waits for the page to stand (it
// landed on the page going away); the clock runs on meanwhile.
TEST(ScriptedClicks, AClickDueWhileHeldLandsOnTheFirstFrameLetGo) {
  PointerState pointer;
  ScriptedClicks clicks = ScriptedClicks::Parse("20:320,240,f1:1,1");
  int x = 0, y = 0;
  EXPECT_EQ(clicks.NextTimeMs(), ScriptedClicks::kNoTime) << "the next click counts frames";
  clicks.Step(10, pointer, 640, 480);
  ASSERT_TRUE(pointer.TakePress(&x, &y));
  EXPECT_EQ(clicks.NextTimeMs(), 20);
  for (int i = 0; i < 5; ++i) {
    clicks.Step(10, pointer, 640, 480, true);
    EXPECT_FALSE(pointer.TakePress(&x, &y));
  }
  clicks.Step(10, pointer, 640, 480);
  ASSERT_TRUE(pointer.TakePress(&x, &y));
  EXPECT_EQ(x, 320);
  EXPECT_EQ(clicks.NextTimeMs(), ScriptedClicks::kNoTime);
}

}  // namespace
}  // namespace vv
