#include <gtest/gtest.h>

#include <string>

#include "HostTestUtil.h"
#include "TempDir.h"
#include "core/File.h"
#include "script/FrontEndHooks.h"

namespace vv {
namespace {

TEST(FrontEndHooks, TimersBelongToTheFirstSetMenuContext) {
  EXPECT_EQ(MenuContexts::ActiveId(), MenuContexts::kNone);
  MenuContexts::Set(1, 20);
  EXPECT_EQ(MenuContexts::ActiveId(), 20);
  MenuContexts::Set(0, 10);
  EXPECT_EQ(MenuContexts::ActiveId(), 10);
  MenuContexts::Set(2, 30);  // no such slot
  MenuContexts::Clear(0);
  EXPECT_EQ(MenuContexts::ActiveId(), 20);
  MenuContexts::Clear(1);
  EXPECT_EQ(MenuContexts::ActiveId(), MenuContexts::kNone);
}

struct FakeScreen {
  static inline uint64_t now = 0;
  int draws = 0;
  float lastProgress = -1;
  static void Draw(float progress, void* user) {
    auto* screen = static_cast<FakeScreen*>(user);
    ++screen->draws;
    screen->lastProgress = progress;
  }
  static uint64_t Clock() { return now; }
};

TEST(FrontEndHooks, LoadingScreenRedrawsFromThePageLoadHookAtMostEvery40Ms) {
  FakeScreen screen;
  FakeScreen::now = 1000;
  LoadingProgress::Begin(FakeScreen::Draw, &screen, FakeScreen::Clock);
  EXPECT_TRUE(LoadingProgress::Active());
  CallPageLoadHook();
  EXPECT_EQ(screen.draws, 1);
  FakeScreen::now += 39;
  CallPageLoadHook();
  EXPECT_EQ(screen.draws, 1);
  FakeScreen::now += 1;
  LoadingProgress::Advance(0.75f);
  EXPECT_EQ(screen.draws, 2);
  EXPECT_EQ(screen.lastProgress, 0.75f);
  LoadingProgress::Advance(0.5f);
  EXPECT_EQ(LoadingProgress::Progress(), 1.0f);
  EXPECT_EQ(screen.draws, 2);

  LoadingProgress::End();
  EXPECT_FALSE(LoadingProgress::Active());
  FakeScreen::now += 1000;
  CallPageLoadHook();
  EXPECT_EQ(screen.draws, 2);
}

using FrontEndScripts = test::HostTest;

TEST_F(FrontEndScripts, MainScriptLoadsWithTheLoadHookSet) {
  test::TempDir dir;
  const std::string text = "menu = 'main'\n" + std::string(1500, '-') + "\n";
  std::string file = dir.Write("FrontEnd.lua", text);
  size_t bytes = 0;
  ScriptLoadHook hook{[](const void*, size_t n, void* user) { *static_cast<size_t*>(user) += n; }, &bytes};
  EXPECT_EQ(RunFrontEndMainScript(*host_, file.c_str(), hook), kScriptOk);
  EXPECT_EQ(bytes, text.size());
  EXPECT_EQ(g_scriptLoadHook.callback, nullptr);
  EXPECT_EQ(Global("menu"), "main");
}

TEST_F(FrontEndScripts, FrameUpdateDrivesTheStateMachinesInSeconds) {
  Run("t = 0 m = FSM() m:AddState({Update = function(self, time) t = t + time end})");
  UpdateFrontEndScripts(250);
  UpdateFrontEndScripts(500);
  EXPECT_EQ(Global("t"), "0.75");
}

}  // namespace
}  // namespace vv
