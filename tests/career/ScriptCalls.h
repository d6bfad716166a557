#pragma once

// Checks of a career script object through a host: a table of calls and
// the results they must give, and calls that must raise an error.

#include <gtest/gtest.h>

#include <string>

#include "HostTestUtil.h"

namespace vv::test {

// Lua that runs the rows of the local table `calls`, {function, result,
// arguments...}, on the object, and leaves the global `failures` naming
// every call whose result differs ("" when none).
inline std::string RunCallTable(const char* object) {
  const std::string o = object;
  return "failures = ''\n"
         "for _, c in ipairs(calls) do\n"
         "  local got = " + o + "[c[1]](" + o + ", c[3], c[4], c[5])\n"
         "  if got ~= c[2] then failures = failures .. c[1] .. '=' .. tostring(got) .. ' ' end\n"
         "end\n";
}

struct ScriptErrorCase {
  const char* call;
  const char* message;
};

// Each call must fail with an error whose text holds the message.
template <size_t N>
void ExpectScriptErrors(const ScriptErrorCase (&cases)[N]) {
  ScriptState& state = *ScriptHost::Instance()->GetState();
  for (const ScriptErrorCase& c : cases) {
    RunScript(state, std::string("ok, message = pcall(function() return ") + c.call + " end)");
    EXPECT_EQ(GlobalText(state, "ok"), "false") << c.call;
    const std::string message = GlobalText(state, "message");
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

}  // namespace vv::test
