/*
 * Checks the ways a script can fail. Runtime errors, inside or outside a protected call, print a
 * message and end the process with kFatalExitCode, and a syntax error is fatal while loading.
 * Running out of script memory is the exception: it comes back as a status and the state stays
 * usable.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FatalTrap.h"
#include "ScriptTestUtil.h"
#include "core/FatalError.h"
#include "script/ScriptHeap.h"
#include "script/ScriptValue.h"

namespace vv {
namespace {

using test::RunScript;

// Lua unwinds with longjmp through C frames, so a fatal error raised inside a
// script call is checked in a child process rather than trapped.
TEST(ScriptErrorDeathTest, RuntimeErrorShowsTheTraceAndIsFatal) {
  // The "+ 1" in outer matters: without it the call to inner would be a tail call, and outer's
  // frame would be gone from the expected trace.
  const std::string script =
      "local limit = 3\n"
      "function inner(count, label)\n"
      "  local car = nil\n"
      "  return car.speed\n"
      "end\n"
      "function outer() return inner(limit, 'lap') + 1 end\n"
      "outer()\n";
  EXPECT_EXIT(
      {
        ScriptState state("test");
        state.RunBuffer(script.data(), script.size(), "=race");
      },
      testing::ExitedWithCode(kFatalExitCode),
      "race:4: attempt to index local 'car'.*local values:.*count=3\\.000000,  "
      "label=\"lap\",  car=nil.*stack traceback:.*race:4:  in global function 'inner' at line 2"
      ".*race:6:  in global function 'outer' at line 6.*main chunk.*Fatal error: Runtime error");
}

// The error function puts the chunk name and line before a string message, which gives "data:1:".
// The leading "=" in the name makes Lua show the rest as it stands.
TEST(ScriptErrorDeathTest, ErrorRaisedByScriptIsFatal) {
  const std::string script = "error('bad data')\n";
  EXPECT_EXIT(
      {
        ScriptState state("test");
        state.RunBuffer(script.data(), script.size(), "=data");
      },
      testing::ExitedWithCode(kFatalExitCode), "data:1: bad data.*Fatal error: Runtime error");
}

// No pcall is active when GetInt indexes the number on top of the stack, so Lua has nowhere to
// unwind to and calls the panic handler.
TEST(ScriptErrorDeathTest, ErrorOutsideProtectedCallsReachesThePanicHandler) {
  EXPECT_EXIT(
      {
        ScriptState state("test");
        lua_pushnumber(state.State(), 3);
        state.Top().GetInt("field");  // indexing a number
      },
      testing::ExitedWithCode(kFatalExitCode), "attempt to index.*Fatal error: Runtime error");
}

TEST(ScriptError, SyntaxErrorIsALoadErrorThatShowsTheParsersMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"x = = 1", "broken:1: unexpected symbol near '='"},
      // With no length operator the rest of the line is a comment, so the
      // last line of a file cannot end on it.
      {"t = {}\nn = #t", "broken:2: unexpected symbol near '<eof>'"},
  };
  for (const Case& c : cases) {
    ScriptState state("test");
    // The parser's message goes to stderr while the fatal text is just "Load error", so capturing
    // has to start before the load.
    testing::internal::CaptureStderr();
    EXPECT_FATAL(state.LoadBuffer(c.text, std::strlen(c.text), "=broken"), "Load error");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

TEST(ScriptError, OutOfScriptMemoryComesBackAsStatusFour) {
  ScriptState state("test");
  const int top = lua_gettop(state.State());
  // The string alone would be as large as the whole script heap, so it cannot fit beside what the
  // state already uses.
  const std::string huge = "s = string.rep('x', " + std::to_string(kScriptHeapSize) + ")";
  EXPECT_EQ(state.RunBuffer(huge.data(), huge.size(), "huge"), kScriptOutOfMemory);
  // The failed run must leave nothing on the stack, not even an error message.
  EXPECT_EQ(lua_gettop(state.State()), top);
  // The state goes on working once the memory is back.
  lua_gc(state.State(), LUA_GCCOLLECT, 0);
  RunScript(state, "ok = 1");
  EXPECT_EQ(state.GetGlobalInt("ok"), 1);
  EXPECT_TRUE(GetScriptHeap().Validate());
}

TEST(ScriptError, OversizedBlockIsAScriptErrorOnceTheStateExists) {
  lua_State* none = nullptr;
  // The first argument points to a lua_State pointer. While that is still null there is no state
  // to raise an error in, so an oversized request returns null.
  EXPECT_EQ(ScriptAlloc(&none, nullptr, 0, size_t(0x100000000)), nullptr);

  ScriptState state("test");
  lua_State* L = state.State();
  // With a state present the same request raises a Lua error, so it needs a protected call.
  // Unprotected, it would reach the panic handler and end the test process.
  ASSERT_NE(lua_cpcall(
                L,
                [](lua_State* L) -> int {
                  lua_State* self = L;
                  ScriptAlloc(&self, nullptr, 0, size_t(0x100000000));
                  return 0;
                },
                nullptr),
            0);
  EXPECT_STREQ(lua_tostring(L, -1), "memory allocation error: block too big");
}

}  // namespace
}  // namespace vv
