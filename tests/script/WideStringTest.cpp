/*
 * Checks that wide strings, held in Lua as plain byte strings of little-endian 16-bit units with a
 * closing zero unit, come out byte for byte the same from the script helpers and from C++. Scripts
 * leave results in globals, which the tests read back.
 */
#include <gtest/gtest.h>

#include <string>

#include "ScriptTestUtil.h"

namespace vv {
namespace {

using test::GlobalText;
using test::RunScript;

// The bytes of a script string, as hex pairs.
std::string Bytes(ScriptState& state, const char* name) {
  lua_State* L = state.State();
  lua_getglobal(L, name);
  size_t len = 0;
  // The length must come from Lua, since the zero high bytes would end a C string early.
  const char* s = lua_tolstring(L, -1, &len);
  std::string out;
  char hex[4];
  for (size_t i = 0; i < len; ++i) {
    // Without the uint8_t cast a signed char 0xe9 would widen to ffffffe9 and be cut to "fff".
    std::snprintf(hex, sizeof hex, "%02x", unsigned(uint8_t(s[i])));
    out += hex;
  }
  lua_pop(L, 1);
  return out;
}

TEST(WideString, ScriptHelpers) {
  ScriptState state("test");
  RunScript(state,
            "nilw = ConvertToWString(nil)\n"
            "tablew = ConvertToWString({})\n"
            "abc = ConvertToWString('abc')\n"
            "num = ConvertToWString(1/4)\n"
            "high = ConvertToWString('\\233')\n"
            "back = ConvertFromWString(ConvertToWString('abc'))\n"
            "joined = AppendWStrings(ConvertToWString('ab'), ConvertToWString('c'))\n"
            "joinedback = ConvertFromWString(joined)\n"
            "lowbyte = ConvertFromWString('\\65\\1\\66\\0\\67\\0')\n"
            "unterminated = ConvertFromWString('\\65\\0\\66')\n"
            "emptyjoin = AppendWStrings('', '')\n");
  // "NIL STRING" and its zero unit: 22 bytes.
  EXPECT_EQ(Bytes(state, "nilw"), "4e0049004c0020005300540052004900" "4e0047000000");
  EXPECT_EQ(Bytes(state, "tablew"), Bytes(state, "nilw"));
  EXPECT_EQ(Bytes(state, "abc"), "6100620063000000");
  EXPECT_EQ(Bytes(state, "num"), "30002e00320035000000");
  EXPECT_EQ(Bytes(state, "high"), "e9000000");  // zero-extended, no code page
  EXPECT_EQ(GlobalText(state, "back"), "abc");
  // The first string's closing zero is dropped: 3 units and one zero, 8 bytes.
  EXPECT_EQ(Bytes(state, "joined"), "6100620063000000");
  // For lowbyte, unit 0x0141 keeps only 0x41, "A".
  test::ExpectGlobals(state, {
    {"joinedback", "abc"},
    {"lowbyte", "ABC"},
    {"unterminated", "A"},  // stops at the end of the string
  });
  EXPECT_EQ(Bytes(state, "emptyjoin"), "0000");
}

TEST(WideString, PushedFromGameCode) {
  ScriptState state("test");
  state.PushWString(u"hi");
  lua_setglobal(state.State(), "w");
  EXPECT_EQ(Bytes(state, "w"), "680069000000");
}

}  // namespace
}  // namespace vv
