// Scripts reading and writing replicated objects: members by name, array
// proxies, the enumeration tables, and values that outlive their objects.

#include "game/replication/ReplicationScript.h"

#include <gtest/gtest.h>

#include <string>

#include "ScriptTestUtil.h"
#include "game/replication/ReplicatedArray.h"
#include "game/replication/ReplicatedIds.h"
#include "game/replication/ReplicatedObject.h"
#include "game/replication/ReplicatedStrings.h"
#include "game/replication/ReplicatedValues.h"
#include "game/replication/ReplicationScope.h"
#include "game/rules/ReplicatedStuntScores.h"
#include "net/NetworkIdMetatables.h"
#include "net/replication/ReplicatedKickVote.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedSession.h"
#include "script/ScriptState.h"

namespace vv {
namespace {

// Runs Lua chunks against replicated objects and checks the result on the C++ side, and the other
// way round. Each test builds objects, publishes them as globals with Global, and then uses Run
// for statements, where an empty string means no error, and Number or True for expressions. Ids
// are set by hand because no registry takes part. The scope stays current for the whole test, and
// the metatables registered in SetUp must be in place before the first object is pushed.
class ReplicationScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterIdMetatables(L);
    RegisterReplicationScriptClass(L);
  }
  std::string Run(const std::string& chunk) { return test::ScriptError(L, chunk); }
  double Number(const std::string& expression) { return test::ScriptNumber(L, expression); }
  bool True(const std::string& expression) { return test::ScriptTrue(L, expression); }
  void Global(const char* name, ReplicatedObject* object) {
    PushReplicatedObject(L, object);
    lua_setglobal(L, name);
  }

  ReplicationScope scope;
  // Member order matters here: the scope exists before it is made current, and `L` is read from a
  // state already built. On the way out the Lua state closes first, while the scope is still
  // current.
  ReplicationScope::Use use{scope};
  ScriptState state{"replication view"};
  lua_State* L = state.State();
};

TEST_F(ReplicationScriptTest, MembersReadAndWriteByNameAndUnknownNamesChangeNothing) {
  ReplicatedStuntPlayerScore score;
  score.id = 12;
  score.Points.Set(40);
  score.Distance.Set(2.5f);
  // Clears the marks left by the C++ setters, so a mark seen later comes from a script.
  score.ClearChanges();
  Global("s", &score);
  EXPECT_EQ(Number("s:GetId()"), 12);
  EXPECT_EQ(Number("s.Points"), 40);
  EXPECT_EQ(Number("s.Distance"), 2.5);
  EXPECT_TRUE(True("s.Nothing == nil and s[1] == nil"));

  EXPECT_EQ(Run("s.Nothing = 5; s[3] = 1"), "");
  EXPECT_FALSE(score.changed);
  EXPECT_TRUE(True("rawequal(s.Nothing, nil)"));

  EXPECT_EQ(Run("s.Points = 7.4; s.Failed = true"), "");
  // The member holds a whole number, so 7.4 arrives as 7.
  EXPECT_EQ(score.Points.Get(), 7);
  EXPECT_TRUE(score.Failed.Get());
  EXPECT_TRUE(score.Points.Changed());
  EXPECT_TRUE(score.changed);

  // Every push is a new value, yet each reaches the object.
  Global("t", &score);
  EXPECT_TRUE(True("not rawequal(s, t) and t.Points == 7"));

  ReplicatedStuntRound unregistered;
  Global("u", &unregistered);
  // An object that was never registered has the id 65535, the highest of 16 bits, and not nil.
  EXPECT_EQ(Number("u:GetId()"), 65535);
  // Called on a plain table, the method raises a script error instead of reading it as an object.
  EXPECT_NE(Run("ReplicatedObject = getmetatable(s); s.GetId({})"), "");
}

