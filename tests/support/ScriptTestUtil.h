#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "script/ScriptState.h"

namespace vv::test {

// Runs a chunk of script text in the state; fails the test when it could not
// be loaded.
inline void RunScript(ScriptState& state, const std::string& text, const char* chunk = "test") {
  ASSERT_EQ(state.RunBuffer(text.data(), text.size(), chunk), kScriptOk) << text;
}

// The global of that name read as text ("nil" when absent).
inline std::string GlobalText(ScriptState& state, const char* name) {
  lua_State* L = state.State();
  lua_getglobal(L, name);
  std::string text = lua_isnil(L, -1) ? "nil" : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                                      : lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
  lua_pop(L, 1);
  return text;
}

// Checks the text of several globals at once: {name, expected text}.
inline void ExpectGlobals(ScriptState& state,
                          std::initializer_list<std::pair<const char*, const char*>> expected) {
  for (const auto& [name, text] : expected) EXPECT_EQ(GlobalText(state, name), text) << name;
}

// The error text of a chunk run in protected mode; empty when it ran.
inline std::string ScriptError(lua_State* L, const std::string& chunk) {
  if (luaL_dostring(L, chunk.c_str()) == 0) return "";
  std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
  lua_pop(L, 1);
  return error.empty() ? "?" : error;
}

// The value of a Lua expression, as a number and as a truth; a failing
// expression fails the test.
inline double ScriptNumber(lua_State* L, const std::string& expression) {
  EXPECT_EQ(ScriptError(L, "__result = " + expression), "") << expression;
  lua_getglobal(L, "__result");
  const double value = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return value;
}
inline bool ScriptTrue(lua_State* L, const std::string& expression) {
  EXPECT_EQ(ScriptError(L, "__result = " + expression), "") << expression;
  lua_getglobal(L, "__result");
  const bool value = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return value;
}

}  // namespace vv::test
