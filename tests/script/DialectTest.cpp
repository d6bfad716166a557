/*
 * Pins down how the script language differs from stock Lua 5.1: single-precision numbers, a hash
 * that starts a comment, a reduced library set and a depth limit on patterns. A test runs a chunk
 * in its own ScriptState and then reads back the globals it set, so a result kept in a Lua local
 * would be invisible to the checks. The last two tests turn to ScriptState itself, covering
 * collector settings and a wrapper that shares another object's lua_State.
 */
#include <gtest/gtest.h>

#include "ScriptTestUtil.h"

namespace vv {
namespace {

using test::GlobalText;
using test::RunScript;

// A float holds 24 significant bits, so 2^24 + 1 rounds back to 16777216. That is why a value
// stored under key 16777217 is found under 16777216, and why the parsed text compares equal to it.
TEST(Dialect, NumbersAreFloatsPrintedWithFiveDigits) {
  ScriptState state("test");
  RunScript(state,
      "third = tostring(1/3)\n"
      "big = tostring(123456)\n"
      "exact = (2^24 + 1 == 2^24)\n"
      "t = {} t[16777217] = 'x' lost = t[16777216]\n"
      "concat = 'n=' .. 0.1\n"
      "parsed = tonumber('16777217') == 16777216\n");
  test::ExpectGlobals(state, {
    {"third", "0.33333"},
    {"big", "1.2346e+05"},
    {"exact", "true"},
    {"lost", "x"},
    {"concat", "n=0.1"},
    {"parsed", "true"},
  });
  EXPECT_EQ(sizeof(lua_Number), sizeof(float));
}

// Since the preprocessor-like lines are comments, both definitions of pick run and the later one
// replaces the first. Likewise "n = #t" leaves "n =" open, and table.getn(t) on the next line
// supplies the value 3.
TEST(Dialect, HashStartsACommentToTheEndOfTheLine) {
  ScriptState state("test");
  RunScript(state,
      "#ifdef DEBUG\n"
      "function pick() return 'first' end\n"
      "#else\n"
      "function pick() return 'second' end\n"
      "#endif\n"
      "t = {1, 2, 3}\n"
      "n = #t\n"
      "  table.getn(t)\n"
      "s = 'a#b' -- a hash inside a string is text\n"
      "chosen = pick()\n");
  EXPECT_EQ(GlobalText(state, "chosen"), "second");
  // The length operator is gone: the assignment continues on the next line.
  EXPECT_EQ(GlobalText(state, "n"), "3");
  EXPECT_EQ(GlobalText(state, "s"), "a#b");
  EXPECT_EQ(state.GetGlobalInt("n"), 3);
}

TEST(Dialect, LibrariesAndGlobals) {
  ScriptState state("test");
  // Counting with select('#', ...) tells a function that returns nothing from one that returns
  // nil, so "0" means no result at all.
  RunScript(state,
      "noprint = (print == nil)\n"
      "nolibs = (io == nil and os == nil and package == nil and require == nil)\n"
      "getn = table.getn({4, 5, 6})\n"
      "maxn = table.maxn({[7] = 1})\n"
      "hasgfind = type(string.gfind) == 'function' and type(string.gmatch) == 'function'\n"
      "co = coroutine.resume(coroutine.create(function() end))\n"
      "dbg = type(debug.traceback)\n"
      "nosethook = (debug.sethook == nil)\n"
      "ver = _VERSION\n"
      "platform = getplatform()\n"
      "pc = PC\n"
      "nolog = select('#', DEBUGLOG('x'))\n"
      "nogc = select('#', collectgarbage('count'))\n"
      "mathlib = type(math.mod) == 'function' and math.pi\n");
  test::ExpectGlobals(state, {
    {"noprint", "true"},
    {"nolibs", "true"},
    {"getn", "3"},
    {"maxn", "7"},
    {"hasgfind", "true"},
    {"co", "true"},
    {"dbg", "function"},
    {"nosethook", "true"},
    {"ver", "Lua 5.1"},
    {"platform", "PC"},
    {"pc", "true"},
    {"nolog", "0"},
    {"nogc", "0"},
    {"mathlib", "3.1416"},
  });
}

// Matching works as in any Lua, but nests at most 200 items deep, so that
// no pattern can run the C stack out.
TEST(Dialect, PatternsMatchAsUsualAndNestAtMostTwoHundredDeep) {
  ScriptState state("test");
  RunScript(state,
      "first, _, key = string.find(' key = 12 ', '^%s*(%w+)%s*=')\n"
      "swapped, swaps = string.gsub('a=1, b=2', '(%w+)=(%w+)', '%2=%1')\n"
      "words = '' for w in string.gmatch('one two  three', '%a+') do words = words .. w .. '.' end\n"
      "balanced = string.match('f(a(b)c) d', '%b()')\n"
      "frontier = string.find('THE (quick) fox', '%f[%a]%a+', 5)\n"
      "repeated = string.match('abcabc', '^(abc)%1$')\n"
      "shallow = string.find(string.rep('a', 300), string.rep('a?', 199))\n"
      "deep, message = pcall(string.find, string.rep('a', 300), string.rep('a?', 300))\n");
  // The message has no "chunk:line:" in front because pcall, a C function without line numbers,
  // calls string.find directly.
  test::ExpectGlobals(state, {
    {"first", "1"},
    {"key", "key"},
    {"swapped", "1=a, 2=b"},
    {"swaps", "2"},
    {"words", "one.two.three."},
    {"balanced", "(a(b)c)"},
    {"frontier", "6"},
    {"repeated", "abc"},
    {"shallow", "1"},
    {"deep", "false"},
    {"message", "pattern too complex"},
  });
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

TEST(ScriptState, CollectorTuningAndCollection) {
  ScriptState state("test");
  lua_State* L = state.State();
  // Setting a value returns the one before it.
  EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 120), 120);
  // The step multiplier is 300 before the step and 120 after it, so StepGarbageCollector changes
  // this setting as a side effect.
  EXPECT_EQ(lua_gc(L, LUA_GCSETSTEPMUL, 300), 300);
  state.StepGarbageCollector();
  EXPECT_EQ(lua_gc(L, LUA_GCSETSTEPMUL, 120), 120);
  EXPECT_STREQ(state.Name(), "test");

  test::RunScript(state,
                  "garbage = {} for i = 1, 5000 do garbage[i] = {i} end\n"
                  "before = gcinfo() garbage = nil\n"
                  "collectgarbage('stop')\n"  // arguments are ignored: a full collection runs
                  "after = gcinfo()\n");
  EXPECT_LT(state.GetGlobalInt("after"), state.GetGlobalInt("before") / 2);
}

TEST(ScriptState, WrapperLeavesTheStateOpen) {
  ScriptState owner("owner");
  {
    // The wrapper borrows the lua_State. Its destructor runs at the end of this block and must not
    // close the state, or the read of x through owner would use freed memory.
    ScriptState wrapper = ScriptState::FromState(owner.State());
    EXPECT_EQ(wrapper.State(), owner.State());
    EXPECT_STREQ(wrapper.Name(), "");
    test::RunScript(wrapper, "x = 5");
  }
  EXPECT_EQ(owner.GetGlobalInt("x"), 5);
}

}  // namespace
}  // namespace vv