TEST_F(ReplicationScriptTest, TheSessionsMembersAndArraysAsTheLobbyScriptsUseThem) {
  ReplicatedSession session;
  auto* first = new ReplicatedPlayer;
  auto* second = new ReplicatedPlayer;
  first->id = 4;
  second->id = 5;
  session.Players.PushBack(first);
  session.Players.PushBack(second);
  session.ClearChanges();
  Global("s", &session);
  // NextRace keeps one less in its four bits and reads as written.
  EXPECT_EQ(Run("s.NextRace = 3"), "");
  EXPECT_EQ(session.NextRace.Get(), 2u);
  EXPECT_TRUE(session.NextRace.Changed());
  EXPECT_EQ(Number("s.NextRace"), 3);
  EXPECT_EQ(Number("s.Players[1]:GetId()"), 4);
  EXPECT_EQ(Number("s.Players[2]:GetId()"), 5);
  EXPECT_NE(Run("x = s.Players[3]"), "");
  EXPECT_EQ(Run("s.Races:PushBack(s.Players[1])"), "");
  ASSERT_EQ(session.Races.Size(), 1);
  // The push adds a place but not the player: scripts can't put an object into a reference array,
  // so Races grows to 1 with an empty handle.
  EXPECT_TRUE(session.Races.At(0).IsNone());
  EXPECT_TRUE(True("s.Races[1] == nil and s.Players[1].Name ~= nil"));
  EXPECT_EQ(Number("ReplicatedPlayer.VOTE_YES"), 2);
}

TEST_F(ReplicationScriptTest, AValueKeptAfterItsObjectDiedReadsNilAndWritesNothing) {
  auto* score = new ReplicatedStuntPlayerScore;
  score->id = 3;
  score->BoolArray.PushBack(true);
  Global("s", score);
  ASSERT_EQ(Run("flags = s.BoolArray"), "");
  EXPECT_EQ(Number("flags:Size()"), 1);
  delete score;
  // Another object may take the address; the old value still knows.
  ReplicatedStuntPlayerScore successor;
  // A value different from the default, so a write or read that reached this object through the
  // old value would show.
  successor.Points.Set(9);
  EXPECT_TRUE(True("s.Points == nil and s:GetId() == nil and s.BoolArray == nil"));
  EXPECT_EQ(Run("s.Points = 4"), "");
  EXPECT_EQ(successor.Points.Get(), 9);
  // A proxy of a dead object answers nil and size 0, whereas a position outside a live array is an
  // error.
  EXPECT_TRUE(True("flags[1] == nil and flags:Size() == 0"));
  EXPECT_EQ(Run("flags:PushBack(true); flags[1] = false; flags:Clear()"), "");
  EXPECT_EQ(successor.BoolArray.Size(), 0);
}

TEST_F(ReplicationScriptTest, ReferenceArraysGiveTheirObjectsAndGainOnlyEmptyPlaces) {
  ReplicatedStuntRound round;
  auto* first = new ReplicatedStuntPlayerScore;
  first->id = 21;
  round.Players.PushBack(first);
  Global("r", &round);
  EXPECT_EQ(Number("r.Players[1]:GetId()"), 21);
  EXPECT_EQ(Number("r.Players:Size()"), 1);

  round.ClearChanges();
  // The pushed object is ignored and the place stays empty, so the round does not end up holding
  // itself.
  EXPECT_EQ(Run("r.Players:PushBack(r)"), "");
  EXPECT_EQ(round.Players.Size(), 2);
  EXPECT_TRUE(round.Players.At(1).IsNone());
  EXPECT_TRUE(round.changed);
  EXPECT_TRUE(True("r.Players[2] == nil"));
  EXPECT_EQ(Run("r.Players:Insert(1, r)"), "");
  // Positions count from 1: inserting at 1 turns [first, none] into [none, first, none].
  EXPECT_TRUE(round.Players.At(0).IsNone());
  EXPECT_EQ(round.Players.Get(1), first);
  EXPECT_EQ(Run("r.Players[2] = r"), "");
  // Assigning an object empties the place as well, so position 2 lets go of `first`.
  EXPECT_TRUE(round.Players.At(1).IsNone());
  EXPECT_EQ(Run("r.Players:Erase(3); r.Players:Erase(1)"), "");
  EXPECT_EQ(round.Players.Size(), 1);
  EXPECT_EQ(Run("r.Players:Clear()"), "");
  EXPECT_EQ(round.Players.Size(), 0);
}

