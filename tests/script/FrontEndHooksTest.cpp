/*
 * Checks the hooks between the front end and its scripts: which menu context is active, loading
 * the main script with a load hook, and the frame update that drives the state machines.
 */
#include <gtest/gtest.h>

#include <string>

#include "HostTestUtil.h"
#include "TempDir.h"
#include "core/File.h"
#include "script/FrontEndHooks.h"

namespace vv {
namespace {

// The lowest slot that is set wins: slot 0 takes over from slot 1, and clearing it hands back to
// 20.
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

using FrontEndScripts = test::HostTest;

TEST_F(FrontEndScripts, MainScriptLoadsWithTheLoadHookSet) {
  test::TempDir dir;
  // The dashes form one long Lua comment, which makes the file bigger without adding code.
  const std::string text = "menu = 'main'\n" + std::string(1500, '-') + "\n";
  std::string file = dir.Write("FrontEnd.lua", text);
  size_t bytes = 0;
  ScriptLoadHook hook{[](const void*, size_t n, void* user) { *static_cast<size_t*>(user) += n; }, &bytes};
  EXPECT_EQ(RunFrontEndMainScript(*host_, file.c_str(), hook), kScriptOk);
  EXPECT_EQ(bytes, text.size());
  // The hook is global, so it has to be gone once the load is over.
  EXPECT_EQ(g_scriptLoadHook.callback, nullptr);
  EXPECT_EQ(Global("menu"), "main");
}

// Milliseconds become seconds: 250 and 500 add up to 0.25 + 0.5 = 0.75.
TEST_F(FrontEndScripts, FrameUpdateDrivesTheStateMachinesInSeconds) {
  Run("t = 0 m = FSM() m:AddState({Update = function(self, time) t = t + time end})");
  UpdateFrontEndScripts(250);
  UpdateFrontEndScripts(500);
  EXPECT_EQ(Global("t"), "0.75");
}

}  // namespace
}  // namespace vv
