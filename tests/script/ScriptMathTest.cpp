/*
 * Checks the script math library by evaluating expressions in a Lua state and comparing the
 * results with single-precision C++ values. Eval passes each result through the global r, while
 * the error test catches failures with pcall and compares their full messages. One further test
 * fixes which functions the library offers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ScriptTestUtil.h"

namespace vv {
namespace {

using test::GlobalText;
using test::RunScript;

// Evaluates a script expression in a fresh state and returns it as a float.
float Eval(ScriptState& state, const std::string& expr) {
  // The state is the caller's, and each call overwrites r. An assignment keeps just the first
  // result, so math.frexp(12) gives 0.75 here and the exponent 4 has to be fetched with select.
  RunScript(state, "r = " + expr);
  lua_getglobal(state.State(), "r");
  float r = lua_tonumber(state.State(), -1);
  lua_pop(state.State(), 1);
  return r;
}

TEST(ScriptMath, FunctionsComputeInSinglePrecision) {
  ScriptState state("test");
  struct Case {
    const char* expr;
    float expected;
  };
  const float pi = 3.14159274f;
  // The comparison below is exact, so an expected value must be computed by the same steps as the
  // library: sine is written as a shifted cosine and arc cosine as half pi less the arc sine. The
  // result of math.mod takes the sign of the dividend, so -7 mod 3 is -1.
  const Case cases[] = {
      {"math.abs(-2.5)", 2.5f},
      {"math.sin(0.5)", std::cos(0.5f - 1.57079637f)},
      {"math.cos(0.5)", std::cos(0.5f)},
      {"math.tan(0.5)", std::tan(0.5f)},
      {"math.asin(0.5)", std::asin(0.5f)},
      {"math.acos(0.5)", 1.57079637f - std::asin(0.5f)},
      {"math.atan(2)", std::atan2(2.0f, 1.0f)},
      {"math.atan2(1, -1)", std::atan2(1.0f, -1.0f)},
      {"math.ceil(-1.5)", -1.0f},
      {"math.floor(-1.5)", -2.0f},
      {"math.mod(-7, 3)", -1.0f},
      {"math.mod(7.5, 2)", 1.5f},
      {"math.ldexp(0.75, 3)", 6.0f},
      {"math.sqrt(2)", std::sqrt(2.0f)},
      {"math.min(3, 1, 2)", 1.0f},
      {"math.max(3, 5, 4)", 5.0f},
      {"math.min(7)", 7.0f},
      {"math.log(10)", std::log(10.0f)},
      {"math.log10(1000)", 3.0f},
      {"math.exp(1)", std::exp(1.0f)},
      {"math.deg(math.pi)", pi * 57.29578f},
      {"math.rad(180)", 180.0f * 0.017453292f},
      {"math.pow(2, 0.5)", std::pow(2.0f, 0.5f)},
      {"__pow(2, 10)", 1024.0f},
      {"2^10", 1024.0f},
      {"math.pi", pi},
      {"select(2, math.frexp(12))", 4.0f},
      {"math.frexp(12)", 0.75f},
      {"select('#', math.randomseed(42))", 0.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(state, c.expr), c.expected) << c.expr;
}

TEST(ScriptMath, LibraryLayout) {
  ScriptState state("test");
  // Only functions are counted, so math.pi is not among the 24.
  RunScript(state,
            "count = 0 for k, v in pairs(math) do if type(v) == 'function' then count = count + 1 end end\n"
            "samepow = (__pow == math.pow)\n"
            "nohuge = (math.huge == nil and math.fmod == nil and math.modf == nil)\n");
  test::ExpectGlobals(state, {{"count", "24"}, {"samepow", "true"}, {"nohuge", "true"}});
}

TEST(ScriptMath, BadArgumentsAreScriptErrors) {
  ScriptState state("test");
  struct Case {
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"math.sqrt()", "[string \"test\"]:1: bad argument #1 to 'sqrt' (number expected, got no value)"},
      {"math.min()", "[string \"test\"]:1: bad argument #1 to 'min' (number expected, got no value)"},
      {"math.max(1, 'x')", "[string \"test\"]:1: bad argument #2 to 'max' (number expected, got string)"},
      {"math.atan2(1)", "[string \"test\"]:1: bad argument #2 to 'atan2' (number expected, got no value)"},
  };
  for (const Case& c : cases) {
    // Wrapping the call in a function gives Lua a calling line and a name, hence the "[string
    // \"test\"]:1:" prefix and 'sqrt' in the messages.
    RunScript(state, std::string("ok, msg = pcall(function() return ") + c.call + " end)");
    EXPECT_EQ(GlobalText(state, "ok"), "false") << c.call;
    EXPECT_EQ(GlobalText(state, "msg"), c.message) << c.call;
  }
}

}  // namespace
}  // namespace vv
