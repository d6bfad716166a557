// Stunt events: the darts, card-hand and bowling scoring, the records'
// totals and ranking, the turn and round machine driven by messages, the
// seeds and the high scores.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "PropertyDbTestUtil.h"
#include "core/PropertyDb.h"
#include "RulesFakes.h"
#include "StuntFixture.h"
#include "game/GameMessages.h"
#include "game/rules/StuntRules.h"
#include "TestPaths.h"

namespace vv::test {
namespace {

class StuntRulesTest : public StuntFixture {
 protected:
  std::u16string LastText() { return P(1).hud.centre.empty() ? u"" : P(1).hud.centre.back().first + u"|" + P(1).hud.centre.back().second; }
  // Knocks down pins 1..n (0-based) with the ball in the frame.
  void Pins(int32_t frame, int32_t ball, int32_t n, bool thrown = true) {
    StuntRound& round = R(1).rounds[frame - 1];
    for (int32_t k = 0; k < n; ++k) round.pinsDown[ball - 1][k] = 1;
    round.ballThrown[ball - 1] = thrown;
  }
};

TEST_F(StuntRulesTest, TheKindTable) {
  struct Case {
    int32_t kind, arena, rounds;
    StuntScoreMode mode;
  };
  for (const Case& c : {Case{0, 2, 3, kStuntScoreNone}, Case{1, 1, 3, kStuntScoreSum}, Case{3, 1, 3, kStuntScoreBest},
                        Case{6, 1, 6, kStuntScoreSum}, Case{8, 1, 5, kStuntScoreSum}, Case{9, 2, 2, kStuntScoreSum},
                        Case{10, 2, 3, kStuntScoreLowest}, Case{11, 2, 5, kStuntScoreSum},
                        Case{12, 2, 5, kStuntScoreSum}, Case{13, 2, 3, kStuntScoreBest}, Case{14, 2, 4, kStuntScoreSum},
                        Case{15, 2, 3, kStuntScoreNone}}) {
    EXPECT_EQ(StuntArena(c.kind), c.arena) << c.kind;
    EXPECT_EQ(StuntRoundsPerPlayer(c.kind), c.rounds) << c.kind;
    EXPECT_EQ(GetStuntScoreMode(c.kind), c.mode) << c.kind;
  }
}

TEST_F(StuntRulesTest, DartsNeedTheRoundsNumberAndRing) {
  StuntRules& rules = Stunt(STUNT_DARTS);
  for (int32_t r = 1; r <= 5; ++r) {
    EXPECT_GE(rules.dartsTargets[r - 1], 1);
    EXPECT_LE(rules.dartsTargets[r - 1], 20);
  }
  const int32_t d[5] = {7, 12, 3, 20, 1};
  std::copy(d, d + 5, rules.dartsTargets);
  struct Case {
    int32_t round, multiplier, number, score;
  };
  const Case cases[] = {
      {1, 1, 7, 25},  {1, 1, 9, 9},   {1, 2, 7, 0},                   // singles in round 1
      {2, 3, 12, 0},  {2, 2, 5, 10},  {2, 2, 12, 50}, {2, 1, 12, 0},  // round 2 wants a double
      {3, 1, 25, 0},  {4, 3, 20, 75}, {4, 3, 2, 6},                   // a bull before round 6 is no hit
      {6, 1, 25, 25}, {6, 2, 25, 50}, {6, 1, 5, 0},                   // round 6: only the bull
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.round << " " << c.multiplier << "x" << c.number);
    rules.Round = c.round;
    R(1).TargetHit = 0;
    seen.clear();
    ScoreDart(c.multiplier, R(1), c.number);
    queue.Process(0);
    EXPECT_EQ(R(1).Current().IntScore, c.score);
    EXPECT_EQ(R(1).Current().dartNumber, c.number);
    EXPECT_EQ(R(1).TargetHit, 1);
    EXPECT_EQ(Count(c.score ? 4014 : 4019), 1);
    EXPECT_EQ(Count(4028), 1);
  }
  EXPECT_EQ(rules.GetRoundValue(2), 12);
  EXPECT_EQ(rules.GetRoundValue(6), 25);

