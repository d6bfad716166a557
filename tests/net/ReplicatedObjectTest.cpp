// The class table, the change mask and the body records of replicated
// objects.

#include <gtest/gtest.h>

#include "ReplicationTestUtil.h"
#include "game/replication/ReplicatedObject.h"
#include "game/replication/ReplicatedStrings.h"
#include "game/replication/ReplicationClassTable.h"
#include "game/rules/ReplicatedStuntScores.h"

namespace vv::test {
namespace {

class ReplicatedObjectTest : public ::testing::Test {
 protected:
  ReplicationScope scope;
  ReplicationScope::Use use{scope};
};

TEST_F(ReplicatedObjectTest, ClassPositionsCountEveryEntryAndMembersAreFoundByExactName) {
  const struct {
    const char* name;
    // A position is an index into one flat list that holds class names and member names alike. A
    // class takes its name, its members and one closing entry: ReplicatedVoiceInfo has three
    // members, so the next class starts at 5. A new member therefore moves each later class. Only
    // class names are found, so the member name Valid gives -1.
    int32_t position;
  } classes[] = {{"ReplicatedVoiceInfo", 0},       {"ReplicatedUserData", 5},          {"ReplicatedPlayer", 8},
                 {"ReplicatedRaceInfo", 35},       {"ReplicatedKickVote", 50},         {"ReplicatedRaceStatus", 57},
                 {"ReplicatedSession", 64},        {"ReplicatedStuntPlayerScore", 98}, {"ReplicatedStuntRound", 113},
                 {"ReplicatedStuntScore", 116},    {"IngameReplicationStatus", 119},   {"ReplicatedThing", -1},
                 {"Valid", -1},                    {"", -1}};
  for (const auto& c : classes) EXPECT_EQ(ReplicationClassTable::Position(c.name), c.position) << c.name;

  const int32_t session = ReplicationClassTable::Position("ReplicatedSession");
  EXPECT_EQ(ReplicationClassTable::FindMemberIndex(session, "Valid"), 0);
  EXPECT_EQ(ReplicationClassTable::FindMemberIndex(session, "UserData"), 31);
  EXPECT_EQ(ReplicationClassTable::FindMemberIndex(session, "valid"), -1);
  EXPECT_EQ(ReplicationClassTable::FindMemberIndex(session, "Rounds"), -1) << "another class's member";
  EXPECT_STREQ(ReplicationClassTable::MemberName(session, 31), "UserData");
  // The session's members run from 0 to 31, so 32 is the first index without a name.
  EXPECT_EQ(ReplicationClassTable::MemberName(session, 32), nullptr);

  // Names inside an enumeration run are no members of their own: they and
  // the names after the run count from where the run began.
  const char* group[] = {"Class", "A", "ENUM_START", "X", "Y", "ENUM_END", "B", "C", "", ""};
  const struct {
    const char* name;
    // The run opens after A, when the count stands at 1. X and Y both answer 1, B after the run
    // answers 1 again, and C is 2. The markers and the class name are not found.
    int32_t index;
  } lookups[] = {{"A", 0}, {"X", 1}, {"Y", 1}, {"B", 1}, {"C", 2}, {"ENUM_END", -1}, {"Class", -1}};
  for (const auto& l : lookups)
    EXPECT_EQ(ReplicationClassTable::FindMemberIndexIn(group, int32_t(std::size(group)), 0, l.name), l.index)
        << l.name;

  ReplicatedPlaceholder placeholder;
  EXPECT_EQ(placeholder.ClassPosition(), -1);
  // Without a position in the table there is no member list to search, so even a name that the
  // session has is not found.
  EXPECT_EQ(placeholder.FindMemberIndex("Valid"), -1);
}

TEST_F(ReplicatedObjectTest, ADeltaNamesTheChangedMembersInAThirteenBitMask) {
  ReplicatedStuntPlayerScore q;
  q.id = 0x0304;
  q.ClearChanges();
  q.Distance.Set(1.0f);  // member 0
  // Resizing an empty list to 0 leaves it as it was, but the edit is logged and the member marked
  // all the same.
  q.BoolArray.Resize(0);  // member 9: a log of one resize
  uint8_t record[ReplicatedObject::kRecordBytes];
  ASSERT_TRUE(q.WriteBody(ReplicatedObject::kDelta, record));
  const std::string bits = BodyBits(record);
  // The mask 00000001 00010, the float's bit pattern 0x3F800000 by bytes
  // low first, then the array's log: selector 0, one record {0, resize}.
  EXPECT_EQ(bits.substr(0, 13), "0000000100010");
  EXPECT_EQ(bits.substr(13, 32), "00000000000000001000000000111111");
  // Starts after the 13 mask bits and the 32 of the float. The fields are selector, count, index,
  // op and value, 28 bits in all.
  EXPECT_EQ(bits.substr(45, 1 + 16 + 7 + 3 + 1), "0" "0000000100000000" "0000000" "100" "0");
  EXPECT_EQ(record[0], 28);
  // 73 bits round up to 10 bytes. The length also covers byte 2 and the two id bytes, which makes
  // 13.
  EXPECT_EQ(record[1], (13 + 32 + 28 + 7) / 8 + 3);
  EXPECT_EQ(record[3], 0x04);
  EXPECT_EQ(record[4], 0x03);
  EXPECT_EQ(bits.substr(73), std::string(bits.size() - 73, '0')) << "padded with zero bits";
}

TEST_F(ReplicatedObjectTest, AnObjectWithoutMembersIsAnEmptyBodyAndAnEmptyMaskRunsNoHook) {
  ReplicatedPlaceholder empty;
  empty.id = 0x0102;
  uint8_t record[ReplicatedObject::kRecordBytes] = {};
  record[2] = 7;
  ASSERT_TRUE(empty.WriteBody(ReplicatedObject::kFull, record));
  // WriteBody leaves byte 2 as it found it, so the 7 survives. With no members there is not even a
  // mask, and the length is the bare 3.
  EXPECT_EQ((std::vector<uint8_t>(record, record + 5)), (std::vector<uint8_t>{28, 3, 7, 0x02, 0x01}));

  // A changed object whose members are all clear: an all-zero mask.
  ReplicatedStuntRound round;
  // A new object is changed although none of its members is marked, so its delta is a mask with no
  // bit set.
  ASSERT_TRUE(round.changed);
  ASSERT_TRUE(round.WriteBody(ReplicatedObject::kDelta, record));
  // The one-bit mask is padded to a byte: 1 + 3.
  EXPECT_EQ(record[1], 4);
  EXPECT_EQ(record[5], 0);

  int hooks = 0;
  ReplicatedStuntRound receiver;
  receiver.changeCallback = [](ReplicatedObject&, void* user) { ++*static_cast<int*>(user); };
  receiver.changeUser = &hooks;
  receiver.ClearChanges();
  EXPECT_EQ(hooks, 1);
  receiver.ClearChanges();
  EXPECT_EQ(hooks, 1) << "an unchanged object runs no hook";
  EXPECT_TRUE(receiver.ApplyBody(record));
  // The body is valid and accepted, but it names no member, so there is no change to report.
  EXPECT_EQ(hooks, 1);
  EXPECT_FALSE(receiver.changed);
}

TEST_F(ReplicatedObjectTest, AppliedBodiesRunTheHookOnceAndBadBodiesChangeNothing) {
  ReplicatedStuntPlayerScore sender, receiver;
  sender.Points.Set(-2);
  sender.IntVal2.Set(77);
  sender.BoolArray.PushBack(true);
  uint8_t record[ReplicatedObject::kRecordBytes];
  ASSERT_TRUE(sender.WriteBody(ReplicatedObject::kFull, record));
  int hooks = 0;
  receiver.changeCallback = [](ReplicatedObject&, void* user) { ++*static_cast<int*>(user); };
  receiver.changeUser = &hooks;
  receiver.ClearChanges();
  // Clearing the new receiver's changes ran the hook once. Resetting the counter leaves the runs
  // caused by bodies.
  hooks = 0;
  ASSERT_TRUE(receiver.ApplyBody(record));
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(receiver.Points.Get(), -2);
  EXPECT_EQ(receiver.IntVal2.Get(), 77);
  EXPECT_TRUE(receiver.BoolArray.Get(0));
  // The marks set while reading are cleared before ApplyBody returns. Otherwise the receiver's
  // next delta would carry the received values again.
  EXPECT_FALSE(receiver.changed);
  EXPECT_FALSE(receiver.Points.Changed());

  // The same body cut short at every length: refused whole.
  sender.Points.Set(5);
  ASSERT_TRUE(sender.WriteBody(ReplicatedObject::kFull, record));
  // Starts at 3, a record with no body bytes, and ends one byte short of the real length. The
  // buffer still holds the whole body, so the refusal has to come from the length byte.
  for (uint8_t length = 3; length < record[1]; ++length) {
    uint8_t cut[ReplicatedObject::kRecordBytes];
    std::copy(record, record + ReplicatedObject::kRecordBytes, cut);
    cut[1] = length;
    EXPECT_FALSE(receiver.ApplyBody(cut)) << int(length);
    EXPECT_EQ(receiver.Points.Get(), -2);
    EXPECT_EQ(receiver.BoolArray.Size(), 1);
  }
  EXPECT_EQ(hooks, 1);
}

TEST_F(ReplicatedObjectTest, ABodyTooLargeForARecordIsNotWritten) {
  struct Texts : ReplicatedObject {
    Texts() : ReplicatedObject("") {}
    ReplicatedString a, b;
  } texts;
  texts.a.Set(std::string(120, 'x'));
  texts.b.Set(std::string(128, 'y'));
  uint8_t record[ReplicatedObject::kRecordBytes];
  // Two mask bits and 121 and 129 bytes: 251 bytes.
  EXPECT_FALSE(texts.WriteBody(ReplicatedObject::kFull, record));
  texts.b.Set(std::string(127, 'y'));
  ASSERT_TRUE(texts.WriteBody(ReplicatedObject::kFull, record));
  // One letter less gives 121 + 128 bytes and two mask bits, which is 250 bytes. That still fits a
  // record, while 251 did not.
  EXPECT_EQ(record[1], 250 + 3);
}

TEST_F(ReplicatedObjectTest, CopyingMembersMarksThemAndTakesTheCallback) {
  ReplicatedStuntPlayerScore from, to;
  from.RoundEndAt.Set(9);
  from.Valid.Resize(3);
  from.changeUser = &from;
  // Without this the marks of a new object would hide whether the copy sets any.
  to.ClearChanges();
  to.CopyMembers(from);
  EXPECT_EQ(to.RoundEndAt.Get(), 9);
  EXPECT_TRUE(to.Distance.Changed()) << "equal values are marked too";
  EXPECT_TRUE(to.changed);
  EXPECT_EQ(to.Valid.Size(), 3);
  // A copied list is logged like a received full one, so three elements make four records.
  EXPECT_EQ(to.Valid.LogSize(), 1 + 3) << "a clear and one insert per element";
  EXPECT_EQ(to.changeUser, &from);
}

TEST_F(ReplicatedObjectTest, UnreferencedObjectsAreSweptAndTheLiveListHoldsAHundredAndTwentyEight) {
  auto* kept = new ReplicatedStuntRound;
  // The handle counts as a reference, which is what spares this object from the sweep. The two
  // objects made next have none and can be reached only through the scope's list.
  ReplicatedHandle hold(kept);
  new ReplicatedStuntRound;
  new ReplicatedStuntRound;
  EXPECT_EQ(scope.LiveCount(), 3);
  ReplicatedObject::DeleteUnreferenced();
  ASSERT_EQ(scope.LiveCount(), 1);
  EXPECT_EQ(scope.Live(0), kept);
  hold.Release();
  // Dropping the last reference deletes at once and does not wait for a sweep.
  EXPECT_EQ(scope.LiveCount(), 0) << "the last handle deleted it";

  for (int i = 0; i < ReplicationScope::kMaxLive; ++i) new ReplicatedStuntRound;
  EXPECT_TRUE(scope.Full());
  // One more lives unlisted; the scope's end takes the listed ones.
  ReplicatedStuntRound unlisted;
  // The list is full, so the count stays as it was and the extra object is not in it.
  EXPECT_EQ(scope.LiveCount(), ReplicationScope::kMaxLive);
}

}  // namespace
}  // namespace vv::test
