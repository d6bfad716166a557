// Registries of machines joined in memory: ids, creation and body records,
// catch-up, placeholders and handles, and the records a registry refuses.

#include <gtest/gtest.h>

#include <memory>

#include "ReplicationTestUtil.h"
#include "game/replication/ReplicatedObject.h"
#include "game/rules/ReplicatedStuntScores.h"

namespace vv::test {
namespace {

// Drives two in-memory machines, a host as peer 1 and a guest as peer 2, and checks how their
// registries create, update, refuse and drop objects. Tests either feed hand-written records
// straight into a registry or change objects on one machine, call SendDeltas and let the loopback
// deliver. Objects and handles depend on the current replication scope, so a test switches scope
// before it touches the other machine's objects. That scope is global state, and the fixture
// clears it before the machines are destroyed.
class ReplicationRegistryTest : public ::testing::Test {
 protected:
  ~ReplicationRegistryTest() override { ReplicationScope::MakeCurrent(nullptr); }
  // Records of a type sent so far, as bytes.
  std::vector<std::vector<uint8_t>> SentOfType(uint8_t type) const {
    std::vector<std::vector<uint8_t>> records;
    // Byte 1 counts what follows the first two bytes, so a record is bytes[1] + 2 long: a creation
    // with 5 there has 7 bytes.
    for (const auto& r : loopback.Sent())
      if (r.bytes[0] == type) records.emplace_back(r.bytes, r.bytes + r.bytes[1] + 2);
    return records;
  }
  template <typename T>
  T* Make(Machine& m) {
    ReplicationScope::Use use(m.scope);
    return new T;
  }
  // A record as peer `from` sends it to machine m.
  void Receive(Machine& m, std::vector<uint8_t> record, uint32_t from = 1) {
    // OnRecord gets a pointer and no length, so the short literals are padded with zeros to a
    // whole record. Both registries then see the record, and its byte 2 says which of them it is
    // for.
    record.resize(ReplicatedObject::kRecordBytes + 2);
    ReplicationScope::Use use(m.scope);
    m.session.OnRecord(record.data(), from);
    m.race.OnRecord(record.data(), from);
  }

  // The machines keep using the loopback and the policy, so both are declared first and destroyed
  // last.
  ReplicationLoopback loopback;
  AlwaysHost policy;
  Machine host{loopback, 1, policy};
  Machine guest{loopback, 2, policy};
};

TEST_F(ReplicationRegistryTest, LocalObjectsTakeIdsFromTwoAndReceivedIdsRaiseTheNextOne) {
  for (uint16_t expected : {2, 3, 4}) {
    auto* round = Make<ReplicatedStuntRound>(host);
    ASSERT_TRUE(host.session.Add(*round, GameReplication::kNextFreeId, false));
    EXPECT_EQ(round->id, expected);
    EXPECT_EQ(round->registry, &host.session);
  }
  // The third creation: type 45, 5 bytes to follow, registry 0, then id 4 and class code 9 (a
  // round), both with the low byte first.
  EXPECT_EQ(SentOfType(45)[2], (std::vector<uint8_t>{45, 5, 0, 4, 0, 9, 0}));
  auto* again = host.session.FindById(3);
  // The object already has id 3, so asking for 7 is turned down instead of moving it.
  EXPECT_FALSE(host.session.Add(*again, 7, false)) << "registered once";

  Receive(guest, {45, 5, 0, 9, 0, 11, 0});
  // The guest had handed out no id yet; receiving 9 lifts its next one to 10, so its own objects
  // can't collide with ids it has already seen.
  EXPECT_EQ(guest.session.NextId(), 10);
  auto* local = Make<ReplicatedStuntRound>(guest);
  ASSERT_TRUE(guest.session.Add(*local, GameReplication::kNextFreeId, false));
  EXPECT_EQ(local->id, 10);
  // Registry 0 ignores what names registry 1, and registry 1 starts empty.
  Receive(guest, {45, 5, 1, 20, 0, 11, 0});
  EXPECT_EQ(guest.session.FindById(20), nullptr);
  EXPECT_NE(guest.race.FindById(20), nullptr);
  EXPECT_EQ(guest.session.Refused(), 0u);
}

TEST_F(ReplicationRegistryTest, ADeltaBeforeItsCreationWaitsInAPlaceholderThatTheCreationReplaces) {
  // A delta for id 5 with a single zero byte as body. Id 5 is unknown, but the sender is the host,
  // so a placeholder with class code 0 is made to stand in for it.
  Receive(guest, {46, 4, 0, 5, 0, 0x00});
  ReplicatedObject* placeholder = guest.session.FindById(5);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->NetworkTypeCode(), 0);

