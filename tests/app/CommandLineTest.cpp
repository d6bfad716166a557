/*
 * Splits command-line text into name and value pairs, then looks the options up from C++ and from
 * Lua. Parse has to run first, since Count, Name, Value, FindOption and RegisterScriptTable all
 * work on what it stored. JoinArguments covers the step before that, turning main's argv into one
 * text that Parse takes apart again into the same arguments.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandLine.h"
#include "script/ScriptHost.h"

namespace vv {
namespace {

using Arguments = std::vector<std::pair<std::string, std::string>>;  // value "<none>" for none

Arguments Split(const char* text) {
  CommandLine commandLine;
  commandLine.Parse(text);
  Arguments out;
  for (int i = 0; i < commandLine.Count(); ++i)
    out.emplace_back(commandLine.Name(i), commandLine.Value(i) ? commandLine.Value(i) : "<none>");
  return out;
}

TEST(CommandLine, SplitsIntoNamesAndValues) {
  struct Case {
    const char* text;
    Arguments arguments;
  };
  const Case cases[] = {
      {"-host -level=7", {{"-host", "<none>"}, {"-level", "7"}}},
      {"", {}},
      {" \t\r\n ", {}},
      {"\"my file\"", {{"my file", "<none>"}}},
      {"\"my file", {{"my file", "<none>"}}},  // no closing quote
      {"-a=b=c", {{"-a", "c"}}},               // the last "=" wins
      {"\"-name=two words\" x", {{"-name", "two words"}, {"x", "<none>"}}},
      {"-password=\"a b\"", {{"-password", "\"a"}, {"b\"", "<none>"}}},
      {"-join=10.0.0.1\t-num_players=4\n", {{"-join", "10.0.0.1"}, {"-num_players", "4"}}},
      {"-x=", {{"-x", ""}}},
  };
  // A quote groups words only when it opens the argument. In -password="a b" it comes later, so
  // the blank still splits the text and both quote characters stay in the results. For "-a=b=c"
  // the middle part "b" is dropped altogether.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Split(c.text), c.arguments);
  }
  EXPECT_TRUE(Split(nullptr).empty());
}

// Five arguments too many are given. The surplus is dropped from the end, so the last one kept is
// number 1023, counting from 0.
TEST(CommandLine, IsCutAtItsLimit) {
  std::string text;
  for (int i = 0; i < CommandLine::kMaxArguments + 5; ++i) text += "-a" + std::to_string(i) + " ";
  CommandLine commandLine;
  commandLine.Parse(text.c_str());
  ASSERT_EQ(commandLine.Count(), CommandLine::kMaxArguments);
  EXPECT_STREQ(commandLine.Name(CommandLine::kMaxArguments - 1), "-a1023");
}

TEST(CommandLine, ScriptTableAndOptionsIgnoreCase) {
  ScriptHost* host = ScriptHost::Acquire();
  ASSERT_TRUE(host->Restart());
  lua_State* L = host->State();
  CommandLine commandLine;
  commandLine.Parse("-HOST -Level=7 -JOIN=Server");
  EXPECT_EQ(commandLine.FindOption("-join"), 2);
  commandLine.RegisterScriptTable(L);
  // Registering the table also lowers the stored names, so "-JOIN" now reads "-join". Lua compares
  // keys exactly, so scripts must ask in lower case and CommandLine['-HOST'] is nil, while
  // FindOption accepts either case.
  EXPECT_STREQ(commandLine.Name(2), "-join");
  EXPECT_EQ(commandLine.FindOption("-Host"), 0);
  EXPECT_EQ(commandLine.FindOption("-password"), -1);
  const char* script = "host, level, join, other = CommandLine['-host'], CommandLine['-level'], "
                       "CommandLine['-join'], CommandLine['-HOST']";
  ASSERT_EQ(host->RunBuffer(script, std::strlen(script), "=test"), 0);
  lua_getglobal(L, "host");
  EXPECT_TRUE(lua_isboolean(L, -1) && lua_toboolean(L, -1));
  lua_getglobal(L, "level");
  EXPECT_STREQ(lua_tostring(L, -1), "7");
  lua_getglobal(L, "join");
  EXPECT_STREQ(lua_tostring(L, -1), "Server");  // values keep their case
  lua_getglobal(L, "other");
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_settop(L, 0);

  CommandLine empty;
  empty.Parse("");
  // Registering again replaces the global table instead of adding to it. A nil key starts the
  // traversal, and lua_next returns 0 at once when the table has no entries.
  empty.RegisterScriptTable(L);
  lua_getglobal(L, "CommandLine");
  lua_pushnil(L);
  EXPECT_EQ(lua_next(L, -2), 0);
  lua_settop(L, 0);
  ScriptHost::Release();
}

// The program name in argv[0] is left out. Arguments that are empty or contain a blank get quotes,
// without which Parse would lose the first kind and split the second.
TEST(CommandLine, ArgumentsOfMainBecomeOneText) {
  char a0[] = "velvane2", a1[] = "-host", a2[] = "my game", a3[] = "";
  char* argv[] = {a0, a1, a2, a3};
  std::string text = JoinArguments(4, argv);
  EXPECT_EQ(text, "-host \"my game\" \"\"");
  EXPECT_EQ(Split(text.c_str()), (Arguments{{"-host", "<none>"}, {"my game", "<none>"}, {"", "<none>"}}));
}

}  // namespace
}  // namespace vv
