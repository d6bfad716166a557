// The session's replicated classes as a wire format: body widths and bytes,
// the session's change mask, the class factory's codes, the session summary
// of LAN answers, and a session tree carried to a second machine.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ReplicationTestUtil.h"
#include "game/replication/ReplicatedClassFactory.h"
#include "net/replication/ReplicatedKickVote.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedRaceStatus.h"
#include "net/replication/ReplicatedSession.h"
#include "net/replication/ReplicatedSessionClasses.h"
#include "net/replication/ReplicatedUserData.h"
#include "net/replication/ReplicatedVoiceInfo.h"
#include "net/replication/SessionSummary.h"

namespace vv::test {
namespace {

class ReplicatedSessionClassesTest : public ::testing::Test {
 protected:
  // The body of the constructor runs after the members below are built, so the scope is already in
  // use here. It runs once per test, so registering must bear being repeated.
  ReplicatedSessionClassesTest() { RegisterSessionClasses(); }
  // The body bytes of a record (from byte 5).
  static std::vector<uint8_t> Body(const uint8_t* record) { return {record + 5, record + 2 + record[1]}; }

  ReplicationScope scope;
  ReplicationScope::Use use{scope};
  uint8_t record[ReplicatedObject::kRecordBytes] = {};
};

TEST_F(ReplicatedSessionClassesTest, FreshFullBodiesHaveTheWidthsOfTheirMembers) {
  ReplicatedRaceStatus status;
  ASSERT_TRUE(status.WriteBody(ReplicatedObject::kFull, record));
  // Mask 11111, then 4 + 4 + 4 + 1 + 32 zero bits: 50 bits in 7 bytes.
  EXPECT_EQ(record[1], 7 + 3);
  // Seven bytes are 56 bits: the five mask bits, 45 zero value bits and six bits of padding.
  EXPECT_EQ(BodyBits(record), "11111" + std::string(51, '0'));

  ReplicatedUserData text;
  text.Data.Set("hi");
  ASSERT_TRUE(text.WriteBody(ReplicatedObject::kFull, record));
  // The mask bit comes first and shifts the text by one bit, so 'h' (01101000) turns the first
  // byte into 10110100, 0xB4. The closing zero byte of the text spills into a fourth byte.
  EXPECT_EQ(Body(record), (std::vector<uint8_t>{0xB4, 0x34, 0x80, 0x00}));  // 25 bits

  // Every class's members, counted by the widths its schema gives (mask
  // included): a member declared with the wrong kind or out of place
  // changes the count or the mask's width.
  ReplicatedRaceInfo race;
  ReplicatedKickVote vote;
  ReplicatedPlayer player;
  ReplicatedVoiceInfo voice;
  ReplicatedSession session;
  const struct {
    ReplicatedObject* object;
    int32_t members;
    // The width before padding. A term of 17 is what an empty list takes, a selector bit and a
    // 16-bit count.
    uint32_t bits;
  } classes[] = {
      {&race, 13, 13 + 8 + 4 + 4 + 4 + 3 + 5 * 16 + 32 + 32 + 1},
      {&vote, 5, 5 + 1 + 1 + 16 + 64 + 17},
      {&player, 25, 25 + 32 + 64 + 3 + 3 + 1 + 1 + 8 + 1 + 16 + 3 * (32 + 6) + 1 + 3 + 2 + 2 + 8 + 8 + 16 + 16},
      {&voice, 3, 3 + 1 + 1 + 2},
      {&session, 32, 32 + 1 + 32 + 224 + 16 + 5 * 4 + 8 + 2 + 1 + 3 + 2 + 4 + 2 + 1 + 4 + 6 + 17 + 17 + 16 + 17 +
                         32 + 4 * 4 + 16 + 17 + 16 + 16},
  };
  for (const auto& c : classes) {
    EXPECT_EQ(c.object->MemberCount(), c.members) << c.object->NetworkTypeCode();
    ASSERT_TRUE(c.object->WriteBody(ReplicatedObject::kFull, record));
    // The length byte holds whole bytes: the race's 181 bits need 23, and with the 3 for byte 2
    // and the id that makes 26.
    EXPECT_EQ(record[1], (c.bits + 7) / 8 + 3) << c.object->NetworkTypeCode();
  }
  // The position in declaration order is also the member's bit in the change mask, as the next
  // test shows for 17.
  EXPECT_STREQ(session.MemberName(17), "NextRace");
  EXPECT_STREQ(player.MemberName(24), "UserData");
}

TEST_F(ReplicatedSessionClassesTest, ASessionDeltaOfNextRaceAloneSetsBitSeventeenOfItsMask) {
  ReplicatedSession session;
  session.ClearChanges();
  session.NextRace.Set(9);
  ASSERT_TRUE(session.WriteBody(ReplicatedObject::kDelta, record));
  // The mask's bytes low first, then the 4 stored bits 1001.
  EXPECT_EQ(Body(record), (std::vector<uint8_t>{0x00, 0x00, 0x02, 0x00, 0x90}));
}

TEST_F(ReplicatedSessionClassesTest, TheFactoryMakesEachCodesClassAndAScopesOwnClassWhileItIsCurrent) {
  for (uint16_t code : {1, 2, 3, 6, 7, 12, 13}) {
    ReplicatedObject* object = ReplicatedClassFactory::Create(code);
    ASSERT_NE(object, nullptr) << code;
    EXPECT_EQ(object->NetworkTypeCode(), code);
    EXPECT_GE(object->ClassPosition(), 0) << code;
    // Create hands over an object that nothing refers to yet, so the test deletes it.
    delete object;
  }

  // Adds nothing to its base. Its type alone tells which maker built the object.
  struct OwnSession : ReplicatedSession {};
  static int made = 0;
  auto make = [](void* user) -> ReplicatedObject* {
    // The lambda captures nothing, so the counter reaches it through the user pointer given at
    // registration.
    ++*static_cast<int*>(user);
    return new OwnSession;
  };
  ASSERT_TRUE(ReplicatedClassFactory::RegisterInScope(scope, ReplicatedSession::kType, make, &made));
  ReplicatedObject* own = ReplicatedClassFactory::Create(ReplicatedSession::kType);
  EXPECT_NE(dynamic_cast<OwnSession*>(own), nullptr);
  delete own;
  {
    ReplicationScope other;
    ReplicationScope::Use elsewhere(other);
    ReplicatedObject* plain = ReplicatedClassFactory::Create(ReplicatedSession::kType);
    // The registration belongs to the first scope. While this one is in use, the same code makes
    // the ordinary class.
    EXPECT_EQ(dynamic_cast<OwnSession*>(plain), nullptr) << "another machine's scope";
    delete plain;
  }
  // A null maker takes the registration back, and the factory makes the ordinary class again.
  ASSERT_TRUE(ReplicatedClassFactory::RegisterInScope(scope, ReplicatedSession::kType, nullptr, nullptr));
  ReplicatedObject* again = ReplicatedClassFactory::Create(ReplicatedSession::kType);
  EXPECT_EQ(dynamic_cast<OwnSession*>(again), nullptr);
  delete again;
  // Of the three sessions created here, one went through the scope's maker.
  EXPECT_EQ(made, 1);
  // A code that is not among those created above cannot be given a maker.
  EXPECT_FALSE(ReplicatedClassFactory::RegisterInScope(scope, 4, make, &made));
}

// A session of ten characters with two races, the second next.
struct SummaryFixture {
  // The argument sets how many races are really in the list, while NumRaces is 2 in each case.
  // NextRace is left to the caller, so it can point past the list.
  explicit SummaryFixture(int32_t races) {
    session.SessionName.Set(u"LAN Party!");
    session.Progress.Set(3);
    session.MaxPublicSlots.Set(7);
    session.FilledPublicSlots.Set(2);
    session.CarClass.Set(0xA5);
    session.AverageSkill.Set(33);
    session.NumRaces.Set(2);
    for (int32_t i = 0; i < races; ++i) {
      auto* race = new ReplicatedRaceInfo;
      // Each race gets values of its own, 10, 4 and 2 for the first and 11, 5 and 3 for the
      // second, so a reader can tell which of them was written.
      race->StageNr.Set(uint8_t(10 + i));
      race->EventType.Set(uint32_t(4 + i));
      race->LapsOrTimeLimit.Set(uint32_t(2 + i));
      session.Races.PushBack(race);
    }
  }
  ReplicatedSession session;
};

TEST_F(ReplicatedSessionClassesTest, ASummaryCarriesTheNextRacesFieldsAndReadsBackIntoFreshObjects) {
  const struct {
    int32_t races;
    // Counts races from 0, so 1 selects the second one.
    uint32_t next;  // stored value
    uint8_t stage;
    uint32_t event, laps;
  } cases[] = {
      {2, 0, 10, 4, 2},  // the first race
      {2, 1, 11, 5, 3},
      {2, 5, 0, 0, 0},  // past the schedule: zero fields, still aligned
      {0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SummaryFixture fixture(c.races);
    fixture.session.NextRace.Set(c.next);
    BitStream stream;
    WriteSessionSummary(stream, fixture.session);
    // The size is the same with and without a next race, because a missing one is written as zero
    // fields. Leaving them out would shift whatever is read after them. 516 bits round up to 65
    // bytes.
    EXPECT_EQ(stream.WritePosition(), 516u) << c.next;
    EXPECT_EQ(stream.UsedBytes(), 65u);

    ReplicatedSession read;
    ReplicatedRaceInfo race;
    ASSERT_TRUE(ReadSessionSummary(stream.Data(), stream.UsedBytes(), read, race));
    EXPECT_EQ(read.SessionName.Get(), u"LAN Party!");
    EXPECT_EQ(read.CarClass.Get(), 0xA5);
    EXPECT_EQ(read.MaxPublicSlots.Get(), 7u);
    EXPECT_EQ(read.AverageSkill.Get(), 33u);
    EXPECT_EQ(read.NextRace.Get(), c.next);
    EXPECT_EQ(race.StageNr.Get(), c.stage) << c.races << " races, next " << c.next;
    EXPECT_EQ(race.EventType.Get(), c.event);
    EXPECT_EQ(race.LapsOrTimeLimit.Get(), c.laps);

    // As a LAN list keeps it: the race in its place of the schedule.
    ReplicatedSession listed;
    ASSERT_TRUE(ReadSessionSummary(stream.Data(), stream.UsedBytes(), listed));
    // The list is filled up to the next race's index so that NextRaceInfo finds it there. For a
    // next race of 5 it grows to six entries, although the sender had two.
    ASSERT_EQ(listed.Races.Size(), int32_t(c.next) + 1);
    ASSERT_NE(listed.NextRaceInfo(), nullptr);
    EXPECT_EQ(listed.NextRaceInfo()->StageNr.Get(), c.stage);
    EXPECT_EQ(listed.NextRaceInfo()->LapsOrTimeLimit.Get(), c.laps);
  }
}

TEST_F(ReplicatedSessionClassesTest, ASummaryCutShortOrWithAnEndlessNameLeavesTheObjectsAsTheyWere) {
  SummaryFixture fixture(1);
  BitStream stream;
  WriteSessionSummary(stream, fixture.session);
  const std::vector<uint8_t> whole(stream.Data(), stream.Data() + stream.UsedBytes());
  std::vector<uint8_t> endless(241, 0x41);  // a name of 'AA' units with no end
  const struct {
    const uint8_t* data;
    // The whole summary has 516 bits in 65 bytes, so dropping its last byte loses just four bits,
    // and even that is refused.
    size_t size;
  } bad[] = {{whole.data(), 0}, {whole.data(), 10}, {whole.data(), whole.size() - 1}, {endless.data(), 241}};
  for (const auto& b : bad) {
    ReplicatedSession read;
    ReplicatedRaceInfo race;
    // Values that differ from those in the summary. Storing fields before the whole input has been
    // checked would overwrite them.
    read.CarClass.Set(9);
    race.StageNr.Set(8);
    EXPECT_FALSE(ReadSessionSummary(b.data, b.size, read, race)) << b.size;
    EXPECT_EQ(read.CarClass.Get(), 9);
    EXPECT_EQ(read.SessionName.Get(), u"");
    EXPECT_EQ(race.StageNr.Get(), 8);
  }
}

TEST_F(ReplicatedSessionClassesTest, ASessionTreeReachesAJoinerWithTheSameFullBodies) {
  // Declared before the machines that are built on it, so it outlives them.
  ReplicationLoopback loopback;
  AlwaysHost policy;
  Machine host{loopback, 1, policy};
  Machine guest{loopback, 2, policy};
  auto registerIn = [&](ReplicatedObject* object) {
    EXPECT_TRUE(host.session.Add(*object, GameReplication::kNextFreeId, false));
    return object;
  };
  ReplicatedSession* session;
  {
    // Objects join the scope in use when they are made. Without this line the session's tree would
    // land in the fixture's scope and not in the host's.
    ReplicationScope::Use onHost(host.scope);
    session = static_cast<ReplicatedSession*>(registerIn(new ReplicatedSession));
    SummaryFixture names(0);
    // Comes before the lists and references are filled, because the copy replaces each member,
    // Players and Races included.
    session->CopyMembers(names.session);
    auto* player = static_cast<ReplicatedPlayer*>(registerIn(new ReplicatedPlayer));
    player->Name.Set(u"Ada");
    // The voice object is registered before it is referenced. A reference travels as its target's
    // id, so the target needs one by the time the player is sent.
    player->VoiceInfo.Set(registerIn(new ReplicatedVoiceInfo));
    player->UserData.Set(registerIn(new ReplicatedUserData));
    session->Players.PushBack(player);
    session->Races.PushBack(registerIn(new ReplicatedRaceInfo));
    session->KickVote.Set(registerIn(new ReplicatedKickVote));
    session->RaceStatus.Set(registerIn(new ReplicatedRaceStatus));
    session->PlayerReady.PushBack(true);
    host.session.SendDeltas();
  }
  // What was sent waits in the loopback until Deliver. The deltas arrive first, then the full
  // state addressed to machine 2, and after both the guest must have exactly as many objects as
  // the host.
  loopback.Deliver();
  host.session.SendAllTo(2);
  loopback.Deliver();

  ASSERT_EQ(guest.session.ObjectCount(), host.session.ObjectCount());
  EXPECT_EQ(guest.session.Refused(), 0u);
  for (int32_t i = 0; i < host.session.ObjectCount(); ++i) {
    ReplicatedObject* mine = host.session.ObjectAt(i);
    // Matched by id and not by list position, so the order in which the guest received the objects
    // does not matter.
    ReplicatedObject* theirs = guest.session.FindById(mine->id);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(theirs->NetworkTypeCode(), mine->NetworkTypeCode());
    uint8_t a[ReplicatedObject::kRecordBytes], b[ReplicatedObject::kRecordBytes];
    {
      // Each body is written with its own machine's scope in use. The inner block ends the host's
      // use before the guest's begins.
      ReplicationScope::Use onHost(host.scope);
      ASSERT_TRUE(mine->WriteBody(ReplicatedObject::kFull, a));
    }
    ReplicationScope::Use onGuest(guest.scope);
    ASSERT_TRUE(theirs->WriteBody(ReplicatedObject::kFull, b));
    // Leaves out the five header bytes. References are written as ids, so equal bodies also mean
    // that the links between the objects match.
    EXPECT_EQ(Body(a), Body(b)) << "object " << mine->id;
  }
  ReplicationScope::Use onGuest(guest.scope);
  auto* copy = static_cast<ReplicatedSession*>(guest.session.FindById(session->id));
  // The cast succeeds only if the id in the list leads to a real player object on the guest, not
  // merely to a number that was copied.
  auto* player = dynamic_cast<ReplicatedPlayer*>(copy->Players.Get(0));
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->Name.Get(), u"Ada");
  EXPECT_NE(dynamic_cast<ReplicatedVoiceInfo*>(player->VoiceInfo.Get()), nullptr);
  EXPECT_EQ(copy->SessionName.Get(), u"LAN Party!");
}

}  // namespace
}  // namespace vv::test
