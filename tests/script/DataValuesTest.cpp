// The range check of data scripts' numbers: a missing key reads its
// fallback silently; a damaged one (no number, not finite, out of range)
// reads it with a message naming the file, the key, the value and the
// fallback.

#include <gtest/gtest.h>

#include <string>

#include "ScriptTestUtil.h"
#include "script/DataValues.h"

namespace vv {
namespace {

using test::RunScript;

// A message is said once a run: each file name here is one no test of this
// process used before, so that the messages show again when the test is
// repeated in one run (--gtest_repeat).
std::string FreshFile(const std::string& name) {
  static int used = 0;
  return "run" + std::to_string(++used) + "/" + name;
}

TEST(DataValues, DamagedNumbersGiveWayToTheFallbackWithAMessage) {
  ScriptState state("test");
  lua_State* L = state.State();
  struct Case {
    const char* value;
    double read;      // what the key reads as
    const char* says;  // the message, or "" for none
  } cases[] = {
      {"nil", 7, ""},
      {"3.5", 3.5, ""},
      {"10", 10, ""},
      {"0/0", 7, "Levels[2].Key = nan is no finite number; 7 is used"},
      {"1/0", 7, "Levels[2].Key = inf is no finite number; 7 is used"},
      {"10.5", 7, "Levels[2].Key = 10.5 is outside its range (from 0 to 10); 7 is used"},
      {"-1", 7, "Levels[2].Key = -1 is outside its range (from 0 to 10); 7 is used"},
      {"'3'", 7, "Levels[2].Key is a string, not a number; 7 is used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RunScript(state, std::string("T = { Key = ") + c.value + ", List = { 1, " + c.value + " } }");
    DataValues data(L, FreshFile("t.qed"));
    lua_getglobal(L, "T");
    testing::internal::CaptureStderr();
    EXPECT_FLOAT_EQ(data.Float(1, "Key", "Levels[2]", 0.0f, 10.0f, 7.0f), float(c.read));
    const std::string said = testing::internal::GetCapturedStderr();
    if (*c.says) {
      EXPECT_NE(said.find(c.says), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
    }
    EXPECT_EQ(data.Damaged(), *c.says != '\0');
    float list[3] = {};
    testing::internal::CaptureStderr();
    data.Floats(1, "List", "Levels[2]", 0.0f, 10.0f, 7.0f, list);
    const std::string listSaid = testing::internal::GetCapturedStderr();
    EXPECT_FLOAT_EQ(list[0], 1.0f);
    EXPECT_FLOAT_EQ(list[1], float(c.read));
    EXPECT_FLOAT_EQ(list[2], 7.0f);  // missing
    if (*c.says && std::string(c.value) != "'3'") {
      EXPECT_NE(listSaid.find("Levels[2].List[2] = "), std::string::npos) << listSaid;
    }
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
  }
  // Integers are cut toward zero and shown whole.
  RunScript(state, "T = { Laps = 0/0, Weather = 2.7 }");
  DataValues data(L, FreshFile("levels.qed"));
  lua_getglobal(L, "T");
  testing::internal::CaptureStderr();
  EXPECT_EQ(data.Int(1, "Laps", "Levels[1]", 1, 10, 1), 1);
  EXPECT_EQ(data.Int(1, "Weather", "Levels[1]", 1, 10, 1), 2);
  EXPECT_EQ(data.Int(1, "Nothing", "Levels[1]", 1, 10, 1), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("levels.qed: Levels[1].Laps = nan is no finite number; 1 is used"), std::string::npos) << said;
  EXPECT_EQ(said.find("Weather"), std::string::npos) << said;
  EXPECT_EQ(said.find("Nothing"), std::string::npos) << said;
}

}  // namespace
}  // namespace vv