  // The board's fields: both single rings score 1, then doubles, trebles.
  struct Field {
    int32_t index, number, multiplier;
  };
  for (const Field& f : {Field{24, 1, 1}, Field{43, 20, 1}, Field{44, 1, 1}, Field{70, 7, 2}, Field{103, 20, 3},
                         Field{104, 25, 1}, Field{23, 0, 0}, Field{105, 0, 0}}) {
    EXPECT_EQ(DartFromIndex(f.index).number, f.number) << f.index;
    EXPECT_EQ(DartFromIndex(f.index).multiplier, f.multiplier) << f.index;
  }
}

TEST_F(StuntRulesTest, DartsTotalCountsTheCurrentRoundOnceFinished) {
  StuntRules& rules = Stunt(STUNT_DARTS);
  R(1).rounds[0].IntScore = 25;
  R(1).rounds[1].IntScore = 50;
  R(1).rounds[2].IntScore = 9;
  rules.Round = 3;
  EXPECT_EQ(DartsTotal(R(1)), 75);
  R(1).rounds[2].RoundFinished = 1;
  EXPECT_EQ(DartsTotal(R(1)), 84);
  EXPECT_FLOAT_EQ(FinalStuntScore(R(1)), 84.0f);
}

TEST_F(StuntRulesTest, CardsTheirIndicesAndNames) {
  Stunt(STUNT_TOLLWICK);
  for (int32_t index = 105; index <= 157; ++index) EXPECT_EQ(CardIndex(CardFromIndex(index)), index) << index;
  EXPECT_EQ(CardFromIndex(105).suit, 1);
  EXPECT_EQ(CardFromIndex(105).value, 14);  // the ace
  EXPECT_EQ(CardFromIndex(156).suit, 4);
  EXPECT_EQ(CardFromIndex(156).value, 13);
  EXPECT_EQ(CardFromIndex(157).value, 1);
  struct Name {
    int32_t value, suit, phrase;
  };
  for (const Name& n : {Name{0, 3, 2017}, Name{1, 0, 2018}, Name{2, 1, 2019}, Name{14, 1, 2031}, Name{2, 2, 2058},
                        Name{5, 3, 2035}, Name{14, 4, 2057}, Name{7, 0, 2017}, Name{7, 5, 0}})
    EXPECT_EQ(CardPhrase(n.value, n.suit), n.phrase) << n.value << " " << n.suit;
}

TEST_F(StuntRulesTest, TheHandIsSortedAndScored) {
  StuntRules& rules = Stunt(STUNT_TOLLWICK);
  const auto deal = [&](std::initializer_list<Card> cards) {
    R(1).Reset();
    int32_t r = 0;
    for (const Card& card : cards) {
      rules.Round = ++r;
      TakeCard(card.suit, card.value, R(1));
    }
  };
  deal({{1, 4}, {1, 2}, {1, 6}, {1, 3}, {1, 5}});
  EXPECT_TRUE(IsStraight(R(1)));
  EXPECT_TRUE(IsFlush(R(1)));
  EXPECT_EQ(HandScore(R(1)), 60);
  R(1).rounds[1].RoundFinished = 1;
  SortHand(R(1));
  for (int32_t r = 0; r < 5; ++r) EXPECT_EQ(R(1).rounds[r].cardValue, r + 2);
  // The flags stay with the round numbers.
  EXPECT_EQ(R(1).rounds[1].RoundFinished, 1);
  EXPECT_EQ(R(1).rounds[0].RoundFinished, 0);

  // The joker sorts after the real cards, an empty round last; equal values
  // by suit, and cards equal in both keep their order.
  deal({{0, 1}, {3, 9}, {1, 9}, {2, 14}});
  SortHand(R(1));
  const int32_t values[5] = {9, 9, 14, 1, 0}, suits[5] = {1, 3, 2, 0, 0};
  for (int32_t r = 0; r < 5; ++r) {
    EXPECT_EQ(R(1).rounds[r].cardValue, values[r]) << r;
    EXPECT_EQ(R(1).rounds[r].cardSuit, suits[r]) << r;
  }
  EXPECT_FLOAT_EQ(R(1).rounds[4].cardSlot, 4.0f);

  // A round without a card breaks a straight (values 0, 1, 2, 3, 4).
  deal({{0, 1}, {1, 2}, {2, 3}, {3, 4}});
  EXPECT_FALSE(IsStraight(R(1)));
  // Pairs and runs: 9, 9, 10 of mixed suits.
  deal({{1, 9}, {2, 9}, {1, 10}});
  EXPECT_EQ(HandScore(R(1)), 28 + 1 + 2 + 1);
  EXPECT_FLOAT_EQ(FinalStuntScore(R(1)), 32.0f);
}

TEST_F(StuntRulesTest, TheEndOfACardAttemptQueuesTheHandDisplay) {
  StuntRules& rules = Stunt(STUNT_TOLLWICK);
  rules.CurrentPlayer = 1;
  rules.Round = 1;
  TakeCard(2, 5, R(1));
  rules.Round = 2;
  TakeCard(2, 4, R(1));
  rules.raceTime = 1000;
  rules.BeginRoundEnd(1000);
  // The 4 sorts first: the new card shows at position 1, then the run and
  // the suit run with the 5 at position 2, half a second apart.
  using Event = std::array<int32_t, 4>;
  EXPECT_EQ(P(1).hud.cards, (std::vector<Event>{{1, 1, 4, 1500}, {2, 2, 1, 2000}, {3, 2, 1, 2500}}));
  EXPECT_EQ(rules.RoundEndTime, 5000);

  // The slots move towards their places at 10 a second.
  R(1).rounds[0].cardSlot = 3.0f;
  MoveCardSlots(R(1), 100);
  EXPECT_FLOAT_EQ(R(1).rounds[0].cardSlot, 2.0f);
  MoveCardSlots(R(1), 500);
  EXPECT_FLOAT_EQ(R(1).rounds[0].cardSlot, 0.0f);
}

TEST_F(StuntRulesTest, ACardInTheHandIsHeld) {
  StuntRules& rules = Stunt(STUNT_TOLLWICK);
  rules.CurrentPlayer = 1;
  rules.Round = 1;
  TakeCard(3, 14, R(1));
  EXPECT_TRUE(IsCardInHand(CardIndex({3, 14})));
  EXPECT_FALSE(IsCardInHand(CardIndex({3, 13})));
  EXPECT_TRUE(IsCardInHand(157));
}

TEST_F(StuntRulesTest, BowlingFramesMarksAndTotals) {
  Stunt(STUNT_BOWLING);
  // A strike in every frame and three in the fifth: 30 a frame.
  for (int32_t f = 1; f <= 4; ++f) Pins(f, 1, 10);
  for (int32_t b = 1; b <= 3; ++b) Pins(5, b, 10);
  for (int32_t f = 1; f <= 5; ++f) EXPECT_EQ(FrameScore(f, R(1)), 30) << f;
  EXPECT_EQ(BowlingTotal(R(1)), 150);
  EXPECT_EQ(BowlingMarks(R(1), 5).m[2], 10);

  int32_t flags[10];
  // After a strike in frames 1..4 there is no second ball; in frame 5
  // every ball gets all ten pins.
  for (int32_t f = 1; f <= 4; ++f) EXPECT_EQ(PinsForNextBall(f, flags, R(1), 2), 0) << f;
  EXPECT_EQ(PinsForNextBall(5, flags, R(1), 2), 10);
  EXPECT_EQ(PinsForNextBall(5, flags, R(1), 3), 10);
  EXPECT_EQ(PinsForNextBall(5, flags, R(1), 4), 0);
  EXPECT_EQ(PinsForNextBall(6, flags, R(1), 1), 0);

  // A spare in frame 4 takes the first ball of frame 5.
  R(1).Reset();
  Pins(4, 1, 7);
  EXPECT_EQ(PinsForNextBall(4, flags, R(1), 2), 3);
  EXPECT_EQ(flags[6], 0);
  EXPECT_EQ(flags[7], 1);
  R(1).rounds[3].pinsDown[1][7] = R(1).rounds[3].pinsDown[1][8] = R(1).rounds[3].pinsDown[1][9] = 1;
  Pins(5, 1, 6);
  EXPECT_EQ(BowlingMarks(R(1), 4).m[1], 11);
  EXPECT_EQ(FrameScore(4, R(1)), 16);
  // An open fifth frame has no third ball; a thrown miss shows 12.
  Pins(5, 2, 0);
  EXPECT_EQ(BowlingMarks(R(1), 5).m[1], 12);
  EXPECT_EQ(PinsForNextBall(5, flags, R(1), 3), 0);
  EXPECT_EQ(BowlingMarks(R(1), 5).m[2], 0);
  EXPECT_EQ(BowlingTotal(R(1)), 16 + 6);
}

TEST_F(StuntRulesTest, PinsFallAndTheBallEndsWithItsMark) {
  StuntRules& rules = Stunt(STUNT_BOWLING);
  Event(2001, 0);
  Event(2010, 0);
  float upright[10];
  std::fill(upright, upright + 10, 1.0f);
  upright[0] = upright[3] = 0.5f;
  rules.JudgePins(upright);
  EXPECT_EQ(PinsDown(1, 1, R(1)), 2);
  EXPECT_EQ(rules.GoalCameraPending, 1);
  // The attempt ends: two pins, the mark in the text; another ball follows
  // for the eight pins left.
  P(1).hud.centre.clear();
  R(1).EndAttempt(5000);
  EXPECT_EQ(LastText(), u"|2 NO_TEXT");
  EXPECT_TRUE(rules.HasAnotherAttempt());
  float heights[10] = {};
  int32_t standing[10];
  EXPECT_EQ(PinsStanding(R(1), heights, standing), 8);

  // The second ball takes the rest: a spare, the frame's last ball.
  queue.Process(0);
  rules.EndTurn();
  queue.Process(0);
  EXPECT_EQ(rules.Turn, 2);
  EXPECT_EQ(R(1).Current().RoundFinished, 0);
  // The pins down are put back upright out of play; the other eight fall.
  std::fill(upright, upright + 10, 0.0f);
  upright[0] = upright[3] = 1.0f;
  rules.JudgePins(upright);
  EXPECT_EQ(BowlingMarks(R(1), 1).m[1], 11);
  EXPECT_EQ(R(1).Current().ballThrown[1], 1);
  EXPECT_FALSE(rules.HasAnotherAttempt());
}

TEST_F(StuntRulesTest, FieldGoalRanksTheLowestTimeFirstAndNeverShares) {
  StuntRules& rules = Stunt(STUNT_FIELDGOAL, 3);
  R(1).rounds[0].IntScore = 5230;
  R(2).rounds[1].IntScore = 5230;
  R(3).rounds[0].IntScore = 4100;
  R(3).rounds[1].IntScore = 6000;
  // Record 4 never scored.
  rules.RankRecords();
  EXPECT_EQ(R(3).position, 1);
  EXPECT_EQ(R(1).position, 2);
  EXPECT_EQ(R(2).position, 3);
  EXPECT_EQ(R(4).position, 4);
  EXPECT_EQ(TotalIntScore(R(3)), 4100);
  EXPECT_FLOAT_EQ(TotalFloatScore(R(3)), 0.0f);
  // In the other kinds equal scores share.
  race.stuntType = STUNT_CURLING;
  rules.RankRecords();
  EXPECT_EQ(R(3).position, 1);
  EXPECT_EQ(R(1).position, 2);
  EXPECT_EQ(R(2).position, 2);
}

TEST_F(StuntRulesTest, APeersScoreThatIsNoNumberRanksLast) {
  // A peer's replicated distance may be NaN: it is below every score, so
  // the order stays strict and no one shares its position.
  Stunt(STUNT_SKIJUMP, 3);
  R(3).rounds[0].FloatScore = 30.0f;
  R(4).rounds[0].FloatScore = 20.0f;
  // Wherever the record without a number stands in slot order.
  for (const int32_t broken : {1, 2}) {
    const int32_t other = 3 - broken;
    R(broken).rounds[0].FloatScore = std::nanf("");
    R(other).rounds[0].FloatScore = 10.0f;
    currentRules->RankRecords();
    EXPECT_EQ(R(3).position, 1);
    EXPECT_EQ(R(4).position, 2);
    EXPECT_EQ(R(other).position, 3);
    EXPECT_EQ(R(broken).position, 4);
    EXPECT_FALSE(R(broken).IsAhead(R(other)));
    EXPECT_TRUE(R(other).IsAhead(R(broken)));
  }
}

TEST_F(StuntRulesTest, StoneSkippingSkimsSkipsAndSinking) {
  LoadDbSource(
      "Settings = { Stunt = { StoneSkippingBonus = int{50, 25, 10, 0}, StoneSkippingTime = int{100, 200, 400} } }\n"
      "Data = { Camera = { GoalCameraDelay = { soccer = int(100) } } }\n");
  StuntRules& rules = Stunt(STUNT_STONESKIPPING);
  FreePropertyDb();
  EXPECT_EQ(rules.Settings().RoundEndDelay, 4000);  // not in the table: the default
  EXPECT_EQ(rules.CameraDelays().soccer, 100);
  Event(2001, 0);
  struct Skim {
    int32_t ms;
    std::u16string text;
    int32_t bonusSum;
  };
  for (const Skim& skim : {Skim{100, u"+50 NO_TEXT|NO_TEXT", 50}, Skim{101, u"+25 NO_TEXT|NO_TEXT", 75},
                           Skim{400, u"+10 NO_TEXT|NO_TEXT", 85}, Skim{401, u"|NO_TEXT", 85}}) {
    seen.clear();
    Event(6006, 1, 0, MessageData::Int(skim.ms));
    EXPECT_EQ(LastText(), skim.text) << skim.ms;
    EXPECT_EQ(R(1).Current().skipBonus, skim.bonusSum) << skim.ms;
    EXPECT_EQ(Count(4014), skim.ms <= 400 ? 1 : 0) << skim.ms;
  }
  // Sinking without a skip says so; after two skips the crowd is quiet.
  seen.clear();
  Event(6008, 1);
  EXPECT_EQ(Count(4019), 1);
  Event(6007, 1);
  Event(6007, 1);
  EXPECT_EQ(R(1).Current().skipCount, 2);
  seen.clear();
  Event(6008, 1);
  EXPECT_EQ(Count(4019), 0);
}

TEST_F(StuntRulesTest, OneHumanAndSevenSimulatedPlayTheEventThroughTheMessages) {
  StuntRules& rules = Stunt(STUNT_HIGHJUMP, 7);
  ASSERT_EQ(rules.RecordCount(), 8);
  EXPECT_EQ(rules.SimulatedCount, 7);
  Event(2001, 0);
  for (int32_t round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(rules.Round, round);
    EXPECT_EQ(rules.GetNextPlayer(), 1);
    Event(2010, 0);
    EXPECT_EQ(rules.started, 1);
    seen.clear();
    if (round == 1) {
      // No time shows for 15 s, then it runs down to the time-out at 30 s,
      // which voids the attempt.
      rules.Update(15000);
      EXPECT_EQ(rules.TimeLeft(), -1);
      rules.Update(15010);
      EXPECT_EQ(rules.TimeLeft(), 14990);
      rules.Update(29990);
      queue.Process(0);
      EXPECT_EQ(Count(6031), 0);
      rules.Update(30000);
      EXPECT_EQ(rules.TimeLeft(), 0);
      EXPECT_TRUE(P(1).held);
      queue.Process(0);
      EXPECT_EQ(Count(6031), 1);
      EXPECT_EQ(Last(6031)->data.AsInt(), 30000);
      EXPECT_EQ(R(1).Current().RoundVoid, 1);
      EXPECT_EQ(Count(4015), 1);
      EXPECT_EQ(Count(4014) + Count(4016) + Count(4019), 0);
      EXPECT_EQ(Count(4004), 1);
    } else {
      P(1).driverOut = true;
      rules.Update(3000);
      R(1).Current().FloatScore = round == 2 ? 8.456f : 4.0f;
      R(1).EndAttempt(30000);
      queue.Process(0);
      EXPECT_EQ(Count(round == 2 ? 4014 : 4016), 1);
      EXPECT_EQ(Count(4004), round < 3 ? 1 : 0);
    }
    EXPECT_TRUE(rules.IsAttemptOver());
    // The skip prompt: from 1.5 s after the end until 1 s before the
    // display ends.
    for (const auto& [t, shown] : {std::pair{31490, 0}, std::pair{31500, 1}, std::pair{32990, 1}, std::pair{33000, 0}}) {
      rules.Update(t);
      EXPECT_EQ(rules.IsSkipPromptShown(), shown != 0) << t;
    }
    rules.Update(34000);
    queue.Process(0);
    EXPECT_EQ(rules.started, 0);
    for (int32_t n = 2; n <= 8; ++n) EXPECT_EQ(R(n).rounds[round - 1].RoundFinished, 1) << n;
    if (round < 3) {
      EXPECT_EQ(Count(3010), 1);
      EXPECT_EQ(Count(2028), 1);
      rules.EndTurn();
      queue.Process(0);
      EXPECT_EQ(Count(2021), 1);
      EXPECT_EQ(Count(2023), 0);
      EXPECT_EQ(Count(2007), 1);
      EXPECT_EQ(Count(2009), 1);
    }
  }
  // After the last round the event is over.
  EXPECT_EQ(Count(2013), 1);
  EXPECT_EQ(Count(3010), 0);
  for (int32_t n = 1; n <= 8; ++n) EXPECT_TRUE(R(n).IsFinished()) << n;
  EXPECT_FLOAT_EQ(race.postRace.StuntFinalScore[0], 8.46f);
  EXPECT_FLOAT_EQ(race.postRace.StuntFinalScore[1], 0.0f);
  EXPECT_EQ(race.postRace.PlayerPosition[0], 1);
}

TEST_F(StuntRulesTest, AWreckEndsTheAttemptAtTheRulesTime) {
  StuntRules& rules = Stunt(STUNT_SKIJUMP);
  Event(2001, 0);
  Event(2010, 0);
  P(1).driverOut = true;
  rules.Update(7000);
  Event(6028, 1);  // its player word is no time
  EXPECT_EQ(R(1).Current().RoundVoid, 1);
  EXPECT_EQ(rules.RoundEndTime, 11000);
  EXPECT_EQ(rules.SkipAllowedFrom, 8500);
  // Once finished, a second notice changes nothing.
  rules.Update(9000);
  Event(6028, 1);
  EXPECT_EQ(rules.RoundEndTime, 11000);
}

TEST_F(StuntRulesTest, TwoPlayersTakeTurnsAndTheNextIsAnnounced) {
  AddParticipants({PLAYERTYPE_LOCAL});
  StuntRules& rules = Stunt(STUNT_CURLING);
  rules.Begin(2, 0);
  rules.Reset();
  Event(2001, 0);
  EXPECT_EQ(rules.GetNextPlayer(), 2);
  R(1).EndAttempt(1000);
  rules.EndTurn();
  seen.clear();
  queue.Process(0);
  ASSERT_NE(Last(2023), nullptr);
  EXPECT_EQ(Last(2023)->argument, 2);
  EXPECT_EQ(Count(2021), 0);
  EXPECT_EQ(rules.CurrentPlayer, 2);
  EXPECT_EQ(rules.GetNextPlayer(), 1);
}

TEST_F(StuntRulesTest, TheSameSeedDrawsTheSameTargets) {
  const auto targets = [&](uint32_t seed) {
    Stunt(STUNT_DARTS, 0, seed);
    std::vector<int32_t> drawn(std::begin(static_cast<StuntRules*>(currentRules)->dartsTargets),
                               std::end(static_cast<StuntRules*>(currentRules)->dartsTargets));
    DeleteRules();
    session.participants.clear();
    return drawn;
  };
  EXPECT_EQ(targets(77), targets(77));
  EXPECT_NE(targets(77), targets(78));

  StuntRules& rules = Stunt(STUNT_TOLLWICK, 0, 1000);
  rules.Round = 2;
  rules.CurrentPlayer = 1;
  // v = -(2 + 3) + 1000 = 995: the card layout's seed is base + 0.
  EXPECT_EQ(rules.SeedRound(), 1000u);
  rules.CurrentPlayer = 2;  // 8 + 1000 = 1008: + 3
  EXPECT_EQ(rules.SeedRound(), 1003u);
  race.stuntType = STUNT_SOCCER;  // 1008 AND 3 = 0
  EXPECT_EQ(rules.SeedRound(), 1000u);
  race.stuntType = STUNT_CURLING;
  EXPECT_EQ(rules.SeedRound(), 1002u);
}

TEST_F(StuntRulesTest, FieldGoalHighScoresKeepTheSmallestPositiveTime) {
  StuntRules& rules = Stunt(STUNT_FIELDGOAL);
  highScores.place = 0;
  for (const int32_t time : {5000, 0, 6000, 4000}) {
    R(1).rounds[0].IntScore = time;
    rules.RecordHighScores();
  }
  EXPECT_EQ(P(1).bestStunt.score, 4000.0f);
  EXPECT_EQ(Count(6021), 0);
  queue.Process(0);
  EXPECT_EQ(Count(6021), 4);

  race.stuntType = STUNT_CURLING;
  P(1).bestStunt = {};
  for (const int32_t points : {50, 80, 60}) {
    R(1).rounds[0].IntScore = points;
    rules.RecordHighScores();
  }
  EXPECT_EQ(P(1).bestStunt.score, 80.0f);
  // Nothing changes when the table refuses the score.
  highScores.place = -1;
  R(1).rounds[0].IntScore = 90;
  rules.RecordHighScores();
  EXPECT_EQ(P(1).bestStunt.score, 80.0f);
}

TEST_F(StuntRulesTest, TheDemoDatabaseTunesTheStuntsAndIsCopied) {
  std::ifstream in(VELVANE_DEMO_SOURCE_DIR "database/Velvane2.lua");
  std::stringstream text;
  text << in.rdbuf();
  LoadDbSource(text.str().c_str());
  StuntRules& rules = Stunt(STUNT_SOCCER);
  EXPECT_EQ(rules.Settings().RoundEndDelay, 4000);
  EXPECT_EQ(rules.Settings().SoccerPoints[4], 50);
  EXPECT_EQ(rules.Settings().StoneSkippingTime[2], 400);
  EXPECT_GT(rules.Settings().GoalieReactDistance, 0.0f);
  EXPECT_EQ(rules.CameraDelays().basketBall, 5);
  EXPECT_EQ(rules.CameraDelays().soccer, 500);
  // A later change of the table does not reach the rules' copy.
  GetPropertyDb()->Table("Settings.Stunt")->SetInt("RoundEndDelay", 1);
  EXPECT_EQ(rules.Settings().RoundEndDelay, 4000);
  DeleteRules();
  FreePropertyDb();
}

}  // namespace
}  // namespace vv::test