  ReplicatedHandle handle;
  {
    ReplicationScope::Use use(guest.scope);
    // The stream holds a bare id, so Read has to be told which registry it belongs to. The pointer
    // is cleared afterwards because it holds for the record being applied only.
    guest.scope.applying = &guest.session;
    const uint8_t id[] = {5, 0};
    BitStream stream(id, 2);
    handle.Read(stream);
    guest.scope.applying = nullptr;
  }
  // A placeholder is not handed out as an object: the handle reads as null and stale, yet it
  // already counts as a reference, which the real object inherits below.
  EXPECT_EQ(handle.Get(), nullptr);
  EXPECT_TRUE(handle.Stale());
  EXPECT_EQ(placeholder->references, 1);

  Receive(guest, {45, 5, 0, 5, 0, 11, 0});
  ReplicatedObject* made = guest.session.FindById(5);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->NetworkTypeCode(), ReplicatedStuntPlayerScore::kType);
  EXPECT_EQ(made->references, 1) << "the handle's count came along";
  EXPECT_EQ(handle.Get(), made);
  EXPECT_FALSE(handle.Stale());

  // A second creation for the live id replaces the object again; the
  // handle follows by id instead of keeping the deleted one.
  Receive(guest, {45, 5, 0, 5, 0, 9, 0});
  // Class code 9 makes a round where a player score (11) stood, so a pointer kept from before
  // would now have the wrong type as well as being dangling.
  ReplicatedObject* replaced = guest.session.FindById(5);
  EXPECT_EQ(replaced->NetworkTypeCode(), ReplicatedStuntRound::kType);
  EXPECT_EQ(handle.Get(), replaced);
  EXPECT_EQ(replaced->references, 1);
  handle.Release();
  EXPECT_EQ(guest.session.FindById(5), nullptr) << "the last reference deleted it";

  // An object whose list names itself, replaced by a new creation.
  Receive(guest, {45, 5, 0, 6, 0, 9, 0});
  Receive(guest, {28, 8, 0, 6, 0, 0xC0, 0x40, 0x01, 0x80, 0x00});  // Players = [6]
  auto* looped = static_cast<ReplicatedStuntRound*>(guest.session.FindById(6));
  ASSERT_NE(looped, nullptr);
  ASSERT_EQ(looped->Players.Size(), 1);
  EXPECT_EQ(looped->Players.Get(0), looped);
  // The object being replaced holds a reference to itself through its own list, so the swap
  // happens while that handle still names the id that is changing hands. Id 6 must be occupied
  // afterwards all the same.
  Receive(guest, {45, 5, 0, 6, 0, 9, 0});
  EXPECT_NE(guest.session.FindById(6), nullptr);
  EXPECT_EQ(guest.session.Refused(), 0u);
}

TEST_F(ReplicationRegistryTest, CreationsOfNoClassOrFromAPeerThatIsNotTheHostAreDropped) {
  for (uint16_t code : {0, 4, 5, 14, 0xFFFF}) {
    Receive(guest, {45, 5, 0, 6, 0, uint8_t(code), uint8_t(code >> 8)});
    EXPECT_EQ(guest.session.ObjectCount(), 0) << code;
  }
  Receive(guest, {45, 5, 0, 0xFE, 0xFF, 11, 0});  // the id of none
  Receive(guest, {45, 5, 0, 6, 0, 11, 0}, 3);     // not the host
  Receive(guest, {45, 3, 0, 6, 0});               // too short
  EXPECT_EQ(guest.session.ObjectCount(), 0);
  // Five class codes that create nothing, plus the id of none, the wrong peer and the record
  // without a class code, make eight.
  EXPECT_EQ(guest.session.Refused(), 8u);
  EXPECT_EQ(guest.scope.LiveCount(), 0);
}

