// The simulated stunt opponents: the draw tables with fixed seeds, the
// plausibility rules (cards, basket groups, pins, the bull), the bounded
// redraws, and how a draw becomes a round result.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "PropertyDbTestUtil.h"
#include "RulesFakes.h"
#include "StuntFixture.h"
#include "core/PropertyDb.h"
#include "game/rules/StuntAiScores.h"
#include "game/rules/StuntRules.h"
#include "TestPaths.h"

namespace vv::test {
namespace {

using Block = StuntAiScores::KindBlock;

// Every profile the same: mean, spread and failure chance.
Block MakeBlock(float minSuccess, float maxSuccess, float minFailure, float maxFailure, bool roundOff, float mean,
                float deviation, float failProb) {
  Block block{maxSuccess, minSuccess, maxFailure, minFailure, roundOff ? 1 : 0, {}};
  for (auto& profile : block.profiles) profile = {mean, deviation, failProb};
  return block;
}

class StuntAiScoresTest : public StuntFixture {
 protected:
  // One local human and seven simulated opponents in round 1 of `kind`.
  StuntRules& Event(int32_t kind) {
    StuntRules& rules = Stunt(kind, 7, 99);
    rules.Round = 1;
    return rules;
  }
};

TEST(StuntAiScores, AFailureChanceOfOneGivesFailureScoresOnly) {
  for (int32_t kind = 1; kind <= 14; ++kind) {
    if (kind == STUNT_TOLLWICK || kind == STUNT_DARTS) continue;  // cards and the bull below
    SCOPED_TRACE(kind);
    MersenneTwister random;
    random.Seed(uint32_t(kind));
    StuntAiScores scores(random);
    scores.blocks[kind - 1] = MakeBlock(50, 100, 2, 9, kind % 2 == 0, 75, 10, 1.0f);
    for (int32_t draw = 0; draw < 40; ++draw) {
      const float v = scores.Draw(kind, draw % 7, 10);
      EXPECT_GE(v, 2.0f);
      EXPECT_LE(v, 9.0f);
      if (kind % 2 == 0) {
        EXPECT_EQ(v, std::floor(v));
      }
    }
    EXPECT_EQ(scores.drawCount[0], 6);
  }
}

TEST(StuntAiScores, ASuccessIsDrawnAroundTheProfilesMeanWithinTheRange) {
  MersenneTwister random;
  random.Seed(5);
  StuntAiScores scores(random);
  scores.blocks[STUNT_SKIJUMP - 1] = MakeBlock(100, 290, 0, 80, false, 240, 20, 0.0f);
  scores.blocks[STUNT_SKIJUMP - 1].profiles[6] = {150, 35, 0.0f};
  double best = 0, worst = 0;
  for (int i = 0; i < 200; ++i) {
    const float a = scores.Draw(STUNT_SKIJUMP, 0, 0), b = scores.Draw(STUNT_SKIJUMP, 6, 0);
    for (float v : {a, b}) {
      EXPECT_GE(v, 100.0f);
      EXPECT_LE(v, 290.0f);
    }
    best += a;
    worst += b;
  }
  EXPECT_NEAR(best / 200, 240, 6);
  EXPECT_NEAR(worst / 200, 150, 8);
  // Out of range: no draw.
  EXPECT_EQ(scores.Draw(0, 0, 0), 0.0f);
  EXPECT_EQ(scores.Draw(15, 0, 0), 0.0f);
  EXPECT_EQ(scores.Draw(STUNT_SKIJUMP, 8, 0), 0.0f);
  EXPECT_EQ(scores.Draw(STUNT_SKIJUMP, -1, 0), 0.0f);
}

TEST(StuntAiScores, ASimulatedHandNeverHoldsACardTwiceAndFavoursItsSuit) {
  struct Case {
    const char* what;
    Block block;
  };
  const Case cases[] = {
      {"successes", MakeBlock(2, 14, 2, 8, true, 9, 3, 0.0f)},
      {"half failures", MakeBlock(2, 14, 2, 8, true, 9, 3, 0.5f)},
      // One value only: the same card would be drawn for ever.
      {"one value", MakeBlock(7, 7, 7, 7, true, 7, 0, 0.0f)},
      {"one value failing", MakeBlock(7, 7, 7, 7, true, 7, 0, 1.0f)},
  };
  for (const Case& c : cases) {
    for (uint32_t seed = 1; seed <= 30; ++seed) {
      SCOPED_TRACE(testing::Message() << c.what << " seed " << seed);
      MersenneTwister random;
      random.Seed(seed);
      StuntAiScores scores(random);
      scores.blocks[STUNT_TOLLWICK - 1] = c.block;
      std::set<int32_t> hand;
      int32_t suitCount[4] = {};
      for (int32_t draw = 0; draw < 5; ++draw) {
        const int32_t e = int32_t(scores.Draw(STUNT_TOLLWICK, 3, 0));
        const int32_t value = e & 255, suit = e >> 8;
        EXPECT_GE(value, 2);
        EXPECT_LE(value, 14);
        ASSERT_GE(suit, 0);
        ASSERT_LE(suit, 3);
        EXPECT_TRUE(hand.insert(e).second) << "card " << e << " twice";
        // A success takes the suit held most (the first of equals).
        if (c.block.profiles[3].FailProb == 0.0f && draw > 0 && c.block.MaxScoreSuccess > 7) {
          EXPECT_EQ(suitCount[suit], *std::max_element(suitCount, suitCount + 4));
        }
        ++suitCount[suit];
      }
      if (c.block.profiles[3].FailProb == 0.0f && c.block.MaxScoreSuccess > 7) {
        EXPECT_EQ(*std::max_element(suitCount, suitCount + 4), 5) << "a flush of the first suit";
      }
    }
  }
}

TEST(StuntAiScores, EighteenBasketDrawsUseEachGroupItsCountAndThenFail) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    MersenneTwister random;
    random.Seed(seed);
    StuntAiScores scores(random);
    scores.blocks[STUNT_BASKETBALL - 1] = MakeBlock(0, 10, -3, -1, true, 5, 3, 0.0f);
    int32_t used[10] = {};
    for (int32_t draw = 0; draw < 18; ++draw) {
      const int32_t n = int32_t(scores.Draw(STUNT_BASKETBALL, 1, 0));
      ASSERT_GE(n, 0);
      ++used[std::min(n, 9)];
    }
    const int32_t counts[10] = {1, 2, 3, 2, 2, 2, 1, 2, 2, 1};
    for (int g = 0; g < 10; ++g) {
      EXPECT_EQ(used[g], counts[g]) << "group " << g;
      EXPECT_EQ(scores.basketGroups[1][g], 0);
    }
    // Every group used up: the next success cannot be placed and the
    // attempt fails instead of drawing for ever.
    const float v = scores.Draw(STUNT_BASKETBALL, 1, 0);
    EXPECT_GE(v, -3.0f);
    EXPECT_LE(v, -1.0f);
    // Another slot has its own groups; Reset gives them all back.
    EXPECT_GE(scores.Draw(STUNT_BASKETBALL, 2, 0), 0.0f);
    scores.Reset();
    EXPECT_EQ(scores.basketGroups[1][2], 3);
    EXPECT_EQ(scores.drawCount[1], 0);
  }
}