TEST_F(ReplicationScriptTest, APositionOutsideTheArrayIsAScriptErrorAndLeavesItAsItWas) {
  ReplicatedStuntPlayerScore score;
  for (bool flag : {true, false, true}) score.BoolArray.PushBack(flag);
  Global("s", &score);
  ASSERT_EQ(Run("a = s.BoolArray"), "");
  // With three flags, reading, assigning and erasing accept 1 to 3. Insert also accepts 4, the
  // place after the last, so its first wrong position is 5. The last entry passes an object where
  // the array is expected.
  for (const char* wrong : {"x = a[0]", "x = a[4]", "a[4] = true", "a[0] = true", "a:Insert(5, true)",
                            "a:Insert(0, true)", "a:Erase(4)", "a:Erase(0)", "a:Erase('x')", "a.Size(s)"}) {
    // Cleared in each round, so a change made by one expression isn't blamed on the next.
    score.ClearChanges();
    EXPECT_NE(Run(wrong), "") << wrong;
    EXPECT_EQ(score.BoolArray.Size(), 3) << wrong;
    EXPECT_FALSE(score.changed) << wrong;
  }
  EXPECT_TRUE(True("a.Other == nil"));
  // A full array takes no more.
  EXPECT_EQ(Run("for i = 4, 64 do a:PushBack(i % 2 == 0) end"), "");
  // The three flags from above and 61 pushed ones fill all 64 places.
  EXPECT_EQ(score.BoolArray.Size(), 64);
  EXPECT_NE(Run("a:PushBack(true)"), "");
  EXPECT_NE(Run("a:Insert(1, true)"), "");
  EXPECT_EQ(score.BoolArray.Size(), 64);
  // Truncation toward zero and the game's truth rule.
  EXPECT_EQ(Run("a:Erase(64); a[1.9] = 0; a[2] = 1; a:Insert(64.5, true)"), "");
  // Erase leaves 63 flags. Position 1.9 means 1, and 0 stores false, although Lua itself counts 0
  // as true. Position 64.5 means 64, just after the last, so the insert appends and the array is
  // full again.
  EXPECT_FALSE(score.BoolArray.Get(0));
  EXPECT_TRUE(score.BoolArray.Get(1));
  EXPECT_TRUE(score.BoolArray.Get(63));
}

TEST_F(ReplicationScriptTest, UserIdArraysTakeAndGiveIdValues) {
  ReplicatedKickVote vote;
  vote.PlayerToBeKicked.Set({1, 2, 3, 4, 5, 6, 7, 8});
  Global("v", &vote);
  EXPECT_EQ(Run("v.KickVoters:PushBack(v.PlayerToBeKicked)"), "");
  ASSERT_EQ(vote.KickVoters.Size(), 1);
  EXPECT_EQ(vote.KickVoters.At(0)[7], 8);
  EXPECT_EQ(Number("v.KickVoters:Size()"), 1);
  // The two sides are separate script values, so they are equal by the bytes of the id and not by
  // identity.
  EXPECT_TRUE(True("v.KickVoters[1] == v.PlayerToBeKicked"));
  // A number is no id: the push raises an error and adds no place, unlike a push to a reference
  // array.
  EXPECT_NE(Run("v.KickVoters:PushBack(5)"), "");
  EXPECT_EQ(vote.KickVoters.Size(), 1);
}

TEST_F(ReplicationScriptTest, EnumerationTablesNumberEachRunFromZero) {
  const struct {
    const char* expression;
    double value;
  } cases[] = {
      {"ReplicatedPlayer.VOTE_YES", 2},
      {"ReplicatedPlayer.STATUS_INGAME_READY_CONTINUE", 6},
      {"ReplicatedSession.GAMETYPE_HUNTER_PREY", 10},
      {"ReplicatedSession.DERBYDAMAGELEVEL_50", 0},
      {"ReplicatedSession.DAMAGELEVEL_200", 4},
      {"ReplicatedVoiceInfo.MODE_VOICE_MAIL", 2},
  };
  // One table can hold several runs, each starting over: in ReplicatedSession,
  // GAMETYPE_HUNTER_PREY is 10 while DERBYDAMAGELEVEL_50 is 0 again.
  for (const auto& c : cases) EXPECT_EQ(Number(c.expression), c.value) << c.expression;
  // These tables exist but are empty; if they were missing, `next` would raise an error on nil.
  EXPECT_TRUE(True("next(ReplicatedUserData) == nil and next(IngameReplicationStatus) == nil"));
  EXPECT_TRUE(True("ReplicatedPlayer.NEW_ENUM == nil"));
}

}  // namespace
}  // namespace vv
