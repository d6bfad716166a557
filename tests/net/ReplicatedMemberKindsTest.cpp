// Each member kind's bits in a body and its conversions to and from
// scripts.

#include <gtest/gtest.h>

#include "ReplicationTestUtil.h"
#include "game/replication/ReplicatedIds.h"
#include "game/replication/ReplicatedObject.h"
#include "game/replication/ReplicatedRef.h"
#include "game/replication/ReplicatedStrings.h"
#include "game/replication/ReplicatedValues.h"

namespace vv::test {
namespace {

// One member of every kind, in an object of no class.
struct Kinds : ReplicatedObject {
  Kinds() : ReplicatedObject("") {}
  ReplicatedBool flag;
  ReplicatedByte byte;
  ReplicatedUInt3 three;
  ReplicatedUInt4Plus1 plusOne;
  ReplicatedUInt6 six;
  ReplicatedInt integer;
  ReplicatedUInt unsignedInt;
  ReplicatedFloat real;
  ReplicatedUserId user;
  ReplicatedSessionId session;
  ReplicatedString text;
  ReplicatedWString wide;
  ReplicatedRef ref;
};

class ReplicatedMemberKindsTest : public ::testing::Test {
 protected:
  ReplicationScope scope;
  ReplicationScope::Use use{scope};
  ScriptState state{"kinds"};
};

TEST_F(ReplicatedMemberKindsTest, EachKindWritesItsBitsByTheIntegerRule) {
  Kinds k;
  // Kinds has no registration code of its own, yet its fields are counted. A field left out would
  // be missing from masks and from CopyMembers.
  EXPECT_EQ(k.MemberCount(), 13);
  k.three.Set(5);
  k.integer.Set(-2);
  // 65 is 1000001 in binary, and its low six bits are 000001.
  k.six.Set(65);  // only the low bits are kept
  k.flag.Set(true);
  k.byte.Set(0x81);
  k.unsignedInt.Set(0x01020304);
  k.real.Set(-0.0f);
  k.user.Set({1, 2, 3, 4, 5, 6, 7, 0x80});
  k.text.Set("abc");
  k.wide.Set(u"");
  const struct {
    ReplicatedMember& member;
    // A value narrower than a byte goes high bit first. Wider ones go byte by byte, low byte
    // first: -2 is 0xFFFFFFFE and starts with 11111110, and the sign of -0.0f lands in the last
    // byte. A user id keeps its byte order, a text ends in a zero byte, and an empty reference is
    // 0xFFFE.
    std::string bits;
  } cases[] = {
      {k.three, "101"},
      {k.integer, "11111110" "11111111" "11111111" "11111111"},
      {k.six, "000001"},
      {k.flag, "1"},
      {k.byte, "10000001"},
      {k.unsignedInt, "00000100" "00000011" "00000010" "00000001"},
      {k.real, "00000000" "00000000" "00000000" "10000000"},
      {k.user, "00000001" "00000010" "00000011" "00000100" "00000101" "00000110" "00000111" "10000000"},
      {k.text, "01100001" "01100010" "01100011" "00000000"},
      {k.wide, std::string(16, '0')},
      {k.ref, "11111110" "11111111"},  // none
  };
  for (const auto& c : cases) EXPECT_EQ(MemberBits(c.member), c.bits);
  k.wide.Set(u"\u0102");
  // The unit 0x0102 is written as 02, then 01, and the closing zero unit takes 16 more bits.
  EXPECT_EQ(MemberBits(k.wide), "00000010" "00000001" + std::string(16, '0'));
}

TEST_F(ReplicatedMemberKindsTest, ReadingAlwaysMarksTheMemberAndItsOwner) {
  Kinds k;
  // A new object starts out changed, so the marks are cleared first. Otherwise the checks below
  // would hold without the read.
  k.ClearChanges();
  const uint8_t bits[] = {0xE0};  // 111
  BitStream stream(bits, sizeof bits);
  k.three.ReadBits(stream);
  EXPECT_EQ(k.three.Get(), 7u);
  EXPECT_TRUE(k.three.Changed());
  EXPECT_TRUE(k.changed);

  // A wide string reads up to its zero unit, which it does not keep.
  const uint8_t wide[] = {0x41, 0x00, 0x42, 0x00, 0x00, 0x00, 0xFF};
  BitStream w(wide, sizeof wide);
  k.wide.ReadBits(w);
  EXPECT_EQ(k.wide.Get(), u"AB");
  // Three units of 16 bits are consumed, the zero unit included, so the next member would start at
  // the 0xFF byte.
  EXPECT_EQ(w.ReadPosition(), 48u);
  // A string that never ends is refused by the dry run.
  const uint8_t endless[] = {'a', 'b'};
  BitStream e(endless, sizeof endless);
  // CheckBits finds no zero byte before the data runs out.
  EXPECT_FALSE(k.text.CheckBits(e));
}

TEST_F(ReplicatedMemberKindsTest, ScriptWritesRoundHalvesToEvenAndKeepTheLowBits) {
  Kinds k;
  const struct {
    const char* value;
    // The value is rounded first and then cut to eight bits: 2.5 gives 2 and 3.5 gives 4, while
    // -2.5 becomes -2 and is stored as 254. A numeric string counts as its number, and a table or
    // nil as 0.
    uint32_t stored;
  } bytes[] = {{"256", 0}, {"-1", 255}, {"2.5", 2}, {"3.5", 4}, {"-2.5", 254}, {"'7'", 7}, {"{}", 0}, {"nil", 0}};
  for (const auto& c : bytes) {
    ASSERT_TRUE(ScriptWrite(state, k.byte, c.value)) << c.value;
    EXPECT_EQ(k.byte.Get(), c.stored) << c.value;
  }
  ASSERT_TRUE(ScriptWrite(state, k.three, "13"));
  // 13 is 1101 in binary, and the low three bits, 101, are 5.
  EXPECT_EQ(k.three.Get(), 5u);
  ASSERT_TRUE(ScriptWrite(state, k.integer, "-2"));
  EXPECT_EQ(k.integer.Get(), -2);
  ASSERT_TRUE(ScriptWrite(state, k.unsignedInt, "-1"));
  EXPECT_EQ(k.unsignedInt.Get(), 0xFFFFFFFFu);
  ASSERT_TRUE(ScriptWrite(state, k.unsignedInt, "1/0"));
  EXPECT_EQ(k.unsignedInt.Get(), 0u) << "no number";

  // One higher for scripts: a script's 1 is stored as 0, its 0 as 15.
  lua_State* L = state.State();
  for (const auto& [script, stored] : {std::pair{1, 0u}, std::pair{0, 15u}, std::pair{16, 15u}}) {
    ASSERT_TRUE(ScriptWrite(state, k.plusOne, std::to_string(script)));
    EXPECT_EQ(k.plusOne.Get(), stored);
    EXPECT_EQ(MemberBits(k.plusOne).size(), 4u);
    k.plusOne.PushToScript(L);
    // Reading adds the one back and wraps at 16. A script that writes 16 stores 15 and reads 0,
    // the same as one that writes 0.
    EXPECT_EQ(lua_tonumber(L, -1), lua_Number(script % 16));
    lua_pop(L, 1);
  }

  const struct {
    const char* value;
    // This is not Lua's own truth, where 0.5 and '0' are true. Numbers and numeric strings are
    // rounded and compared with zero, so 0.5 is false. Other strings and tables are true.
    bool truth;
  } flags[] = {{"nil", false}, {"false", false}, {"0.5", false}, {"'0'", false}, {"2", true}, {"'x'", true}, {"{}", true}};
  for (const auto& c : flags) {
    ASSERT_TRUE(ScriptWrite(state, k.flag, c.value));
    EXPECT_EQ(k.flag.Get(), c.truth) << c.value;
  }
}

TEST_F(ReplicatedMemberKindsTest, TextsTravelToScriptsWithTheirZeroAndComeBackCut) {
  Kinds k;
  lua_State* L = state.State();
  k.text.Set("abc");
  k.text.PushToScript(L);
  size_t length = 0;
  const char* pushed = lua_tolstring(L, -1, &length);
  // The closing zero is part of the pushed string, so three letters arrive in Lua as four bytes.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(std::string(pushed, 4), std::string("abc\0", 4));
  lua_setglobal(L, "back");
  ASSERT_TRUE(ScriptWrite(state, k.text, "back"));
  // Writing stops at the first zero byte, so a text that went out with its zero comes back without
  // it. In the next case the f behind the zero is lost.
  EXPECT_EQ(k.text.Get(), "abc");
  ASSERT_TRUE(ScriptWrite(state, k.text, "'de\\0f'"));
  EXPECT_EQ(k.text.Get(), "de");

  k.wide.Set(u"h\u00e9");
  k.wide.PushToScript(L);
  pushed = lua_tolstring(L, -1, &length);
  // Scripts see the raw 16-bit units, low byte first, with the zero unit at the end: two
  // characters make six bytes.
  EXPECT_EQ(std::string(pushed, length), std::string("h\0\xe9\0\0\0", 6));
  lua_setglobal(L, "wback");
  // Emptied so that the check below can pass only through the script write.
  k.wide.Set(u"");
  ASSERT_TRUE(ScriptWrite(state, k.wide, "wback"));
  EXPECT_EQ(k.wide.Get(), u"h\u00e9");
}

TEST_F(ReplicatedMemberKindsTest, IdsAreUserdataWithTheirMetatableAndAnythingElseIsAScriptError) {
  Kinds k;
  lua_State* L = state.State();
  ASSERT_EQ(luaL_dostring(L, "USERIDMETA = { __eq = function(a, b) return true end }"), 0);
  k.user.Set({9, 8, 7, 6, 5, 4, 3, 2});
  k.user.PushToScript(L);
  ASSERT_EQ(lua_type(L, -1), LUA_TUSERDATA);
  EXPECT_EQ(lua_objlen(L, -1), 8u);
  ASSERT_TRUE(lua_getmetatable(L, -1));
  lua_getglobal(L, "USERIDMETA");
  // lua_getmetatable pushed the userdata's metatable and lua_getglobal put the global above it.
  // Popping both leaves the userdata on top for lua_setglobal.
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_pop(L, 2);
  lua_setglobal(L, "id");
  // Overwrites the id, so that the 9 read back must have come from the userdata.
  k.user.Set({});
  ASSERT_TRUE(ScriptWrite(state, k.user, "id"));
  EXPECT_EQ(k.user.Get()[0], 9);

  // Without its global the userdata has no metatable.
  k.session.PushToScript(L);
  // When there is no metatable lua_getmetatable pushes nothing, so the userdata is still on top
  // for the next line.
  EXPECT_FALSE(lua_getmetatable(L, -1));
  lua_setglobal(L, "sid");
  for (const char* wrong : {"id", "'12345678'", "nil", "7"}) {
    k.ClearChanges();
    EXPECT_FALSE(ScriptWrite(state, k.session, wrong)) << wrong;
    // The error comes before the member is touched, so a failed write leaves nothing to send.
    // Being a userdata is not enough: a user id is refused too.
    EXPECT_FALSE(k.session.Changed());
  }
  EXPECT_TRUE(ScriptWrite(state, k.session, "sid"));
}

TEST_F(ReplicatedMemberKindsTest, AReferenceWritesItsObjectsCurrentIdAndScriptsCanOnlyClearIt) {
  Kinds k;
  auto* target = new Kinds;
  target->id = 7;
  k.ref.Set(target);
  EXPECT_EQ(target->references, 1);
  EXPECT_EQ(MemberBits(k.ref), "00000111" "00000000");
  target->id = 9;
  // The id is looked up at each write and not stored with the reference, so renumbering the target
  // shows at once.
  EXPECT_EQ(MemberBits(k.ref), "00001001" "00000000");
  target->id = ReplicatedObject::kUnregistered;
  // An unregistered target is written as 0xFFFF, which differs from the 0xFFFE of an empty
  // reference. The pointer itself is kept.
  EXPECT_EQ(MemberBits(k.ref), "11111111" "11111111");
  EXPECT_EQ(k.ref.Get(), target);

  k.ClearChanges();
  ASSERT_TRUE(ScriptWrite(state, k.ref, "{}"));
  EXPECT_TRUE(k.ref.Handle().IsNone());
  EXPECT_TRUE(k.ref.Changed());
  EXPECT_TRUE(k.changed);
  EXPECT_EQ(scope.LiveCount(), 1) << "the last reference deleted the object";

  // Copies mark the member even when nothing differs.
  Kinds other;
  k.ClearChanges();
  k.CopyMembers(other);
  // Marks are kept per member, so the next delta of k would carry all thirteen.
  for (int32_t i = 0; i < k.MemberCount(); ++i) EXPECT_TRUE(k.Member(i)->Changed()) << i;
}

}  // namespace
}  // namespace vv::test