TEST_F(ReplicationRegistryTest, DeltasComeFromTheHostTheCreatorOrTheNamedWriter) {
  auto* score = Make<ReplicatedStuntPlayerScore>(host);
  // Objects are counted by their handles; this one keeps the score alive for the whole test, as
  // keepCopy does for the guest's copy.
  ReplicatedHandle keep(score);
  ASSERT_TRUE(host.session.Add(*score, GameReplication::kNextFreeId, false));
  loopback.Deliver();
  auto* copy = static_cast<ReplicatedStuntPlayerScore*>(guest.session.FindById(2));
  ASSERT_NE(copy, nullptr);
  // The creator is the peer the creation came from, here the host.
  EXPECT_EQ(copy->creatorPeer, 1u);
  ReplicatedHandle keepCopy(copy);

  // Peer 3 writes the same object: refused until the object names it.
  ReplicationScope::MakeCurrent(&host.scope);
  score->Points.Set(40);
  uint8_t record[ReplicatedObject::kRecordBytes];
  ASSERT_TRUE(score->WriteBody(ReplicatedObject::kDelta, record));
  // WriteBody leaves the record type and the registry number to the caller, so the test fills in
  // 46 for a delta and 0 for the session registry.
  record[0] = 46;
  record[2] = 0;
  std::vector<uint8_t> delta(record, record + record[1] + 2);
  Receive(guest, delta, 3);
  // Peer 3 is neither the host nor the creator, and the copy names no such writer, so the value
  // stays and the refusal is counted.
  EXPECT_EQ(copy->Points.Get(), 0);
  EXPECT_EQ(guest.session.Refused(), 1u);
  // Set on the receiving copy, since that is where the sender is checked. The very same bytes now
  // pass.
  copy->writerPeer = 3;
  Receive(guest, delta, 3);
  EXPECT_EQ(copy->Points.Get(), 40);
  // Full bodies only from the host.
  delta[0] = 28;
  // Only the type byte differs from the delta just accepted: being the named writer covers deltas
  // (46) but not full bodies (28).
  Receive(guest, delta, 3);
  EXPECT_EQ(guest.session.Refused(), 2u);
  // A delta for an id nobody announced makes no placeholder for a guest.
  Receive(guest, {46, 4, 0, 30, 0, 0x00}, 3);
  // The same kind of record from the host made a placeholder in the earlier test; from peer 3 it
  // leaves nothing behind.
  EXPECT_EQ(guest.session.FindById(30), nullptr);
}

TEST_F(ReplicationRegistryTest, CatchUpSendsEveryCreationBeforeAnyBody) {
  auto* fixed = Make<ReplicatedStuntScore>(host);
  ASSERT_TRUE(host.race.Add(*fixed, 0, false));  // pinned
  // There is no handle yet, so this one reference is the pin that comes with registering under a
  // fixed id.
  EXPECT_EQ(fixed->references, 1);
  host.race.SendDeltas();
  ReplicatedStuntRound* rounds[2];
  for (auto*& round : rounds) {
    round = Make<ReplicatedStuntRound>(host);
    ASSERT_TRUE(host.race.Add(*round, GameReplication::kNextFreeId, false));
    fixed->Rounds.PushBack(round);
  }
  // Flushes the pending changes, so that after ClearSent the log holds just what SendAllTo writes.
  host.race.SendDeltas();
  loopback.ClearSent();
  host.race.SendAllTo(2);
  std::vector<uint8_t> types;
  for (const auto& r : loopback.Sent()) types.push_back(r.bytes[0]);
  // Creations (29) go first because a body may refer to objects further on: the score's list names
  // both rounds, which must exist when it is read. Three objects are registered but two creations
  // are sent, the first for id 2.
  EXPECT_EQ(types, (std::vector<uint8_t>{29, 29, 28, 28, 28}));
  EXPECT_EQ(SentOfType(29)[0], (std::vector<uint8_t>{29, 5, 1, 2, 0, 9, 0}));
  for (const auto& r : loopback.Sent()) EXPECT_EQ(r.to, 2u);

  // Delivered to a fresh machine, the tree is whole and equal.
  loopback.Deliver();
  auto* score = dynamic_cast<ReplicatedStuntScore*>(guest.race.FindById(0));
  ASSERT_NE(score, nullptr);
  ASSERT_EQ(score->Rounds.Size(), 2);
  EXPECT_EQ(score->Rounds.Get(1), guest.race.FindById(3));
  EXPECT_EQ(guest.race.Refused(), 0u);

  // A closed connection gets the creations but no bodies.
  host.link.closed = false;
  guest.link.closed = true;
  loopback.ClearSent();
  host.race.SendAllTo(2);
  EXPECT_EQ(loopback.Sent().size(), 2u);
}