TEST_F(StuntAiScoresTest, TheSixthDartScoresTheBullOrNothing) {
  StuntRules& rules = Event(STUNT_DARTS);
  StuntAiScores& scores = rules.AiScores();
  // Results across the board, failures below 0.
  scores.blocks[STUNT_DARTS - 1] = MakeBlock(-5, 25, -4, 0, true, 12, 9, 0.3f);
  const int32_t targets[5] = {7, 12, 3, 20, 1};
  std::copy(targets, targets + 5, rules.dartsTargets);
  std::set<int32_t> sixth;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    rules.Reset();  // draws the targets from the event's own seed
    random.Seed(seed);
    std::copy(targets, targets + 5, rules.dartsTargets);
    for (int32_t round = 1; round <= 6; ++round) {
      rules.Round = round;
      for (int32_t n = 2; n <= 8; ++n) {
        scores.DrawRoundResult(R(n), n);
        const StuntRound& r = R(n).rounds[round - 1];
        EXPECT_EQ(r.RoundFinished, 1);
        EXPECT_GE(r.IntScore, 0) << "a miss never costs points";
        if (round == 6) sixth.insert(r.IntScore);
      }
    }
  }
  EXPECT_EQ(sixth, (std::set<int32_t>{0, 25, 50}));

  // Rounds 1..5: the round's number or 21 scores the hit's points, any
  // other number times the round's ring.
  scores.blocks[STUNT_DARTS - 1] = MakeBlock(12, 12, 0, 0, true, 12, 0, 0.0f);
  rules.Reset();
  std::copy(targets, targets + 5, rules.dartsTargets);
  const int32_t expected[5] = {12, 50, 12, 36, 12};
  for (int32_t round = 1; round <= 5; ++round) {
    rules.Round = round;
    scores.DrawRoundResult(R(2), 2);
    EXPECT_EQ(R(2).rounds[round - 1].IntScore, expected[round - 1]) << round;
  }
}

