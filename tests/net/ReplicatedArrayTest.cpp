// Array members: full lists, change logs, their replay on a receiver and
// the bodies a receiver refuses.

#include <gtest/gtest.h>

#include <vector>

#include "ReplicationTestUtil.h"
#include "game/replication/ReplicatedArray.h"
#include "game/replication/ReplicatedObject.h"
#include "game/rules/ReplicatedStuntScores.h"

namespace vv::test {
namespace {

// Holds a single member, so its bodies open with a mask of one bit. The hand-written bodies of the
// refusal test depend on that.
struct Flags : ReplicatedObject {
  Flags() : ReplicatedObject("") {}
  ReplicatedBoolArray flags;
};

struct Refs : ReplicatedObject {
  Refs() : ReplicatedObject("") {}
  ReplicatedRefArray refs;
};

class ReplicatedArrayTest : public ::testing::Test {
 protected:
  // The sender's delta applied to the receiver; false when refused.
  static bool Send(ReplicatedObject& from, ReplicatedObject& to, ReplicatedObject::BodyMode mode) {
    uint8_t record[ReplicatedObject::kRecordBytes];
    // A body that cannot be written returns here, before the changes are cleared, so the sender
    // still has them.
    if (!from.WriteBody(mode, record)) return false;
    // The body is already in the record, so the log may go now. Left in place, these edits would
    // be sent and replayed a second time by the next delta.
    from.ClearChanges();
    return to.ApplyBody(record);
  }
  static std::vector<bool> Elements(const ReplicatedBoolArray& array) {
    std::vector<bool> elements;
    for (int32_t i = 0; i < array.Size(); ++i) elements.push_back(array.Get(i));
    return elements;
  }
  ReplicationScope scope;
  // Refers to the scope above, so it is declared after it and destroyed before it.
  ReplicationScope::Use use{scope};
};

TEST_F(ReplicatedArrayTest, AFullListAndALoggedPushBackHaveTheirBits) {
  Flags a;
  for (bool v : {true, false, true}) a.flags.PushBack(v);
  // A full list is a selector bit 1, a 16-bit count with its low byte first (3 is 00000011
  // 00000000) and one bit per element.
  EXPECT_EQ(MemberBits(a.flags, true), "1" "00000011" "00000000" "101");
  a.ClearChanges();
  a.flags.Clear();
  a.ClearChanges();
  ASSERT_TRUE(a.flags.PushBack(true));
  // A change log is a selector bit 0, a 16-bit record count and the records: a 7-bit index, a
  // 3-bit op and the value. PushBack on the empty list is logged as an insert (010) at index 0.
  EXPECT_EQ(MemberBits(a.flags, false), "0" "00000001" "00000000" "0000000" "010" "1");

  a.flags.Clear();
  ASSERT_TRUE(a.flags.Resize(4));
  EXPECT_EQ(Elements(a.flags), (std::vector<bool>{false, false, false, false}));
  // Edits past the list or its 64 elements are refused and not logged.
  const int32_t logged = a.flags.LogSize();
  EXPECT_FALSE(a.flags.Set(4, true));
  EXPECT_FALSE(a.flags.Erase(-1));
  // An insert may go just past the last element, as PushBack does, so on four elements 5 is the
  // first index refused.
  EXPECT_FALSE(a.flags.Insert(5, true));
  EXPECT_FALSE(a.flags.Resize(65));
  EXPECT_EQ(a.flags.LogSize(), logged);
}

TEST_F(ReplicatedArrayTest, TheReceiverReplaysTheLogAndEndsEqual) {
  Flags a, b;
  a.flags.PushBack(true);
  ASSERT_TRUE(Send(a, b, ReplicatedObject::kDelta));
  a.flags.Clear();
  a.flags.PushBack(false);
  a.flags.PushBack(true);
  // The clear is a record like the two inserts. The receiver still holds the element of the first
  // delta and needs the clear to drop it.
  EXPECT_EQ(a.flags.LogSize(), 3);
  ASSERT_TRUE(Send(a, b, ReplicatedObject::kDelta));
  EXPECT_EQ(Elements(b.flags), (std::vector<bool>{false, true}));
  EXPECT_EQ(b.flags.LogSize(), 0) << "emptied with the changes";
  a.flags.Insert(1, true);
  a.flags.Set(0, true);
  a.flags.Erase(2);
  a.flags.Resize(5);
  ASSERT_TRUE(Send(a, b, ReplicatedObject::kDelta));
  // The edits take {0,1} to {0,1,1}, then {1,1,1}, then {1,1}, and the resize fills up with false:
  // {1,1,0,0,0}. Replayed in another order they would give another list.
  EXPECT_EQ(Elements(b.flags), Elements(a.flags));

  // More edits than the log holds: the next delta carries the whole list.
  for (int i = 0; i < 70; ++i) a.flags.Set(i % 5, i % 3 == 0);
  ASSERT_TRUE(Send(a, b, ReplicatedObject::kDelta));
  EXPECT_EQ(Elements(b.flags), Elements(a.flags));
  EXPECT_EQ(a.flags.LogSize(), 0);
}

TEST_F(ReplicatedArrayTest, AReceivedFullListLogsAClearAndOneInsertPerElementForTheHook) {
  ReplicatedStuntRound sender, receiver;
  auto* first = new ReplicatedStuntPlayerScore;
  auto* second = new ReplicatedStuntPlayerScore;
  first->id = 2;
  second->id = 3;
  sender.Players.PushBack(first);
  sender.Players.PushBack(second);
  struct Seen {
    std::vector<std::pair<ArrayOp, int>> log;
  } seen;
  receiver.changeUser = &seen;
  receiver.changeCallback = [](ReplicatedObject& object, void* user) {
    auto& players = static_cast<ReplicatedStuntRound&>(object).Players;
    for (int32_t i = 0; i < players.LogSize(); ++i)
      static_cast<Seen*>(user)->log.emplace_back(players.LogAt(i).op, players.LogAt(i).index);
  };
  // A new object counts as changed, so this call runs the hook once. What it recorded is dropped,
  // which leaves the edits of the received body alone in the log.
  receiver.ClearChanges();
  seen.log.clear();
  ASSERT_TRUE(Send(sender, receiver, ReplicatedObject::kFull));
  // The hook can still read the log because it runs before the log is emptied. Afterwards LogSize
  // is 0.
  EXPECT_EQ(seen.log, (std::vector<std::pair<ArrayOp, int>>{
                          {ArrayOp::kClear, 0}, {ArrayOp::kInsert, 0}, {ArrayOp::kInsert, 1}}));
  EXPECT_EQ(receiver.Players.LogSize(), 0);
  EXPECT_EQ(receiver.Players.Size(), 2);
  EXPECT_EQ(receiver.Players.At(1).Id(), 3);

  // An element writes its object's id of the moment.
  second->id = 12;
  BitStream stream;
  sender.Players.WriteBits(stream, true);
  // Skips the selector, the count and the first element's 16 bits. What is left is the second id,
  // 12, low byte first.
  EXPECT_EQ(Bits(stream, stream.WritePosition()).substr(1 + 16 + 16), "00001100" "00000000");
}

TEST_F(ReplicatedArrayTest, ErasingTheLastReferenceDeletesTheObjectAndLogsNone) {
  Refs a;
  auto* object = new ReplicatedStuntRound;
  object->id = 4;
  a.refs.PushBack(object);
  a.ClearChanges();
  EXPECT_EQ(object->references, 1);
  ASSERT_TRUE(a.refs.Erase(0));
  // The array held the one reference, so erasing it deleted the object at once. The count of 1 is
  // the array's owner, since objects on the stack are listed in the scope too.
  EXPECT_EQ(scope.LiveCount(), 1) << "only the array's owner is left";
  ASSERT_EQ(a.refs.LogSize(), 1);
  EXPECT_EQ(a.refs.LogAt(0).op, ArrayOp::kErase);
  EXPECT_EQ(a.refs.LogAt(0).index, 0);
  // An erase is logged by its index alone. A handle kept in the record would have held the object
  // alive.
  EXPECT_TRUE(a.refs.LogAt(0).value.IsNone());

  // A logged insert holds its object until the changes are cleared.
  auto* logged = new ReplicatedStuntRound;
  a.refs.PushBack(logged);
  a.refs.Clear();
  // After PushBack both the element and the log record hold the object. Clear lets go of the
  // element, so the record's reference remains until ClearChanges.
  EXPECT_EQ(logged->references, 1);
  a.ClearChanges();
  EXPECT_EQ(scope.LiveCount(), 1);
}

// A list that names its own owner: letting go of that element never
// deletes the owner in the middle of its own edit or update.
TEST_F(ReplicatedArrayTest, AListNamingItsOwnerKeepsItAliveUntilTheSweep) {
  auto* self = new ReplicatedStuntRound;
  self->id = 5;
  self->Players.PushBack(self);
  self->ClearChanges();
  self->Players.Clear();
  self->ClearChanges();
  EXPECT_EQ(scope.LiveCount(), 1);
  // With its last reference gone the object would normally be deleted. Here it stays alive without
  // references, and DeleteUnreferenced below takes it.
  EXPECT_EQ(self->references, 0);

  // The same through a received body, and through a replacement.
  self->Players.PushBack(self);
  uint8_t full[ReplicatedObject::kRecordBytes];
  ASSERT_TRUE(self->WriteBody(ReplicatedObject::kFull, full));
  self->ClearChanges();
  auto* empty = new ReplicatedStuntRound;
  uint8_t none[ReplicatedObject::kRecordBytes];
  ASSERT_TRUE(empty->WriteBody(ReplicatedObject::kFull, none));
  // The full body of an object with no players empties the list, which releases the self-reference
  // while the body is being applied.
  ASSERT_TRUE(self->ApplyBody(none));
  EXPECT_EQ(self->Players.Size(), 0);
  EXPECT_EQ(scope.LiveCount(), 2);
  ReplicatedObject::DeleteUnreferenced();
  EXPECT_EQ(scope.LiveCount(), 0);
}

TEST_F(ReplicatedArrayTest, BodiesThatBreakTheArraysLimitsAreRefusedWhole) {
  // Each body: the one-bit mask of a one-array object, then the array.
  const struct {
    const char* why;
    // Ops run from 000 to 100: clear, set, insert, erase, resize. The receiver has two elements,
    // so index 3 is out of range for a set or an insert. The erase at 0 would fit those two
    // elements and fails because the check follows the clear before it.
    std::string bits;
  } bad[] = {
      {"a set beyond the list", "1" "0" "00000001" "00000000" "0000011" "001" "1"},
      {"an erase after a clear", "1" "0" "00000010" "00000000" "0000000" "000" "0" "0000000" "011" "0"},
      {"an insert past the end", "1" "0" "00000001" "00000000" "0000011" "010" "1"},
      {"a resize above 64", "1" "0" "00000001" "00000000" "1000001" "100" "0"},
      {"an unknown op", "1" "0" "00000001" "00000000" "0000000" "101" "0"},
      {"65 log records", "1" "0" "01000001" "00000000"},
      {"65 elements", "1" "1" "01000001" "00000000" + std::string(65, '1')},
      {"a list cut short", "1" "1" "00001010" "00000000" "10"},
      {"a log cut short", "1" "0" "00000010" "00000000" "0000000" "010" "1"},
  };
  Flags receiver;
  receiver.flags.PushBack(true);
  receiver.flags.PushBack(true);
  receiver.ClearChanges();
  for (const auto& c : bad) {
    BitStream body;
    for (char bit : c.bits) body.WriteInt(bit == '1', 1);
    // The length byte counts from the byte after it: one byte, the two id bytes and the body,
    // hence the 3.
    uint8_t record[ReplicatedObject::kRecordBytes] = {46, uint8_t(body.UsedBytes() + 3), 0, 0, 0};
    std::copy(body.Data(), body.Data() + body.UsedBytes(), record + 5);
    EXPECT_FALSE(receiver.ApplyBody(record)) << c.why;
    // In the erase case the clear before it is valid, yet it must not take effect either.
    EXPECT_EQ(Elements(receiver.flags), (std::vector<bool>{true, true})) << c.why;
    EXPECT_FALSE(receiver.changed) << c.why;
  }
  // The largest a peer may send: a full list of 64.
  Flags full;
  for (int i = 0; i < 64; ++i) full.flags.PushBack(i % 2 == 0);
  ASSERT_TRUE(Send(full, receiver, ReplicatedObject::kFull));
  EXPECT_EQ(Elements(receiver.flags), Elements(full.flags));
}

}  // namespace
}  // namespace vv::test
