// Hunter-prey rules: the number of hunters, tags inside and outside the
// waiting times, the replacements when a role runs out, the end after the
// game's minutes, the order and the HUD table; and the test rules' top
// speed.

#include <gtest/gtest.h>

#include "RulesFakes.h"
#include "game/rules/HunterPreyRules.h"
#include "game/rules/TestRules.h"

namespace vv::test {
namespace {

class HunterPreyTest : public RulesTest {
 protected:
  HunterPreyRules& Game(int32_t players, int32_t hunters, int32_t laps = 5) {
    HunterPreySettingsBlock() = {3000, 2000};
    std::vector<int32_t> types(size_t(players), PLAYERTYPE_AI);
    types[0] = PLAYERTYPE_LOCAL;
    for (int32_t type : types) AddParticipants({type});
    race.preRace.NumHunters = hunters;
    return Start<HunterPreyRules>(GR_HUNTER_PREY, laps);
  }
  HunterPreyPlayerRecord& R(int32_t number) {
    return static_cast<HunterPreyPlayerRecord&>(*currentRules->FindRecord(number));
  }
  std::vector<int> Hunters() {
    std::vector<int> roles;
    for (int32_t n = 1; n <= currentRules->RecordCount(); ++n) roles.push_back(R(n).hunter);
    return roles;
  }
  void Contact(int32_t player, int32_t t, int32_t other) { Event(6040, player, t, MessageData::Int(other)); }
};

TEST_F(HunterPreyTest, TheNumberOfHuntersIsAtLeastOneAndLeavesOnePrey) {
  struct Case {
    int32_t players, wanted;
    std::vector<int> hunters;
  };
  const Case cases[] = {{4, 0, {1, 0, 0, 0}}, {4, 8, {1, 1, 1, 0}}, {4, 2, {1, 1, 0, 0}}, {1, 3, {1}}};
  for (const Case& c : cases) {
    session.participants.clear();
    HunterPreyRules& game = Game(c.players, c.wanted);
    EXPECT_EQ(Hunters(), c.hunters) << c.players << " " << c.wanted;
    EXPECT_EQ(game.CountHunters(0) + game.CountPrey(0), c.players);
  }
  // The grid decides, not the slot.
  session.participants.clear();
  AddParticipants({PLAYERTYPE_LOCAL, PLAYERTYPE_AI, PLAYERTYPE_AI});
  P(1).startSlot = 3, P(3).startSlot = 1;
  race.preRace.NumHunters = 1;
  Start<HunterPreyRules>(GR_HUNTER_PREY);
  EXPECT_EQ(Hunters(), (std::vector<int>{0, 0, 1}));
}

TEST_F(HunterPreyTest, TagsCountOnlyOutsideTheWaitingTimes) {
  Game(4, 2);  // hunters 1 and 2
  Event(2010, 0);
  Contact(1, 1000, 3);  // hunter 1 still waits (3 s)
  EXPECT_EQ(Hunters(), (std::vector<int>{1, 1, 0, 0}));
  Contact(3, 5000, 1);  // from the prey's side: 1 tags 3
  EXPECT_EQ(Hunters(), (std::vector<int>{0, 1, 1, 0}));
  EXPECT_EQ(R(3).hunterCount, 1);
  EXPECT_EQ(R(1).hunterTime, 2000);  // active from 3 s to 5 s
  EXPECT_EQ(R(1).changeTime, 5000);
  EXPECT_EQ(R(3).changeTime, 5000);
  Contact(2, 6000, 1);  // 1 is a fresh prey (2 s): untouchable
  EXPECT_EQ(Hunters(), (std::vector<int>{0, 1, 1, 0}));
  Contact(3, 7500, 4);  // 3 is a fresh hunter (3 s): cannot tag
  EXPECT_EQ(Hunters(), (std::vector<int>{0, 1, 1, 0}));
  Contact(2, 7000, 1);
  EXPECT_EQ(Hunters(), (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(R(1).hunterCount, 1);
  EXPECT_EQ(R(2).hunterTime, 4000);
  // Two prey, or an unknown player, change nothing.
  Contact(2, 20000, 4);
  Contact(4, 20000, 9);
  EXPECT_EQ(Hunters(), (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(R(1).CurrentHunterTime(20000), 2000 + 10000);
  EXPECT_EQ(R(2).CurrentHunterTime(20000), 4000);
}

TEST_F(HunterPreyTest, AReplacementIsPickedOnlyWhenARoleHasNobodyAndNeverEndlessly) {
  HunterPreyRules& game = Game(3, 1);
  Event(2010, 0);
  Event(6030, 1, 4000);  // the hunter is out, yet still counts as one
  EXPECT_TRUE(R(1).IsOut());
  EXPECT_EQ(Hunters(), (std::vector<int>{1, 0, 0}));
  // No hunter left at all: a prey still in the game becomes one.
  R(1).hunter = 0;
  random.Seed(3);
  Event(6030, 2, 6000);
  EXPECT_EQ(Hunters(), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(R(3).hunterCount, 1);
  EXPECT_EQ(R(3).changeTime, 6000);
  // Nobody left to take a role: no choice, and no endless draw.
  R(3).out = 1;
  game.PickNewHunter(7000);
  game.PickNewPrey(7000);
  EXPECT_EQ(Hunters(), (std::vector<int>{0, 0, 1}));
}

TEST_F(HunterPreyTest, OnlineThePickDrawsFromTheSessionsGenerator) {
  GoOnline();
  HunterPreyRules& game = Game(4, 1);
  network.next = 4;  // 4 mod 3 prey: the second of 2, 3, 4
  game.PickNewHunter(100);
  EXPECT_EQ(Hunters(), (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(network.next, 5u);
}

TEST_F(HunterPreyTest, TheGameEndsAfterItsMinutes) {
  HunterPreyRules& game = Game(2, 1, 5);
  EXPECT_EQ(game.endTime, 300000);
  game.Update(1000);  // not started: nothing
  EXPECT_EQ(game.raceTime, 0);
  Event(2010, 0);
  game.Update(299990);
  EXPECT_EQ(game.TimeLeft(), 10);
  queue.Process(0);
  EXPECT_EQ(Count(2013), 0);
  Step(2, 299990);
  EXPECT_FALSE(R(2).IsFinished());
  Step(2, 300000);
  EXPECT_TRUE(R(2).IsFinished());
  EXPECT_EQ(R(2).FinishTime(), 300000);
  game.Update(300020);
  EXPECT_EQ(game.raceTime, 300000);
  queue.Process(0);
  EXPECT_EQ(Count(2013), 1);
  EXPECT_EQ(Last(6027)->argument, 2);
  // 2021 stops the clock of the game.
  Event(2010, 0);
  Event(2021, 0);
  EXPECT_EQ(game.running, 0);
  EXPECT_EQ(R(1).changeTime, 0);
}

TEST_F(HunterPreyTest, TheResultsRankTheHuntingUpToTheEndTime) {
  HunterPreyRules& game = Game(3, 1, 1);  // hunter 1, one minute
  Event(2010, 0);
  Contact(1, 5000, 2);   // 1 hunted 2 s
  Contact(2, 10000, 3);  // 2 hunted 2 s; 3 hunts from 13 s on
  game.Update(10020);
  EXPECT_EQ(R(3).position, 2);  // so far 3 hunted less than 2
  game.Update(60000);
  // By the end 3 hunted 47 s: 2 is second.
  EXPECT_EQ(race.postRace.PlayerPosition[0], 1);
  EXPECT_EQ(race.postRace.PlayerPosition[1], 2);
  EXPECT_EQ(race.postRace.PlayerPosition[2], 3);
}

TEST_F(HunterPreyTest, FewerHunterTurnsWinThenLessHunting) {
  HunterPreyRules& game = Game(3, 1);
  game.raceTime = 10000;
  R(1).hunterCount = 2;  // hunter since 0: 7 s of hunting so far
  R(2).hunterCount = 2, R(2).hunterTime = 3000;
  R(3).hunterCount = 3;
  EXPECT_TRUE(R(2).IsAhead(R(1)));
  EXPECT_TRUE(R(1).IsAhead(R(3)));
  R(2).out = 1, R(2).endTime = 5000;
  R(3).out = 1, R(3).endTime = 4000;
  EXPECT_TRUE(R(1).IsAhead(R(2)));
  EXPECT_TRUE(R(3).IsAhead(R(2)));  // out earlier
}

TEST_F(HunterPreyTest, TheHudTableShowsEveryPlayerWithItsRoleBlinkingWhileItWaits) {
  HunterPreyRules& game = Game(2, 1);
  P(1).hasHud = true;
  P(1).name = u"Ann";
  game.raceTime = 65430;  // hunter 1 active since 3 s: 62.43 s of hunting
  game.DrawHud(P(1));
  ASSERT_EQ(P(1).hud.lines.size(), 2u);
  EXPECT_EQ(P(1).hud.lines[0].text, u"1: Ann 0 01'02''43 HUNTER");
  EXPECT_EQ(P(1).hud.lines[0].colour, 3);
  EXPECT_EQ(P(1).hud.lines[0].x, 4.0f);
  EXPECT_EQ(P(1).hud.lines[0].y, 84.0f);
  EXPECT_EQ(P(1).hud.lines[1].text, u"2: P2 0 00'00''00 PREY");
  EXPECT_EQ(P(1).hud.lines[1].colour, 1);
  // While a role waits it shows in the second half of every 200 ms.
  R(2).hunter = 1, R(2).changeTime = 65000;
  EXPECT_EQ(game.HudLine(2, R(2)), u"2: P2 0 00'00''00 ");
  game.raceTime = 65510;
  EXPECT_EQ(game.HudLine(2, R(2)), u"2: P2 0 00'00''00 HUNTER");
  // No HUD, no table.
  game.DrawHud(P(2));
}

TEST_F(RulesTest, TestRulesKeepTheTopSpeedInKilometresOrMilesPerHour) {
  AddParticipants({PLAYERTYPE_LOCAL});
  for (const bool imperial : {false, true}) {
    RulesEnvironment env = Env();
    env.imperialUnits = imperial;
    race.rulesKind = GR_TEST;
    GameRules& rules = *CreateRules(0, env);
    rules.Begin(1, 0);
    rules.Reset();
    auto& record = static_cast<TestPlayerRecord&>(*rules.FindRecord(1));
    record.RecordSpeed(27.78f);
    EXPECT_EQ(record.topSpeed, imperial ? 62 : 100);
    record.RecordSpeed(10.0f);  // slowing down keeps the top speed
    EXPECT_EQ(record.topSpeed, imperial ? 62 : 100);
    EXPECT_FALSE(record.IsFinished());
    Event(2001, 0);  // a restart clears it
    EXPECT_EQ(record.topSpeed, 0);
  }
}

}  // namespace
}  // namespace vv::test