TEST_F(StuntAiScoresTest, ASimulatedBowlerNeverKnocksMorePinsThanStand) {
  StuntRules& rules = Event(STUNT_BOWLING);
  StuntAiScores& scores = rules.AiScores();
  // A wide spread and some failures: any count may come up.
  scores.blocks[STUNT_BOWLING - 1] = MakeBlock(0, 10, 0, 4, true, 7, 4, 0.2f);
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    random.Seed(seed);
    rules.Reset();
    for (int32_t frame = 1; frame <= 5; ++frame) {
      rules.Round = frame;
      for (int32_t n = 2; n <= 8; ++n) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " frame " << frame << " player " << n);
        scores.DrawRoundResult(R(n), n);
        const int32_t b1 = PinsDown(frame, 1, R(n)), b2 = PinsDown(frame, 2, R(n)), b3 = PinsDown(frame, 3, R(n));
        EXPECT_EQ(R(n).rounds[frame - 1].ballThrown[0], 1);
        if (b1 < 10) {
          EXPECT_LE(b1 + b2, 10);
        }
        if (frame < 5) {
          EXPECT_EQ(R(n).rounds[frame - 1].ballThrown[1], b1 < 10 ? 1 : 0) << "no second ball after a strike";
          EXPECT_EQ(b3, 0);
        }
        for (int32_t b = 0; b < 3; ++b) EXPECT_EQ(rules.lastSimulated[n - 1][b], float(PinsDown(frame, b + 1, R(n))));
      }
    }
    for (int32_t n = 2; n <= 8; ++n) EXPECT_LE(BowlingTotal(R(n)), 150);
  }

  // Every ball a strike: frames 1..4 one ball each, frame 5 three.
  scores.blocks[STUNT_BOWLING - 1] = MakeBlock(0, 10, 0, 0, true, 10, 0, 0.0f);
  rules.Reset();
  for (int32_t frame = 1; frame <= 5; ++frame) {
    rules.Round = frame;
    scores.DrawRoundResult(R(2), 2);
  }
  EXPECT_EQ(BowlingTotal(R(2)), 150);
  EXPECT_EQ(R(2).rounds[3].ballThrown[1], 0);
  EXPECT_EQ(R(2).rounds[4].ballThrown[2], 1);

  // Fewer pins standing shrink the mean: a strong bowler facing 3 pins
  // with no spread knocks l x mean + 0.5 - l = 0.3 x 10 + 0.2 = 3.2 -> 3.
  EXPECT_EQ(scores.Draw(STUNT_BOWLING, 0, 3), 3.0f);
}