TEST_F(ReplicationRegistryTest, DisablingSweepsUnregistersAndFindsNothing) {
  auto* pinned = Make<ReplicatedStuntScore>(host);
  ASSERT_TRUE(host.race.Add(*pinned, 1, false));
  auto* held = Make<ReplicatedStuntRound>(host);
  ASSERT_TRUE(host.race.Add(*held, GameReplication::kNextFreeId, false));
  ReplicatedHandle keep(held);
  auto* loose = Make<ReplicatedStuntRound>(host);
  ASSERT_TRUE(host.race.Add(*loose, GameReplication::kNextFreeId, false));
  host.race.Disable();
  EXPECT_EQ(host.race.FindById(1), nullptr);
  EXPECT_EQ(host.race.FindById(2), nullptr);
  EXPECT_EQ(host.race.ObjectCount(), 0);
  // An object that a handle still holds outlives the registry; it merely loses its id. The pinned
  // and the loose one have no other owner and are deleted.
  EXPECT_EQ(held->id, ReplicatedObject::kUnregistered);
  EXPECT_EQ(host.scope.LiveCount(), 1) << "only the held object is left";
  EXPECT_EQ(keep.Get(), held);
  auto* late = Make<ReplicatedStuntRound>(host);
  EXPECT_FALSE(host.race.Add(*late, GameReplication::kNextFreeId, false));
  // A refused Add does not take the object over, so the test has to delete it.
  delete late;
  keep.Release();
  // The last handle deletes the object even though no registry knows it any more.
  EXPECT_EQ(host.scope.LiveCount(), 0);

  // Deleting a pinned object directly leaves no pin to release twice.
  host.race.Enable();
  auto* direct = Make<ReplicatedStuntScore>(host);
  ASSERT_TRUE(host.race.Add(*direct, 1, false));
  // Takes away the pin's reference by hand before the delete. The registry must forget the object
  // on its destruction and not release that pin again.
  direct->references = 0;
  delete direct;
  EXPECT_EQ(host.race.FindById(1), nullptr);
}

TEST_F(ReplicationRegistryTest, AReferenceToAnObjectWithoutAnIdResolvesToNoneOnTheReceiver) {
  auto* round = Make<ReplicatedStuntRound>(host);
  ReplicatedHandle keep(round);
  ASSERT_TRUE(host.session.Add(*round, GameReplication::kNextFreeId, false));
  // Never added to a registry, so no creation goes out for it; the list's handle is its only
  // owner.
  auto* unregistered = Make<ReplicatedStuntPlayerScore>(host);
  round->Players.PushBack(unregistered);
  host.session.SendDeltas();
  loopback.Deliver();
  auto* copy = dynamic_cast<ReplicatedStuntRound*>(guest.session.FindById(2));
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->Players.Size(), 1);
  // The place still travels, with the unregistered id in it, so the list keeps its length of 1 and
  // the other places would keep their positions.
  EXPECT_EQ(copy->Players.At(0).Id(), ReplicatedHandle::kUnregistered);
  EXPECT_EQ(copy->Players.Get(0), nullptr);
}

