/*
 * Checks that scripts and C++ code draw random numbers from one shared Mersenne Twister, and that
 * script ranges and their errors hold. The first test seeds a private generator like the shared
 * one and replays each draw in the same order to predict the results. The last one calls the
 * picking function directly with draws at the edges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ScriptTestUtil.h"
#include "core/MersenneTwister.h"
#include "script/ScriptMath.h"

namespace vv {
namespace {

using test::GlobalText;
using test::RunScript;

float Uniform(MersenneTwister& g) { return MersenneTwister::ToUniform(g.Next()); }

TEST(ScriptRandom, ScriptsAndGameShareOneSequence) {
  MersenneTwister expected;
  expected.Seed(2024);
  MersenneTwister::Program().Seed(2024);

  ScriptState first("first"), second("second");
  // The randomseed call changes nothing: the draw by the game that follows is still the third of
  // the sequence seeded with 2024.
  RunScript(first, "a = math.random() b = math.random(10) math.randomseed(42)");
  const float gameDraw = Uniform(MersenneTwister::Program());
  RunScript(second,
            "c = math.random(5, 8)\n"
            "failed = pcall(math.random, 0)\n"  // a failing call still draws
            "d = math.random(1000)\n");

  const float a = Uniform(expected);
  const float b = std::floor(10 * Uniform(expected)) + 1;
  EXPECT_EQ(gameDraw, Uniform(expected));
  const float c = 5 + std::floor(4 * Uniform(expected));
  // Skips the number used up by the failing call; without this, d would be compared with the wrong
  // draw.
  Uniform(expected);
  const float d = std::floor(1000 * Uniform(expected)) + 1;

  auto number = [](ScriptState& s, const char* name) {
    lua_getglobal(s.State(), name);
    float v = lua_tonumber(s.State(), -1);
    lua_pop(s.State(), 1);
    return v;
  };
  EXPECT_EQ(number(first, "a"), a);
  EXPECT_EQ(number(first, "b"), b);
  EXPECT_EQ(number(second, "c"), c);
  EXPECT_EQ(GlobalText(second, "failed"), "false");
  EXPECT_EQ(number(second, "d"), d);
}

TEST(ScriptRandom, RangesAndErrors) {
  ScriptState state("test");
  // Both ends of a range can be drawn, and a bare random() may return exactly 1. Called straight
  // from pcall, the function has no known name or line, so its messages say '?'.
  RunScript(state,
            "ones, threes, inrange = true, true, true\n"
            "for i = 1, 300 do\n"
            "  ones = ones and math.random(1) == 1\n"
            "  threes = threes and math.random(3, 3) == 3\n"
            "  local v = math.random(-2, 2)\n"
            "  inrange = inrange and v >= -2 and v <= 2 and v == math.floor(v)\n"
            "  local r = math.random()\n"
            "  inrange = inrange and r >= 0 and r <= 1\n"
            "end\n"
            "_, empty1 = pcall(math.random, 0)\n"
            "_, empty2 = pcall(math.random, 5, 4)\n"
            "_, many = pcall(math.random, 1, 2, 3)\n");
  test::ExpectGlobals(state, {
                                 {"ones", "true"},
                                 {"threes", "true"},
                                 {"inrange", "true"},
                                 {"empty1", "bad argument #1 to '?' (interval is empty)"},
                                 {"empty2", "bad argument #2 to '?' (interval is empty)"},
                                 {"many", "wrong number of arguments"},
                             });
}

TEST(ScriptRandom, PickStaysInsideTheRangeWhenTheDrawRoundsToOne) {
  EXPECT_EQ(ScriptRandomPick(0.0f, 1, 6), 1.0f);
  EXPECT_EQ(ScriptRandomPick(0.99999994f, 1, 6), 6.0f);
  // A draw of 1 would give 1 + floor(1 * 6) = 7, so the result is held at the upper bound.
  EXPECT_EQ(ScriptRandomPick(1.0f, 1, 6), 6.0f);
  EXPECT_EQ(ScriptRandomPick(1.0f, -3, -3), -3.0f);
  // This range holds 2^32 values, more than an int can count. Half of that is 2^31, which added to
  // the lower bound of -2^31 gives 0.
  EXPECT_EQ(ScriptRandomPick(0.5f, -2147483647 - 1, 2147483647), 0.0f);
}

}  // namespace
}  // namespace vv