TEST_F(StuntAiScoresTest, EveryKindsDrawBecomesTheRightRoundField) {
  struct Case {
    int32_t kind;
    float value;  // every draw of the table
    int32_t intScore;
    float floatScore;
  };
  const Case cases[] = {
      {STUNT_CURLING, 42.4f, 42, 0.0f},       {STUNT_BULLSEYE, 57.6f, 58, 0.0f},  // Bullseye scores as Curling
      {STUNT_HIGHJUMP, 61.237f, 0, 61.24f},   {STUNT_STONESKIPPING, 88.0f, 88, 0.0f},
      {STUNT_RINGOFFIRE, 310.0f, 310, 0.0f},  {STUNT_BREAKDOWN, 4.0f, 4, 0.0f},
      {STUNT_SKIJUMP, 201.556f, 0, 201.56f},  {STUNT_FIELDGOAL, 412.0f, 4120, 0.0f},
      {STUNT_BASKETBALL, 6.0f, 6, 0.0f},      {STUNT_BASEBALL, 151.0f, 151, 0.0f},
      {STUNT_SOCCER, 75.0f, 75, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    StuntRules& rules = Event(c.kind);
    rules.AiScores().blocks[c.kind - 1] = MakeBlock(c.value, c.value, 0, 0, false, c.value, 0, 0.0f);
    rules.AiScores().DrawRoundResult(R(4), 4);
    const StuntRound& round = R(4).rounds[0];
    EXPECT_EQ(round.IntScore, c.intScore);
    EXPECT_FLOAT_EQ(round.FloatScore, c.floatScore);
    EXPECT_EQ(round.RoundFinished, 1);
    EXPECT_EQ(rules.AiScores().drawCount[2], 1);
    DeleteRules();
    session.participants.clear();
  }

  // The card joins the hand (so the hand scores) and is the last result.
  StuntRules& rules = Event(STUNT_TOLLWICK);
  rules.AiScores().blocks[STUNT_TOLLWICK - 1] = MakeBlock(11, 11, 2, 2, true, 11, 0, 0.0f);
  rules.AiScores().DrawRoundResult(R(3), 3);
  const StuntRound& card = R(3).rounds[0];
  EXPECT_EQ(card.cardValue, 11);
  EXPECT_GE(card.cardSuit, 1);
  EXPECT_LE(card.cardSuit, 4);
  EXPECT_EQ(rules.lastSimulated[2][0], float(card.cardSuit - 1));
  EXPECT_EQ(rules.lastSimulated[2][1], 11.0f);
}

// The tables may hold any range: a draw the kind multiplies (a field goal's
// tenths, a triple ring's dart) stays inside what the points can hold.
TEST_F(StuntAiScoresTest, ResultsOfAnyTableStayInsideThePointsRange) {
  struct Case {
    int32_t kind, round;
  } cases[] = {{STUNT_FIELDGOAL, 1}, {STUNT_DARTS, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    StuntRules& rules = Event(c.kind);
    rules.Round = c.round;
    rules.AiScores().blocks[c.kind - 1] = MakeBlock(1e9f, 1e9f, 0, 0, false, 1e9f, 0, 0.0f);
    rules.AiScores().DrawRoundResult(R(2), 2);
    EXPECT_EQ(R(2).rounds[c.round - 1].IntScore, 2147483520);
    DeleteRules();
    session.participants.clear();
  }
}

TEST_F(StuntAiScoresTest, TheDemoTablesAreCopiedAndEveryKindDraws) {
  std::ifstream in(VELVANE_DEMO_SOURCE_DIR "database/Velvane2.lua");
  std::stringstream text;
  text << in.rdbuf();
  LoadDbSource(text.str().c_str());
  StuntRules& rules = Event(STUNT_HIGHJUMP);
  const StuntAiScores& scores = rules.AiScores();
  for (int32_t k = 0; k < 14; ++k) {
    SCOPED_TRACE(k);
    const Block& b = scores.blocks[k];
    EXPECT_LE(b.MinScoreSuccess, b.MaxScoreSuccess);
    EXPECT_LE(b.MinScoreFailure, b.MaxScoreFailure);
    for (const auto& p : b.profiles) {
      EXPECT_GT(p.StDev, 0.0f);
      EXPECT_GT(p.FailProb, 0.0f);
      EXPECT_LT(p.FailProb, 1.0f);
    }
  }
  EXPECT_EQ(scores.blocks[STUNT_CURLING - 1].RoundOff, 1);
  EXPECT_EQ(scores.blocks[STUNT_HIGHJUMP - 1].RoundOff, 0);
  EXPECT_FLOAT_EQ(scores.blocks[STUNT_CURLING - 1].profiles[0].Mean, 72.0f);
  // A later change of the table does not reach the rules' copy.
  GetPropertyDb()->Table("Data.Stunt.Stunt[0]")->SetFloat("Player1_Mean", 1.0f);
  EXPECT_FLOAT_EQ(scores.blocks[STUNT_CURLING - 1].profiles[0].Mean, 72.0f);
  DeleteRules();
  FreePropertyDb();
}

}  // namespace
}  // namespace vv::test

