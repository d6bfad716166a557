// Derby rules: cars out for inactivity (not in frag derbies), points and
// placement bonuses, the three orders, the high-score entry, the online end
// time, and the quick simulation that settles an offline derby.

#include <gtest/gtest.h>

#include "PropertyDbTestUtil.h"
#include "RulesFakes.h"
#include "game/rules/DerbyRules.h"

namespace vv::test {
namespace {

class DerbyRulesTest : public RulesTest {
 protected:
  DerbyRules& Derby(int32_t kind, int32_t cars, int32_t laps = 3) {
    std::vector<int32_t> types(size_t(cars), PLAYERTYPE_AI);
    types[0] = PLAYERTYPE_LOCAL;
    for (int32_t type : types) AddParticipants({type});
    race.derbyType = kind;
    return Start<DerbyRules>(GR_DERBY, laps);
  }
  DerbyPlayerRecord& R(int32_t number) { return static_cast<DerbyPlayerRecord&>(*currentRules->FindRecord(number)); }
};

TEST_F(DerbyRulesTest, AnUntouchedCarIsOutAfterFortySecondsExceptInAFragDerby) {
  for (const int32_t kind : {DERBY_LMS, DERBY_WRECKING, DERBY_FRAG}) {
    SCOPED_TRACE(kind);
    session.participants.clear();
    seen.clear();
    Derby(kind, 3);
    Event(2010, 0);
    Event(6040, 2, 10000, MessageData::Int(3));  // 2 and 3 touch at 10 s
    Step(1, 40000);
    EXPECT_FALSE(R(1).IsOut());
    Step(1, 40010);
    Step(2, 40010);
    Step(3, 50010);
    queue.Process(0);
    const bool frag = kind == DERBY_FRAG;
    EXPECT_EQ(R(1).IsOut(), !frag);
    EXPECT_FALSE(R(2).IsOut());
    EXPECT_EQ(R(3).IsOut(), !frag);
    if (!frag) {
      EXPECT_EQ(R(1).time, 40000);
      EXPECT_EQ(R(3).time, 50000);
      EXPECT_EQ(Count(6029), 4);  // each posted, then sent once more
      EXPECT_EQ(Last(6030)->argument, 3);
      EXPECT_EQ(Last(6030)->player, 50000);
      // Two of three out: the last car running has won.
      Step(2, 49990);
      EXPECT_TRUE(R(2).IsFinished());
      EXPECT_EQ(R(2).time, 49990);
      queue.Process(0);
      EXPECT_EQ(Last(6027)->argument, 2);
    }
    if (frag) {
      // Nor does a wreck.
      Event(6028, 2, 60000);
      EXPECT_FALSE(R(2).IsOut());
    }
    queue.Process(0);
    DeleteRules();
  }
}

TEST_F(DerbyRulesTest, NothingIsJudgedBeforeTheStartOrForAnotherMachinesCar) {
  Derby(DERBY_LMS, 2);
  P(2).type = PLAYERTYPE_REMOTE;
  Step(1, 90000);  // not started
  EXPECT_FALSE(R(1).IsOut());
  Event(2010, 0);
  Step(2, 90000);
  EXPECT_FALSE(R(2).IsOut());
  session.replay = true;
  Step(1, 90000);
  EXPECT_FALSE(R(1).IsOut());
}

TEST_F(DerbyRulesTest, PointsAndTheWreckingOrder) {
  Derby(DERBY_WRECKING, 3);
  struct Case {
    float dealt;
    int32_t points;
  };
  for (const Case& c : {Case{0.0f, 0}, Case{0.005f, 0}, Case{0.1f, 1}, Case{0.115f, 2}, Case{1.5f, 15}}) {
    R(1).damageDealt = c.dealt;
    EXPECT_EQ(R(1).DamagePoints(), c.points) << c.dealt;
  }
  // Two wrecks (20 points) rank above 15 damage points.
  R(1).damageDealt = 1.5f;
  R(2).wrecks = 2;
  EXPECT_EQ(R(2).TotalPoints(), 20);
  EXPECT_TRUE(R(2).IsAhead(R(1)));
  // Equal points: the car that lasted longer, then the less damaged.
  R(3).damageDealt = 1.5f, R(3).time = 100, R(1).time = 50;
  EXPECT_TRUE(R(3).IsAhead(R(1)));
  R(1).time = 100, R(1).damage = 0.2f, R(3).damage = 0.3f;
  EXPECT_TRUE(R(1).IsAhead(R(3)));
  EXPECT_FALSE(R(3).IsAhead(R(1)));

  currentRules->Finish(true);
  EXPECT_EQ(race.postRace.DerbyDamagePoints[0], 15);
  EXPECT_EQ(race.postRace.DerbyWreckPoints[1], 20);
}

TEST_F(DerbyRulesTest, TheLastThreeGroupsStandingGetTheBonuses) {
  DerbyRules& derby = Derby(DERBY_LMS, 8);
  // Five out at 10, 20, 30, 40, 50 s; three fighting at 60 s.
  for (int32_t n = 1; n <= 5; ++n) R(n).out = 1, R(n).time = n * 10000;
  for (int32_t n = 6; n <= 8; ++n) R(n).time = 60000;
  derby.AwardPlacementBonus();
  for (int32_t n = 1; n <= 5; ++n) EXPECT_EQ(R(n).placementBonus, 0) << n;
  for (int32_t n = 6; n <= 8; ++n) EXPECT_EQ(R(n).placementBonus, 10) << n;
  // Two left.
  R(6).out = 1;
  derby.AwardPlacementBonus();
  EXPECT_EQ(R(6).placementBonus, 0);
  EXPECT_EQ(R(7).placementBonus, 20);
  EXPECT_EQ(R(8).placementBonus, 20);
  // One survivor: first, then the last two out.
  R(7).out = 1, R(7).time = 70000;
  R(8).finished = 1, R(8).time = 70000;
  derby.AwardPlacementBonus();
  EXPECT_EQ(R(8).placementBonus, 30);
  EXPECT_EQ(R(7).placementBonus, 20);
  EXPECT_EQ(R(6).placementBonus, 10);
  EXPECT_EQ(R(5).placementBonus, 0);
}

TEST_F(DerbyRulesTest, TheOrderOfLastManStandingAndFragDerbies) {
  Derby(DERBY_LMS, 2);
  R(1).out = 1, R(1).time = 90000;
  R(2).time = 10000;
  EXPECT_TRUE(R(2).IsAhead(R(1)));  // still running
  R(2).out = 1;
  EXPECT_TRUE(R(1).IsAhead(R(2)));  // lasted longer
  race.derbyType = DERBY_FRAG;
  R(2).wrecks = 1;
  EXPECT_TRUE(R(2).IsAhead(R(1)));  // more wrecks caused
  race.derbyType = 0;
  EXPECT_TRUE(R(2).IsLevel(R(1)));
}

TEST_F(DerbyRulesTest, TheFirstLocalPlayersResultEntersTheHighScores) {
  DerbyRules& derby = Derby(DERBY_LMS, 2);
  highScores.place = 2;
  Event(2010, 0);
  Event(6017, 1);
  Event(6028, 2, 30000);  // wrecked: out
  EXPECT_TRUE(R(2).IsOut());
  EXPECT_EQ(Last(6030)->argument, 2);
  Event(6027, 1, 45000);
  derby.Update(45000);
  queue.Process(0);
  EXPECT_EQ(highScores.survival, (std::vector<int32_t>{45000}));
  EXPECT_EQ(Last(6021)->argument, 1);
  EXPECT_EQ(Last(6021)->data.AsInt(), 3);
  EXPECT_EQ(P(1).HighScoreEntry(), 2);
  EXPECT_EQ(Count(2013), 1);
  EXPECT_EQ(race.postRace.PlayerPosition[0], 1);
  EXPECT_EQ(race.postRace.DerbyRankPoints[0], 30);
}

TEST_F(DerbyRulesTest, AnOnlineDerbyEndsAtItsMinutes) {
  GoOnline();
  DerbyRules& derby = Derby(DERBY_FRAG, 2, 2);
  EXPECT_EQ(derby.endTime, 120000);
  Event(2010, 0);
  derby.Update(100000);
  EXPECT_EQ(derby.TimeLeft(), 20000);
  Step(1, 119990);
  EXPECT_FALSE(R(1).IsFinished());
  Step(1, 120000);
  EXPECT_TRUE(R(1).IsFinished());
  EXPECT_EQ(R(1).time, 120000);
}

// Two machines' cars level on wrecks when the minutes run out: each machine
// steps past the end at a frame of its own, and the notice it sends says
// the end time, so the two rank the cars alike (by their numbers), not
// each its own car first.
TEST_F(DerbyRulesTest, AnOnlineFragDerbysEndRanksLevelCarsAlikeOnEveryMachine) {
  GoOnline();
  DerbyRules& derby = Derby(DERBY_FRAG, 2, 2);
  P(2).type = PLAYERTYPE_REMOTE;
  Event(2010, 0);
  Step(1, 120040);
  ASSERT_TRUE(R(1).IsFinished());
  queue.Process(0);
  ASSERT_NE(Last(6027), nullptr);
  EXPECT_EQ(Last(6027)->player, 120000);
  // The other machine's notice, as it now sends it.
  Event(6027, 2, 120000);
  derby.Update(120040);
  queue.Process(0);
  EXPECT_EQ(R(2).time, R(1).time);
  EXPECT_EQ(R(1).visualPosition, 1);
  EXPECT_EQ(R(2).visualPosition, 2);
}

TEST_F(DerbyRulesTest, AnOfflineFragDerbyEndsAtItsMinutesTheOthersWhenOneIsLeft) {
  DerbyRules& frag = Derby(DERBY_FRAG, 2, 2);
  EXPECT_EQ(frag.endTime, 120000);
  Event(2010, 0);
  Event(6040, 1, 110000, MessageData::Int(2));
  Step(1, 119990);
  Step(2, 119990);
  EXPECT_FALSE(R(1).IsFinished());
  Step(1, 120000);
  Step(2, 120000);
  EXPECT_TRUE(R(1).IsFinished() && R(2).IsFinished());
  queue.Process(0);
  frag.Update(120000);
  queue.Process(0);
  EXPECT_EQ(Count(2013), 1);
  EXPECT_EQ(race.postRace.Result, RESULT_FINISHED);
  for (const int32_t kind : {DERBY_LMS, DERBY_WRECKING}) {
    DeleteRules();
    session.participants.clear();
    EXPECT_EQ(Derby(kind, 2, 2).endTime, -1) << kind;
  }
}

TEST_F(DerbyRulesTest, TheQuickSimulationLeavesOneSurvivorForEverySeed) {
  for (const bool fromTable : {false, true}) {
    SCOPED_TRACE(fromTable ? "FastSolveC 0 and no damage in the table" : "defaults");
    if (fromTable)
      LoadDbSource(
          "Settings = { Derbies = { FastSolveC = float(0), FastSolveMinDamage = float(0), "
          "FastSolveMaxDamage = float(0) } }\n");
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      session.participants.clear();
      DerbyRules& derby = Derby(DERBY_LMS, 8);
      if (fromTable) {
        EXPECT_EQ(DerbySettingsBlock().FastSolveC, 0.0f);
      }
      random.Seed(seed);
      Event(2010, 0);
      Event(6022, 3, 0, MessageData::Float(0.6f));  // 3 dealt all the damage so far
      Event(6038, 4, 0, MessageData::Float(0.6f));
      Event(6030, 1, 20000);  // the local player is out
      derby.Update(20000);
      int32_t survivors = 0, out = 0;
      for (int32_t n = 1; n <= 8; ++n) {
        survivors += R(n).IsFinished();
        out += R(n).IsOut();
      }
      ASSERT_EQ(survivors, 1) << seed;
      ASSERT_EQ(out, 7) << seed;
      EXPECT_EQ(race.postRace.Result, RESULT_FINISHED);
      EXPECT_EQ(derby.Ranking()[0]->IsFinished(), true);
      DeleteRules();
    }
    FreePropertyDb();
  }
}

}  // namespace
}  // namespace vv::test