// The stunt tree built on the host and edited on both machines stays
// bit-identical on the two, member by member.
TEST_F(ReplicationRegistryTest, TwoJoinedRegistriesKeepAStuntTreeIdentical) {
  // The objects below come from plain `new` and not from Make, so the host's scope has to be
  // current by then.
  ReplicationScope::MakeCurrent(&host.scope);
  auto* score = new ReplicatedStuntScore;
  ASSERT_TRUE(host.race.Add(*score, ReplicatedStuntScore::kId, false));
  for (int round = 0; round < 3; ++round) {
    auto* r = new ReplicatedStuntRound;
    ASSERT_TRUE(host.race.Add(*r, GameReplication::kNextFreeId, false));
    for (int player = 0; player < 2; ++player) {
      auto* q = new ReplicatedStuntPlayerScore;
      ASSERT_TRUE(host.race.Add(*q, GameReplication::kNextFreeId, false));
      // Player 0 of each round is written by peer 1, the host, and player 1 by peer 2, the guest.
      // The edits below rely on this split.
      q->writerPeer = uint32_t(player + 1);
      q->Valid.Resize(3);
      q->RoundEndAt.Set(-1);
      r->Players.PushBack(q);
    }
    score->Rounds.PushBack(r);
  }
  auto tick = [&] {
    // Both machines send before anything is delivered, so neither reacts to the other's changes
    // within one tick.
    for (Machine* m : {&host, &guest}) m->race.SendDeltas();
    loopback.Deliver();
  };
  auto player = [](Machine& m, int round, int index) {
    auto* s = static_cast<ReplicatedStuntScore*>(m.race.FindById(ReplicatedStuntScore::kId));
    auto* r = static_cast<ReplicatedStuntRound*>(s->Rounds.Get(round));
    auto* q = static_cast<ReplicatedStuntPlayerScore*>(r->Players.Get(index));
    // Names the writer on the fetched copy too, on whichever machine it lives: index 1 gives peer
    // 2, as when the tree was built.
    q->writerPeer = uint32_t(index + 1);
    return q;
  };
  auto expectSame = [&](const char* when) {
    // A failing ASSERT leaves this lambda only; the test itself goes on.
    ASSERT_EQ(guest.race.ObjectCount(), host.race.ObjectCount()) << when;
    for (int32_t i = 0; i < host.race.ObjectCount(); ++i) {
      // Zeroed, so bytes that WriteBody leaves alone compare equal.
      uint8_t a[ReplicatedObject::kRecordBytes] = {}, b[ReplicatedObject::kRecordBytes] = {};
      ReplicatedObject* mine = host.race.ObjectAt(i);
      // Looked up by id, because the position in the registry need not agree between the machines.
      ReplicatedObject* theirs = guest.race.FindById(mine->id);
      ASSERT_NE(theirs, nullptr) << when;
      {
        ReplicationScope::Use use(host.scope);
        ASSERT_TRUE(mine->WriteBody(ReplicatedObject::kFull, a));
      }
      {
        ReplicationScope::Use use(guest.scope);
        ASSERT_TRUE(theirs->WriteBody(ReplicatedObject::kFull, b));
      }
      EXPECT_EQ(std::vector<uint8_t>(a, a + a[1] + 2), std::vector<uint8_t>(b, b + b[1] + 2)) << when << " " << i;
    }
  };
  tick();
  expectSame("built");

  ReplicationScope::MakeCurrent(&host.scope);
  ReplicatedStuntPlayerScore* q = player(host, 0, 0);
  q->Distance.Set(55.5f);
  q->Valid.Set(0, true);
  q->RoundEndAt.Set(7000);
  q->BoolArray.Resize(10);
  q->BoolArray.Set(4, true);
  tick();
  expectSame("the host's attempt");

  ReplicationScope::MakeCurrent(&guest.scope);
  q = player(guest, 1, 1);
  q->Points.Set(120);
  q->BoolArray.Resize(33);
  for (int i = 0; i < 33; i += 3) q->BoolArray.Set(i, true);
  // Of 33 flags, 0, 3, up to 30 are set. Erasing the first leaves 32 and moves the rest down by
  // one, so ten remain set, at 2, 5, up to 29.
  q->BoolArray.Erase(0);
  q->Failed.Set(true);
  tick();
  expectSame("the guest's attempt");
  EXPECT_EQ(host.race.Refused(), 0u);

  // The guest writing the host's player is refused: nothing changes there.
  ReplicationScope::MakeCurrent(&guest.scope);
  player(guest, 2, 0)->Points.Set(999);
  tick();
  EXPECT_EQ(host.race.Refused(), 1u);
  ReplicationScope::MakeCurrent(&host.scope);
  EXPECT_EQ(player(host, 2, 0)->Points.Get(), 0);
  ReplicationScope::MakeCurrent(&guest.scope);
  // The refusal does not travel back, so the guest's copy still says 999. The old value is
  // restored and the change marks are cleared, or the next tick would send it again and the
  // comparison would fail.
  player(guest, 2, 0)->Points.Set(0);  // as the host has it
  player(guest, 2, 0)->ClearChanges();
  ReplicationScope::MakeCurrent(&host.scope);

  // The rounds reordered on the host: handles follow on the guest.
  auto* scoreHere = static_cast<ReplicatedStuntScore*>(host.race.FindById(1));
  // Holds the first round across the Erase, which could otherwise drop its last reference and
  // delete it before it is put back at the end.
  ReplicatedHandle moved(scoreHere->Rounds.At(0));
  scoreHere->Rounds.Erase(0);
  scoreHere->Rounds.PushBack(moved);
  tick();
  expectSame("reordered");
  ReplicationScope::MakeCurrent(&guest.scope);
  EXPECT_EQ(static_cast<ReplicatedStuntScore*>(guest.race.FindById(1))->Rounds.At(2).Id(), moved.Id());
}

}  // namespace
}  // namespace vv::test
