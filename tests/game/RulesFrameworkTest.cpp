// The rules framework: ranking with ties and with comparators that are no
// ordering, split times, the results of Finish and the awards, the wreck
// and out notices, the rules kinds, dropped peers and the car's step hook.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <typeinfo>

#include "PropertyDbTestUtil.h"
#include "RulesFakes.h"
#include "car/Participant.h"
#include "game/race/GameFlowRaceState.h"
#include "game/rules/DerbyRules.h"
#include "game/rules/HunterPreyRules.h"
#include "game/rules/RaceRules.h"
#include "game/rules/StuntRules.h"
#include "game/rules/TestRules.h"
#include "TestPaths.h"

namespace vv::test {
namespace {

// Records ranked by a score; finished and out by hand.
class ScoredRecord : public PlayerRecord {
 public:
  using PlayerRecord::PlayerRecord;
  bool IsFinished() const override { return finished; }
  bool IsOut() const override { return out; }
  int32_t FinishTime() const override { return finishTime; }
  // Strictly greater, so of two equal scores neither is ahead and the ranking sees a tie. With
  // random set the score is ignored and each call tosses a coin, so even A against B asked twice
  // can differ.
  bool IsAhead(const PlayerRecord& other) const override {
    if (random) return random->Next() & 1;
    return score > static_cast<const ScoredRecord&>(other).score;
  }
  // Flattens each call into two entries, car time then step length, so a single step leaves {160,
  // 10} and an ignored one leaves nothing.
  void OnCarStep(Participant&, TrackServices&, int32_t carTime, int32_t stepMs) override {
    steps.push_back(carTime), steps.push_back(stepMs);
  }
  int score = 0;
  bool finished = false, out = false;
  int32_t finishTime = GameRules::kUnknownTime;
  // Borrowed, and shared between records; it has to live as long as ranking is asked for. Null
  // means ranking by score.
  MersenneTwister* random = nullptr;
  std::vector<int32_t> steps;
};

class ScoredRules : public GameRules {
 public:
  using GameRules::GameRules;
  // The cast in R depends on this: each record these rules make is a ScoredRecord.
  std::unique_ptr<PlayerRecord> MakePlayerRecord(int32_t index) override {
    return std::make_unique<ScoredRecord>(*this, index);
  }
  // Takes the player number, which counts from 1, and dereferences the lookup unchecked, so the
  // number must belong to a record.
  ScoredRecord& R(int32_t number) { return static_cast<ScoredRecord&>(*FindRecord(number)); }
};

class Framework : public RulesTest {
 protected:
  // Builds rules with one record per type listed. The old rules are destroyed first, since plain
  // assignment would construct the new ones while the old were still alive.
  ScoredRules& Scored(std::initializer_list<int32_t> types) {
    AddParticipants(types);
    rules.reset();
    rules = std::make_unique<ScoredRules>(Env());
    rules->Begin(int32_t(types.size()), 3);
    rules->Reset();
    return *rules;
  }
  std::unique_ptr<ScoredRules> rules;
};

TEST_F(Framework, TiesShareARankAndKeepSlotOrder) {
  struct Case {
    std::vector<int> scores;
    std::vector<int> positions, visual, order;  // order: player numbers first to last
  };
  // In the last case player 3 leads with 3 points, players 2 and 4 share position 2, and player 1
  // comes fourth because three are ahead. The visual positions split the tie by slot, 2 for player
  // 2 and 3 for player 4, so every number is used once.
  const Case cases[] = {
      {{5, 3, 3}, {1, 2, 2}, {1, 2, 3}, {1, 2, 3}},
      {{5, 5, 3}, {1, 1, 3}, {1, 2, 3}, {1, 2, 3}},
      {{3, 3}, {1, 1}, {1, 2}, {1, 2}},
      {{1, 2, 3, 2}, {4, 2, 1, 2}, {4, 2, 1, 3}, {3, 2, 4, 1}},
  };
  for (const Case& c : cases) {
    session.participants.clear();
    ScoredRules& r = Scored(std::initializer_list<int32_t>{});
    // Begin again with the real count: Scored was given no types and so made no records. Only
    // scores matter here, so the records need no participants.
    r.Begin(int32_t(c.scores.size()), 1);
    for (size_t i = 0; i < c.scores.size(); ++i) r.R(int32_t(i) + 1).score = c.scores[i];
    r.RankRecords();
    std::vector<int> positions, visual, order;
    for (size_t i = 0; i < c.scores.size(); ++i) {
      positions.push_back(r.R(int32_t(i) + 1).position);
      visual.push_back(r.R(int32_t(i) + 1).visualPosition);
    }
    for (const PlayerRecord* record : r.Ranking()) order.push_back(record->PlayerNumber());
    EXPECT_EQ(positions, c.positions);
    EXPECT_EQ(visual, c.visual);
    EXPECT_EQ(order, c.order);
  }
}

TEST_F(Framework, AComparatorThatIsNoOrderingStillRanksEveryRecordOnce) {
  // Test rules: every record is ahead of every other.
  AddParticipants({PLAYERTYPE_LOCAL, PLAYERTYPE_AI, PLAYERTYPE_AI, PLAYERTYPE_AI, PLAYERTYPE_AI});
  GameRules& test = Start(GR_TEST);
  test.RankRecords();
  // Being ahead of each other is not read as a tie: position runs from 1 to 5 just like
  // visualPosition, in slot order.
  for (int32_t n = 1; n <= 5; ++n) {
    EXPECT_EQ(test.FindRecord(n)->position, n);
    EXPECT_EQ(test.FindRecord(n)->visualPosition, n);
    EXPECT_EQ(test.Ranking()[size_t(n - 1)]->PlayerNumber(), n);
  }
  // Answers at random: the sort stays in its array and gives each record
  // one visual position.
  session.participants.clear();
  ScoredRules& r = Scored(std::initializer_list<int32_t>{});
  r.Begin(8, 1);
  MersenneTwister coin;
  for (int32_t n = 1; n <= 8; ++n) r.R(n).random = &coin;
  for (int round = 0; round < 200; ++round) {
    r.RankRecords();
    // Nine entries so that visual positions 1 to 8 index directly; entry 0 stays unused.
    std::vector<int> seen(9, 0);
    for (const PlayerRecord* record : r.Ranking()) ++seen[size_t(record->visualPosition)];
    ASSERT_EQ(r.Ranking().size(), 8u);
    for (int v = 1; v <= 8; ++v) ASSERT_EQ(seen[size_t(v)], 1) << "round " << round;
  }
}

TEST(RulesSplitTime, HalvesGoToEvenAndHundredthsAreNeverNegative) {
  struct Case {
    float seconds;
    int32_t whole, hundredths;
  };
  // Rounding to hundredths comes before the split, so 59.999 becomes 6000 hundredths and carries
  // into 60 s. 0.125 is 12.5 hundredths and goes to the even 12, while 0.375 is 37.5 and goes to
  // 38. The sign stays with the whole seconds: -1.5 gives -1 and 50.
  const Case cases[] = {{12.5f, 12, 50}, {-1.5f, -1, 50}, {0.125f, 0, 12}, {0.375f, 0, 38},
                        {59.999f, 60, 0}, {-0.004f, 0, 0}, {-61.25f, -61, 25}};
  for (const Case& c : cases) {
    const GameRules::SplitSeconds split = GameRules::SplitTime(c.seconds);
    EXPECT_EQ(split.seconds, c.whole) << c.seconds;
    EXPECT_EQ(split.hundredths, c.hundredths) << c.seconds;
  }
}

TEST_F(Framework, FinishIsAbortedUntilTheLocalPlayersAreDoneOrItIsForced) {
  ScoredRules& r = Scored({PLAYERTYPE_LOCAL, PLAYERTYPE_AI});
  // A finish time alone does not make the player done; IsFinished still answers false, so the
  // unforced call below is aborted.
  r.R(1).finishTime = 61000;
  r.Finish(false);
  EXPECT_EQ(race.postRace.Result, RESULT_ABORTED);
  r.Finish(true);
  EXPECT_EQ(race.postRace.Result, RESULT_FINISHED);
  // Being out counts as done just as finishing does, so the same unforced call now succeeds.
  r.R(1).out = true;
  r.Finish(false);
  EXPECT_EQ(race.postRace.Result, RESULT_FINISHED);
  EXPECT_EQ(race.postRace.FinishTime[0], 61000);
  EXPECT_EQ(race.postRace.FinishTime[1], 0);  // unknown
  // Both scores are 0, yet the points are those of first and second place, 10 and 8, and not 10
  // twice.
  EXPECT_EQ(race.postRace.RacePoints[0], 10);
  EXPECT_EQ(race.postRace.RacePoints[1], 8);
  queue.Process(0);
  // One message from each of the three Finish calls, the aborted one included.
  EXPECT_EQ(Count(2013), 3);
  EXPECT_EQ(r.started, 0);
}

TEST_F(Framework, CupPointsAreZeroOutsideTheFirstEight) {
  ScoredRules& r = Scored({PLAYERTYPE_AI});
  // Indexed by the position itself: 0 and 9 lie just outside the paid places, 1 earns 10 and 8
  // earns 1.
  const int32_t expected[] = {0, 10, 8, 6, 5, 4, 3, 2, 1, 0};
  for (int32_t position = 0; position <= 9; ++position) {
    r.R(1).position = position;
    EXPECT_EQ(r.R(1).CupPoints(), expected[position]) << position;
  }
}

TEST_F(Framework, AwardsGoToTheHighestScoreAndTheFirstSlotOnTies) {
  ScoredRules& r = Scored({PLAYERTYPE_LOCAL, PLAYERTYPE_AI, PLAYERTYPE_AI, PLAYERTYPE_AI});
  r.Finish(true);
  // Nobody has scored yet. Player numbers start at 1, so 0 stands for no winner.
  EXPECT_EQ(race.postRace.BestWreckerId, 0);
  EXPECT_EQ(race.postRace.BlastMasterId, 0);
  EXPECT_EQ(race.postRace.DareDevilId, 0);

  // Wreck score 25 x wrecks + round(100 x damage dealt): 50, 50, 51.
  r.R(1).wrecks = 2;
  r.R(2).damageDealt = 0.5f;
  r.R(3).wrecks = 1, r.R(3).damageDealt = 0.255f;  // 25 + 26 (25.5 rounds up)
  // Blast outs outweigh any number of power hits and whammos.
  r.R(2).powerHits = 1000, r.R(2).whammos = 1023;
  r.R(4).blastOuts = 5000;
  // This award reads the participants, not the records; the equal values of players 2 and 3 go to
  // the lower slot.
  P(2).dareDevil = 3.0f, P(3).dareDevil = 3.0f;
  r.Finish(true);
  EXPECT_EQ(race.postRace.BestWreckerId, 3);
  EXPECT_EQ(race.postRace.BlastMasterId, 4);
  // Finish writes the limited count back into the record, 5000 becoming 4095.
  EXPECT_EQ(r.R(4).blastOuts, 4095);
  EXPECT_EQ(race.postRace.DareDevilId, 2);
  r.R(3).damageDealt = 0.25f;  // 50: a tie with player 1, who comes first
  // With no blast outs left in the field, player 2's power hits and whammos decide the award.
  r.R(4).blastOuts = 0;
  r.Finish(true);
  EXPECT_EQ(race.postRace.BestWreckerId, 1);
  EXPECT_EQ(race.postRace.BlastMasterId, 2);
}

TEST_F(Framework, AWreckReachesEveryListenerOnceMoreAndEachHudShowsItOnce) {
  for (const bool online : {false, true}) {
    SCOPED_TRACE(online ? "online" : "offline");
    // Both passes share one fixture, so participants and heard messages of the offline pass must
    // go or the counts below would add up.
    session.participants.clear();
    seen.clear();
    if (online) GoOnline();
    AddParticipants({PLAYERTYPE_LOCAL, PLAYERTYPE_AI, PLAYERTYPE_REMOTE});
    // Player 3 gets no HUD; the AI player has one, so both the wrecked player's view and a rival's
    // can be checked.
    P(1).hasHud = P(2).hasHud = true;
    GameRules& r = Start(GR_RACE);

    Event(6028, 2, 1234);
    EXPECT_EQ(Count(6028), 2);  // posted, then sent once more
    ASSERT_EQ(P(2).hud.centre.size(), 1u);
    // Phrase 2120 of no table, the second line alone.
    EXPECT_EQ(P(2).hud.centre[0].first, u"");
    EXPECT_EQ(P(2).hud.centre[0].second, u"NO_TEXT");
    EXPECT_EQ(P(2).hud.centre[0].flag, 1);
    EXPECT_EQ(P(2).hud.marks, 1);
    // A rival's HUD names the wrecked player and leaves the flag at 0, where the victim's own
    // notice has 1.
    ASSERT_EQ(P(1).hud.centre.size(), 1u);
    EXPECT_EQ(P(1).hud.centre[0].first, u"P2");
    EXPECT_EQ(P(1).hud.centre[0].flag, 0);
    EXPECT_EQ(P(1).hud.centre[0].seconds, 1.0f);
    EXPECT_TRUE(r.FindRecord(2)->IsOut());

    // The next notice is shown as well: the guard is open again.
    Event(6029, 1, 2000);
    EXPECT_EQ(Count(6029), 2);
    EXPECT_EQ(P(1).hud.centre.size(), 2u);
    // Marks rise only on the HUD of the player the notice is about, so each ends with one mark but
    // two centre texts.
    EXPECT_EQ(P(1).hud.marks, 1);
    EXPECT_EQ(P(2).hud.centre.size(), 2u);
    EXPECT_EQ(P(2).hud.centre[1].first, u"P1");
    DeleteRules();
  }
}

TEST_F(Framework, AFinishedRecordCountsNoMoreBonuses) {
  AddParticipants({PLAYERTYPE_LOCAL});
  GameRules& r = Start(GR_RACE);
  Event(6011, 1);
  Event(6012, 1);
  Event(6022, 1, 0, MessageData::Float(0.25f));
  Event(6022, 1, 0, MessageData::Float(0.5f));
  Event(6038, 1, 0, MessageData::Float(0.4f));
  // Finishes the record at 90000. The 6011 and 6017 that follow come too late, so superFlips stays
  // at 1 and wrecks at 0.
  Event(6027, 1, 90000);
  Event(6011, 1);
  Event(6017, 1);
  const PlayerRecord& record = *r.FindRecord(1);
  EXPECT_EQ(record.superFlips, 1);
  EXPECT_EQ(record.whammos, 1);
  EXPECT_EQ(record.wrecks, 0);
  // The two 6022 values add up, 0.25 + 0.5.
  EXPECT_FLOAT_EQ(record.damageDealt, 0.75f);
  EXPECT_FLOAT_EQ(record.damage, 0.4f);
  EXPECT_EQ(record.FinishTime(), 90000);
}

TEST_F(Framework, APeerValueDropsItsPlayersSlots) {
  GoOnline();
  AddParticipants({PLAYERTYPE_LOCAL, PLAYERTYPE_REMOTE, PLAYERTYPE_REMOTE});
  // playerInfo counts from 0, so entry 1 belongs to player 2.
  race.playerInfo[1].PeerId = 77;
  race.playerInfo[2].PeerId = 78;
  GameRules& r = Start(GR_RACE);
  // The argument is a peer id here, not a player number; the rules look up its slot and pass the
  // value 5 on in 6032.
  Event(7020, 77, 0, MessageData::Int(5));
  ASSERT_EQ(Count(6032), 1);
  EXPECT_EQ(Last(6032)->argument, 2);
  EXPECT_EQ(Last(6032)->data.AsInt(), 5);
  EXPECT_EQ(Last(6030)->argument, 2);
  EXPECT_EQ(r.FindRecord(2)->dropped, 1);
  EXPECT_EQ(r.FindRecord(3)->dropped, 0);
  EXPECT_TRUE(r.FindRecord(2)->IsDropped());
  // Offline nobody counts as dropped.
  race.preRace.Mode = GM_NONE;
  // The dropped field is still 1; the mode alone changes the answer.
  EXPECT_FALSE(r.FindRecord(2)->IsDropped());
}

TEST_F(Framework, OnlineRulesAreDoneWhenEveryRemoteRecordIsDropped) {
  race.preRace.Mode = GM_ONLINE_MULTIPLAYER;
  ScoredRules& r = Scored({PLAYERTYPE_LOCAL, PLAYERTYPE_REMOTE, PLAYERTYPE_REMOTE});
  EXPECT_FALSE(r.AllRemoteRecordsDone());
  r.R(2).dropped = 1;
  EXPECT_FALSE(r.AllRemoteRecordsDone());
  // A finished remote participant whose peer is lost counts as dropped.
  r.R(3).finished = true;
  EXPECT_FALSE(r.R(3).IsDropped());
  P(3).disconnected = true;
  EXPECT_TRUE(r.R(3).IsDropped());
  // Player 2 counts through its dropped field, player 3 through the lost connection after
  // finishing.
  EXPECT_TRUE(r.AllRemoteRecordsDone());
  EXPECT_FALSE(r.AllRecordsDone());
  // Unforced, and the local player is not done, yet the result is finished: having no remote
  // player left is enough.
  r.Finish(false);
  EXPECT_EQ(race.postRace.Result, RESULT_FINISHED);
}

TEST_F(Framework, EachRulesKindGetsRulesAndKindsWithoutTheirOwnAreRaces) {
  AddParticipants({PLAYERTYPE_LOCAL, PLAYERTYPE_AI});
  struct Case {
    int32_t kind;
    const std::type_info& type;
  };
  const Case cases[] = {{GR_DEFAULT, typeid(RaceRules)},    {GR_RACE, typeid(RaceRules)},
                        {GR_STUNT, typeid(StuntRules)},     {GR_DERBY, typeid(DerbyRules)},
                        {GR_HUNTER_PREY, typeid(HunterPreyRules)}, {GR_ARCADE_ADVENTURE, typeid(RaceRules)},
                        {GR_PONGRACE, typeid(RaceRules)},   {GR_TIMEATTACK, typeid(RaceRules)},
                        {GR_TEST, typeid(TestRules)},       {99, typeid(RaceRules)},
                        {-1, typeid(RaceRules)}};
  for (const Case& c : cases) {
    race.rulesKind = c.kind;
    // Each call replaces the current rules, so r is only good until the next one or DeleteRules.
    GameRules* r = CreateRules(7, Env());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(currentRules, r);
    EXPECT_EQ(typeid(*r), c.type) << c.kind;
    EXPECT_EQ(r->variant, 7);
  }
  DeleteRules();
  EXPECT_EQ(currentRules, nullptr);
  // The old rules stopped listening: a message now changes nothing.
  EXPECT_NO_FATAL_FAILURE(Event(2001, 0));
}

TEST_F(Framework, TheCarsStepReachesTheRecordOfItsPlayer) {
  ScoredRules& r = Scored({PLAYERTYPE_LOCAL, PLAYERTYPE_AI});
  GameFlowRaceState state;
  NoTrack track;
  Participant car;
  car.playerNumber = 2;
  state.StepRules(car, track, 150, 10);  // no current rules: nothing
  currentRules = &r;
  state.StepRules(car, track, 160, 10);
  car.playerNumber = 9;  // no such record
  state.StepRules(car, track, 170, 10);
  // The fixture's unique_ptr owns these rules; the global pointer only borrowed them and is
  // cleared before teardown.
  currentRules = nullptr;
  EXPECT_TRUE(r.R(1).steps.empty());
  // Only the middle step arrives: at 150 there were no current rules, and at 170 the car's number
  // matched no record.
  EXPECT_EQ(r.R(2).steps, (std::vector<int32_t>{160, 10}));
}

}  // namespace
}  // namespace vv::test

