/*
 * Checks how C++ reads and writes Lua values through ScriptValue, a handle to a stack slot.
 * Scripts set up globals, the tests fetch them as handles, and results are checked either in C++
 * or by a further script. Fetching a value, field or element leaves it on the stack, whereas the
 * typed getters and the setters leave the stack as it was. Many tests therefore compare the top
 * before and after.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "ScriptTestUtil.h"
#include "script/ScriptValue.h"

namespace vv {
namespace {

using test::GlobalText;
using test::RunScript;

TEST(ScriptValue, IntegerAndTruthReadingsOfSlots) {
  ScriptState state("test");
  struct Case {
    const char* expr;
    int asInt;
    bool asBool;
  };
  // Numbers and numeric strings are cut towards zero, and their truth follows the cut value, so
  // 0.5 is false. Other strings and tables read 0 yet count as true. Values beyond the int range
  // stop at INT_MAX or INT_MIN, and 0/0 reads as 0.
  const Case cases[] = {
      {"'12'", 12, true},   {"2.9", 2, true},     {"-2.9", -2, true},       {"0.5", 0, false},
      {"'0'", 0, false},    {"'0.5'", 0, false},  {"true", 1, true},        {"false", 0, false},
      {"nil", 0, false},    {"'abc'", 0, true},   {"{}", 0, true},          {"1e10", INT_MAX, true},
      {"-1e10", INT_MIN, true}, {"0/0", 0, false}, {"' 7 '", 7, true},
  };
  for (const Case& c : cases) {
    RunScript(state, std::string("v = ") + c.expr);
    EXPECT_EQ(state.GetGlobalInt("v"), c.asInt) << c.expr;
    ScriptValue v = state.GetGlobal("v");
    EXPECT_EQ(v.ToInt(), c.asInt) << c.expr;
    EXPECT_EQ(v.ToBool(), c.asBool) << c.expr;
    state.Pop(1);
    EXPECT_EQ(lua_gettop(state.State()), 0) << c.expr;
  }
}

TEST(ScriptValue, FieldReadersAreForgivingAndLeaveTheStackAlone) {
  ScriptState state("test");
  RunScript(state,
            "t = { flag = true, n = '42', f = 2.5, neg = -3.7, name = 'car', num = 1.5,"
            "      colour = {1, 0.5}, pos = {1, 2, 3, 4}, pair = {x = 1} }\n");
  ScriptValue t = state.GetGlobal("t");
  const int top = lua_gettop(state.State());

  // A boolean field reads 0 through GetInt although ToInt of true is 1.
  EXPECT_EQ(t.GetInt("flag"), 0);
  EXPECT_EQ(t.GetInt("n"), 42);
  EXPECT_EQ(t.GetInt("neg"), -3);
  EXPECT_EQ(t.GetInt("missing"), 0);
  EXPECT_EQ(t.GetInt("name"), 0);
  EXPECT_FLOAT_EQ(t.GetFloat("f"), 2.5f);
  EXPECT_FLOAT_EQ(t.GetFloat("flag"), 0.0f);
  EXPECT_STREQ(t.GetString("name"), "car");
  EXPECT_EQ(t.GetString("missing"), nullptr);
  EXPECT_EQ(t.GetString("colour"), nullptr);
  // Vectors are read from elements 1 upwards: missing ones become 0, extra ones are ignored, and
  // named keys such as x do not count.
  EXPECT_EQ(t.GetVector4("colour"), (std::array<float, 4>{1, 0.5f, 0, 0}));
  EXPECT_EQ(t.GetVector3("pos"), (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(t.GetVector2("missing"), (std::array<float, 2>{0, 0}));
  EXPECT_EQ(t.GetVector2("pair"), (std::array<float, 2>{0, 0}));
  EXPECT_EQ(lua_gettop(state.State()), top);

  ScriptValue flag = t.GetField("flag");
  EXPECT_EQ(flag.ToInt(), 1);
  EXPECT_TRUE(flag.ToBool());
  EXPECT_EQ(lua_gettop(state.State()), top + 1);
  // Drops whatever was pushed above t, which ends the use of the flag handle, since its slot is
  // gone.
  t.RestoreTop();
  EXPECT_EQ(lua_gettop(state.State()), top);
}

TEST(ScriptValue, TextOfANumberFieldOutlivesTheRead) {
  ScriptState state("test");
  RunScript(state, "t = { num = 1/3 }");
  ScriptValue t = state.GetGlobal("t");
  // The returned text has to stay valid through the full collection below, although the field
  // holds a number and no string. Lua converts a number to text in its stack slot, so the table
  // must be read again to show it was not changed.
  const char* text = t.GetString("num");
  lua_gc(state.State(), LUA_GCCOLLECT, 0);
  EXPECT_STREQ(text, "0.33333");
  // The table still holds a number.
  EXPECT_EQ(GlobalText(state, "t") != "", true);
  t.GetField("num");
  EXPECT_EQ(lua_type(state.State(), -1), LUA_TNUMBER);
}

TEST(ScriptValue, FieldAccessGoesThroughMetamethodsButIndexReadsRaw) {
  ScriptState state("test");
  RunScript(state,
            "base = { speed = 7, [1] = 'inherited' }\n"
            "t = setmetatable({}, { __index = base })\n"
            "log = {}\n"
            "w = setmetatable({}, { __newindex = function(t, k, v) log[k] = v end })\n");
  ScriptValue t = state.GetGlobal("t");
  EXPECT_EQ(t.GetInt("speed"), 7);
  // base[1] is set, but a raw read does not follow __index, so the result is nil. Indexing that
  // nil gives nil again instead of an error.
  ScriptValue first = t.GetIndex(1);
  EXPECT_TRUE(lua_isnil(state.State(), first.Index()));
  EXPECT_TRUE(lua_isnil(state.State(), first.GetIndex(1).Index()));  // not a table
  t.RestoreTop();

  ScriptValue w = state.GetGlobal("w");
  // Each key is absent from w, so each write calls __newindex and lands in log; the script below
  // confirms that w itself stays empty.
  w.SetInt("lap", 3);
  w.SetFloat("time", 61.25f);
  w.SetString("who", "ann");
  w.SetBool("done", true);
  w.SetValue("self", w);
  EXPECT_EQ(lua_gettop(state.State()), w.Index());
  // Removes both t and w, which are still on the stack.
  state.Pop(2);
  RunScript(state,
            "ok = log.lap == 3 and log.time == 61.25 and log.who == 'ann' and log.done == true"
            " and log.self == w and rawget(w, 'lap') == nil");
  EXPECT_EQ(GlobalText(state, "ok"), "true");
}

TEST(ScriptValue, TablesUserDataAndMetatables) {
  ScriptState state("test");
  int object = 0;
  ScriptValue meta = state.NewTable();
  meta.SetString("__index", "unused");
  ScriptValue ud = ScriptValue::NewPointerUserData(state.State(), &object);
  ud.SetMetatable(meta);
  // Full userdata gives the address of its block, and the block holds the object's pointer, hence
  // the extra dereference. Light userdata, further down, is the pointer itself.
  EXPECT_EQ(*static_cast<int**>(ud.ToUserData()), &object);
  EXPECT_TRUE(lua_getmetatable(state.State(), ud.Index()));
  EXPECT_TRUE(lua_rawequal(state.State(), -1, meta.Index()));
  lua_pushlightuserdata(state.State(), &object);
  EXPECT_EQ(state.Top().ToUserData(), &object);
  EXPECT_EQ(meta.ToUserData(), nullptr);
  EXPECT_FALSE(meta.IsLuaFunction());
  state.GetGlobal("tostring");
  EXPECT_TRUE(state.Top().IsLuaFunction());

  ScriptValue assigned;
  EXPECT_EQ(assigned.State(), nullptr);
  assigned.Assign(state, -1);
  // The relative index -1 is stored as an absolute one, so the handle keeps naming the same slot
  // when more is pushed.
  EXPECT_EQ(assigned.Index(), lua_gettop(state.State()));
}

TEST(ScriptValue, GlobalVectorsAndWideFields) {
  ScriptState state("test");
  RunScript(state, "size = {640, 480.5}\ncolour = {1, 0.5}\nnotatable = 3\nt = {}");
  EXPECT_EQ(state.GetGlobalVector2("size"), (std::array<float, 2>{640, 480.5f}));
  EXPECT_EQ(state.GetGlobalVector4("colour"), (std::array<float, 4>{1, 0.5f, 0, 0}));
  EXPECT_EQ(state.GetGlobalVector4("notatable"), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(state.GetGlobalVector2("missing"), (std::array<float, 2>{0, 0}));
  EXPECT_EQ(lua_gettop(state.State()), 0);

  ScriptValue t = state.GetGlobal("t");
  // Wide text is stored as two bytes a character plus a two-byte zero at the end: the empty string
  // takes 2 bytes and three characters take 8. 'A' fills bytes 1 and 2, so the second character
  // starts at byte 3.
  t.SetWString("empty", u"");
  t.SetWString("name", u"A\u00e9\u4e2d");
  RunScript(state,
            "emptylen = string.len(t.empty)\n"
            "namebytes = string.byte(t.name, 1, -1)\n"
            "namelen = string.len(t.name)\n"
            "b3, b4, b5, b6 = string.byte(t.name, 3, 6)\n");
  test::ExpectGlobals(state, {
    {"emptylen", "2"},
    {"namelen", "8"},
    {"b3", "233"},  // 0x00E9, low byte first
    {"b4", "0"},
    {"b5", "45"},   // 0x4E2D
    {"b6", "78"},
  });
}

}  // namespace
}  // namespace vv
