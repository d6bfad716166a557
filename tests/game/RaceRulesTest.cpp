// Race rules: the order of the field, lap times with the computer drivers'
// cap and the high-score table, estimated finish times, the online time to
// finish, and when the race is over.

#include <gtest/gtest.h>

#include "RulesFakes.h"
#include "game/rules/RaceRules.h"

namespace vv::test {
namespace {

class RaceRulesTest : public RulesTest {
 protected:
  RaceRules& Race(std::initializer_list<int32_t> types, int32_t laps = 3) {
    AddParticipants(types);
    return Start<RaceRules>(GR_RACE, laps);
  }
  RacePlayerRecord& R(int32_t number) { return static_cast<RacePlayerRecord&>(*currentRules->FindRecord(number)); }
  std::vector<int32_t> Order() {
    currentRules->RankRecords();
    std::vector<int32_t> order;
    for (const PlayerRecord* record : currentRules->Ranking()) order.push_back(record->PlayerNumber());
    return order;
  }
};

TEST_F(RaceRulesTest, FinishedBeforeDrivingBeforeWreckedAndTheGridBeforeTheFirstSplit) {
  // Start slots 8, 1, 4: before any distance the grid decides.
  AddParticipants({PLAYERTYPE_LOCAL, PLAYERTYPE_AI, PLAYERTYPE_AI, PLAYERTYPE_AI});
  P(1).startSlot = 8, P(2).startSlot = 1, P(3).startSlot = 4, P(4).startSlot = 2;
  Start<RaceRules>(GR_RACE);
  EXPECT_FLOAT_EQ(R(2).distance, -1.0f);
  EXPECT_EQ(Order(), (std::vector<int32_t>{2, 4, 3, 1}));

  Event(6023, 1, 0, MessageData::Float(900.0f));
  Event(6023, 2, 0, MessageData::Float(10.0f));
  Event(6023, 3, 0, MessageData::Float(5000.0f));
  Event(6023, 4, 0, MessageData::Float(4000.0f));
  Event(6028, 3, 70000);  // wrecked: behind every car still driving
  EXPECT_EQ(Last(6030)->argument, 3);
  EXPECT_EQ(Last(6030)->player, 70000);
  EXPECT_EQ(Order(), (std::vector<int32_t>{4, 1, 2, 3}));
  Event(6027, 2, 95000);  // finished: ahead of any distance
  EXPECT_EQ(Order(), (std::vector<int32_t>{2, 4, 1, 3}));
  Event(6027, 1, 95000);  // the same time: level, slot order
  EXPECT_EQ(Order(), (std::vector<int32_t>{1, 2, 4, 3}));
  EXPECT_EQ(R(1).position, 1);
  EXPECT_EQ(R(2).position, 1);
  EXPECT_EQ(R(4).position, 3);
  // A finished or wrecked record takes no more distances.
  Event(6023, 3, 0, MessageData::Float(9000.0f));
  EXPECT_FLOAT_EQ(R(3).distance, 5000.0f);
}

TEST_F(RaceRulesTest, AComputerLapFarBelowTheFastestIsCappedAndAPlayersLapIsOfferedToTheTable) {
  RaceRules& rules = Race({PLAYERTYPE_LOCAL, PLAYERTYPE_AI});
  highScores.place = 0;
  Event(6025, 1, 60000, MessageData::Int(1));
  EXPECT_EQ(Last(6019)->data.AsInt(), 60000);
  EXPECT_EQ(highScores.raceTimes, (std::vector<int32_t>{60000}));
  EXPECT_EQ(Last(6021)->data.AsInt(), 1);
  EXPECT_EQ(Last(6020)->data.AsInt(), 60000);
  EXPECT_EQ(P(1).HighScoreEntry(), 0);
  EXPECT_EQ(P(1).LapTimeLimit(), 60000);
  // A slower lap of the player is not offered again.
  Event(6025, 1, 130000, MessageData::Int(2));
  EXPECT_EQ(highScores.raceTimes.size(), 1u);
  EXPECT_EQ(R(1).LapTime(2), 70000);
  EXPECT_EQ(R(1).bestLap, 60000);

  // 57 s against 60 s: reported between 58.06 s and 60 s, for any draw.
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    random.Seed(seed);
    R(2).Reset();
    Event(6025, 2, 57000, MessageData::Int(1));
    const int32_t reported = Last(6019)->data.AsInt();
    EXPECT_GE(reported, 58060);
    EXPECT_LE(reported, 60000);
    EXPECT_EQ(R(2).bestLap, reported);
  }
  EXPECT_EQ(rules.GetFastestLap().player, 2);
  EXPECT_TRUE(highScores.raceTimes.size() == 1u);  // computer laps never enter
  // 59 s is within the margin and stands.
  R(2).Reset();
  Event(6025, 2, 59000, MessageData::Int(1));
  EXPECT_EQ(Last(6019)->data.AsInt(), 59000);
}

TEST_F(RaceRulesTest, LapsOutsideTheTableAreNotRecorded) {
  Race({PLAYERTYPE_AI});
  for (int32_t lap : {0, 11, 1000, -3}) Event(6025, 1, 50000, MessageData::Int(lap));
  EXPECT_EQ(R(1).lap, 0);
  EXPECT_EQ(R(1).bestLap, GameRules::kUnknownTime);
  EXPECT_EQ(Count(6019), 0);
  EXPECT_EQ(R(1).LapTime(11), GameRules::kUnknownTime);
  Event(6025, 1, 500000, MessageData::Int(10));
  EXPECT_EQ(R(1).lap, 10);
  EXPECT_EQ(R(1).lapEndTimes[9], 500000);
}

TEST_F(RaceRulesTest, EstimatesFromTheSpeedSoFarAndWithoutDistanceFromTheTime) {
  RaceRules& rules = Race({PLAYERTYPE_LOCAL, PLAYERTYPE_AI, PLAYERTYPE_AI, PLAYERTYPE_AI, PLAYERTYPE_AI});
  session.lapLength = 1000.0f;  // 3 laps: 3000 m
  Event(6023, 2, 0, MessageData::Float(1500.0f));
  Event(6023, 3, 0, MessageData::Float(2950.0f));
  Event(6023, 4, 0, MessageData::Float(2900.0f));
  Event(6025, 4, 50000, MessageData::Int(1));
  Event(6027, 1, 100000);
  rules.EstimateUnfinished(100000);
  // 1500 m in 100 s, 1500 m to go at 0.8 to 0.95 of that pace.
  EXPECT_GT(R(2).finishTime, 100000 + 105263);
  EXPECT_LE(R(2).finishTime, 100000 + 125000);
  EXPECT_EQ(R(2).bestLap, int32_t(std::round(std::trunc(R(2).finishTime / 3) * 0.985)));
  // 50 m to go: at the same pace, plus a millisecond.
  EXPECT_EQ(R(3).finishTime, 100000 + 1695 + 1);
  // Faster than three of its best laps: three best laps and a little.
  EXPECT_GE(R(4).finishTime, 150000);
  EXPECT_LT(R(4).finishTime, 152000);
  // No distance: twice or three times the race time.
  EXPECT_TRUE(R(5).finishTime == 200000 || R(5).finishTime == 300000) << R(5).finishTime;
  for (int32_t n = 2; n <= 5; ++n) EXPECT_TRUE(R(n).IsFinished());
}

TEST_F(RaceRulesTest, OfflineTheRaceEndsWhenTheLocalPlayersAreDoneWithTheOthersEstimated) {
  RaceRules& rules = Race({PLAYERTYPE_LOCAL, PLAYERTYPE_AI});
  session.active = 1;
  rules.Update(-2000);
  queue.Process(0);
  EXPECT_EQ(Count(3015), 1);  // alone in the countdown
  Event(2010, 0);
  Event(6025, 2, 40000, MessageData::Int(1));
  Event(6027, 1, 100000);
  rules.Update(100000);
  queue.Process(0);
  EXPECT_EQ(Count(2013), 1);
  EXPECT_EQ(race.postRace.Result, RESULT_FINISHED);
  EXPECT_EQ(race.postRace.FinishTime[0], 100000);
  EXPECT_GT(race.postRace.FinishTime[1], 0);
  EXPECT_EQ(race.postRace.FastestLapTime[1], 40000);
  EXPECT_EQ(race.postRace.FastestLapTime[0], 0);
  EXPECT_EQ(race.postRace.FastestLapId, 2);
  // Nothing changed since: no second finish.
  rules.Update(100010);
  queue.Process(0);
  EXPECT_EQ(Count(2013), 1);
}

TEST_F(RaceRulesTest, OnlineTheOthersHaveTheTimeToFinishAfterTheFirstFinish) {
  GoOnline();
  RaceRules& rules = Race({PLAYERTYPE_LOCAL, PLAYERTYPE_AI, PLAYERTYPE_REMOTE});
  Event(2010, 0);
  Step(2, 200000);  // no end time yet
  EXPECT_FALSE(R(2).IsOut());
  Event(6027, 1, 100000);
  EXPECT_EQ(rules.endTime, 160000);
  rules.Update(150000);
  EXPECT_EQ(rules.TimeLeft(), 10000);
  Step(2, 159990);
  EXPECT_FALSE(R(2).IsOut());
  Step(2, 160000);
  EXPECT_TRUE(R(2).IsOut());
  EXPECT_EQ(R(2).finishTime, 160000);
  // Simulated here: posted, so it arrives at the frame's end.
  EXPECT_EQ(Count(6030), 0);
  queue.Process(0);
  EXPECT_EQ(Last(6030)->argument, 2);
  EXPECT_EQ(Last(6030)->player, 160000);
  // Another machine's car: sent at once.
  Step(3, 170000);
  EXPECT_EQ(Last(6030)->argument, 3);
  rules.Update(170000);
  queue.Process(0);
  EXPECT_EQ(Count(2013), 1);
  EXPECT_EQ(race.postRace.Result, RESULT_FINISHED);
}

TEST_F(RaceRulesTest, OnlineWhenEveryRemotePlayerIsGoneTheNoticeShowsAndTheRaceEnds) {
  GoOnline();
  RaceRules& rules = Race({PLAYERTYPE_LOCAL, PLAYERTYPE_REMOTE});
  P(1).hasHud = true;
  Event(2010, 0);
  rules.Update(1000);
  EXPECT_EQ(P(1).hud.notices, 0);
  race.playerInfo[1].PeerId = 5;
  Event(7020, 5, 0, MessageData::Int(1));
  rules.Update(2000);
  queue.Process(0);
  EXPECT_EQ(P(1).hud.notices, 1);
  EXPECT_EQ(P(1).hud.marks, 1);
  EXPECT_EQ(Count(2013), 1);
  // Nobody had finished: the host raced nobody and did not win it.
  EXPECT_EQ(race.postRace.Result, RESULT_ABORTED);
}

// The host's result when the joiner quits depends on who had finished by
// then: the joiner's finish stands, so does the host's; nobody's is none.
TEST_F(RaceRulesTest, OnlineAJoinerWhoQuitsLeavesTheHostARaceOnlyAFinishWins) {
  struct Case {
    const char* name;
    int32_t finisher;  // 0: nobody, else the player who finished first
    int32_t result, hostPosition;
  };
  const Case cases[] = {
      {"nobody finished", 0, RESULT_ABORTED, 1},
      {"the joiner finished", 2, RESULT_FINISHED, 2},
      {"the host finished", 1, RESULT_FINISHED, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteRules();
    session.participants.clear();
    race.Reset();
    seen.clear();
    queue.RemoveReceiver(&network.receiver);
    GoOnline();
    RaceRules& rules = Race({PLAYERTYPE_LOCAL, PLAYERTYPE_REMOTE});
    race.playerInfo[1].PeerId = 5;
    Event(2010, 0);
    Event(6023, 1, 0, MessageData::Float(500.0f));  // the host leads
    Event(6023, 2, 0, MessageData::Float(300.0f));
    rules.Update(1000);
    if (c.finisher != 0) Event(6027, c.finisher, 90000);
    rules.Update(90000);
    P(2).disconnected = true;
    Event(7020, 5, 0, MessageData::Int(1));
    Event(6023, 1, 0, MessageData::Float(600.0f));  // the host drives on
    rules.Update(91000);
    queue.Process(0);
    EXPECT_EQ(Count(2013), 1);
    EXPECT_EQ(race.postRace.Result, c.result);
    EXPECT_EQ(race.postRace.PlayerPosition[0], c.hostPosition);
  }
}

}  // namespace
}  // namespace vv::test