namespace vv::test {
namespace {

// A High jump event on the demo tables: the player and seven simulated
// opponents through every round by the race's messages, the player's
// heights given, the opponents' drawn at each round's end. Returns every
// record's final score after checking the rounds as they come.
class StuntEventTest : public StuntFixture {
 protected:
  std::vector<float> PlayHighJump(uint32_t seed) {
    StuntRules& rules = Stunt(STUNT_HIGHJUMP, 7, seed);
    RulesTest::Event(2001, 0);
    const float heights[3] = {4.85f, 0.0f, 7.25f};
    for (int32_t round = 1; round <= 3; ++round) {
      SCOPED_TRACE(round);
      EXPECT_EQ(rules.Round, round);
      RulesTest::Event(2010, 0);
      rules.SeedRound();  // as every attempt's preparation does
      P(1).driverOut = true;
      rules.Update(2000);
      R(1).Current().FloatScore = heights[round - 1];
      R(1).EndAttempt(9000);
      rules.Update(9000 + rules.Settings().RoundEndDelay);
      queue.Process(0);
      // The opponents' results of this round are there, and only this one's.
      int32_t scored = 0;
      for (int32_t n = 2; n <= 8; ++n) {
        const StuntRound& r = R(n).rounds[round - 1];
        EXPECT_EQ(r.RoundFinished, 1) << n;
        EXPECT_GE(r.FloatScore, 0.0f) << n;
        EXPECT_LE(r.FloatScore, 9.5f) << n;
        scored += r.FloatScore > 1.5f;
        if (round < 3) {
          EXPECT_EQ(R(n).rounds[round].RoundFinished, 0) << n;
        }
      }
      EXPECT_GE(scored, 3) << "most opponents clear some height";
      if (round < 3) {
        rules.EndTurn();
        queue.Process(0);
      }
    }
    EXPECT_EQ(Count(2013), 1);
    std::vector<float> finals;
    std::vector<int32_t> positions;
    for (int32_t n = 1; n <= 8; ++n) {
      EXPECT_TRUE(R(n).IsFinished()) << n;
      EXPECT_FLOAT_EQ(race.postRace.StuntFinalScore[n - 1], TotalFloatScore(R(n))) << n;
      finals.push_back(race.postRace.StuntFinalScore[n - 1]);
      positions.push_back(race.postRace.PlayerPosition[n - 1]);
    }
    EXPECT_FLOAT_EQ(finals[0], 7.25f);
    // Every place from 1 to 8 once, the best height first.
    std::vector<int32_t> sorted = positions;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    for (int32_t a = 0; a < 8; ++a)
      for (int32_t b = 0; b < 8; ++b)
        if (finals[size_t(a)] > finals[size_t(b)]) {
          EXPECT_LT(positions[size_t(a)], positions[size_t(b)]);
        }
    DeleteRules();
    session.participants.clear();
    seen.clear();
    return finals;
  }
};

TEST_F(StuntEventTest, AHighJumpEventOnTheDemoTablesPlaysTheSameForTheSameSeed) {
  std::ifstream in(VELVANE_DEMO_SOURCE_DIR "database/Velvane2.lua");
  std::stringstream text;
  text << in.rdbuf();
  LoadDbSource(text.str().c_str());
  const std::vector<float> first = PlayHighJump(2024);
  EXPECT_EQ(PlayHighJump(2024), first);
  EXPECT_NE(PlayHighJump(2025), first);
  FreePropertyDb();
}

}  // namespace
}  // namespace vv::test