namespace vv::test {
namespace {

// Gives an empty string when the file cannot be opened, which the caller has to check.
std::string DemoDatabaseSource() {
  std::ifstream in(VELVANE_DEMO_SOURCE_DIR "database/Velvane2.lua");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(RulesTest, TheDemoDatabaseTunesEveryMode) {
  const std::string source = DemoDatabaseSource();
  ASSERT_FALSE(source.empty());
  LoadDbSource(source.c_str());
  AddParticipants({PLAYERTYPE_LOCAL});
  for (const int32_t kind : {GR_RACE, GR_DERBY, GR_HUNTER_PREY}) {
    race.rulesKind = kind;
    CreateRules(0, Env());
  }
  DeleteRules();
  FreePropertyDb();
  // Rules and database are both gone by now, so these values must have been copied into the
  // settings blocks.
  EXPECT_EQ(RaceSettingsBlock().OnlineTimeToFinish, 60);
  const DerbySettings& derby = DerbySettingsBlock();
  EXPECT_EQ(derby.InactivityTimer, 40);
  EXPECT_EQ(derby.BonusFirst, 30);
  EXPECT_FLOAT_EQ(derby.FastSolveC, 0.25f);
  EXPECT_GT(derby.FastSolveMaxDamage, derby.FastSolveMinDamage);
  EXPECT_GT(derby.FastSolveMinDamage, 0.0f);
  EXPECT_EQ(HunterPreySettingsBlock().HunterChangeTime, 3000);
  EXPECT_EQ(HunterPreySettingsBlock().PreyChangeTime, 2000);
}

}  // namespace
}  // namespace vv::test
