// A whole demolition derby through the game flow: the player on an
// attacking input and seven computer drivers, built by the mode switch on
// the demo arena, run by the main loop's frames until the derby rules post
// the results, and torn down; the same race seed gives the same derby again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "ChaseInputController.h"
#include "FlowRaceFixture.h"
#include "TempDir.h"
#include "app/SettingsStore.h"
#include "core/RefCounted.h"
#include "game/LevelScriptTable.h"
#include "game/flow/RaceData.h"
#include "game/rules/DerbyRules.h"
#include "game/GameMessages.h"

namespace vv::test {
namespace {

// With this seed cars are wrecked by hits (two or more) and the quick
// simulation settles the rest: two derbies of two minutes keep the test
// short. Which seeds do so moves with any change to the car step's
// arithmetic.
constexpr uint32_t kSeed = 6;
constexpr int32_t kCars = 8;
constexpr int32_t kFrameMs = 20;
constexpr int32_t kSurvivalLevel = 5, kFragLevel = 8;

// A local player whose car attacks the nearest rival.
class ChasePlayer : public Player {
 public:
  explicit ChasePlayer(int32_t number) : Player(number) { input = &chase; }
  ChaseInputController chase;

 protected:
  void LoadCarAssets(Car& car, LoadingProgress*) override { BuildDemoBody(car); }
};

struct Derby : RaceOutcome {
  int32_t overs = 0, endMs = 0;
  int32_t contacts = 0;
  std::set<int32_t> wrecked;  // the players wrecked in the fight
  float closest = 1.0e9f;
  std::vector<int32_t> finished, out;  // per slot at the end
};

class AiFullDerbyTest : public FlowRaceTest {
 protected:
  void SetUp() override {
    FlowRaceTest::SetUp();
    // The game's own level list: the arena's derby levels.
    LevelTable::Release();
    LevelTable::Install<LevelScriptTable>();
    LevelTable::Acquire();
    // The game's rule settings from the database, as the game loads them
    // with the player's options (none saved yet).
    settings->LoadOptions((options / "options.cfg").c_str(), nullptr);
    game->SetLocalPlayerMaker([](int32_t n) { return std::make_unique<ChasePlayer>(n); });
  }

  TempDir options;
  Acquired<SettingsStore> settings;

  Derby RunDerby(uint32_t seed, int32_t level) {
    Derby d;
    game->SetRaceSeed(seed);
    BuildRace(kCars, 0, level);
    EXPECT_EQ(game->RacePlayers().size(), size_t(kCars));
    EXPECT_EQ(game->Race().rulesKind, GR_DERBY);
    EXPECT_EQ(game->Race().derbyType, DERBY_LMS);
    // The drivers drop a target beyond the arena's radius from the world's
    // origin: the arena lies centred there.
    EXPECT_LT(ai_->arenaCentre.Length(), 0.01f);
    EXPECT_FLOAT_EQ(ai_->arenaRadius, 50.0f);
    for (const auto& p : game->RacePlayers())
      if (auto* chaser = dynamic_cast<ChasePlayer*>(p.get())) {
        chaser->chase.car = chaser->car;
        for (const auto& q : game->RacePlayers())
          if (q != p) chaser->chase.rivals.push_back(q.get());
      }
    StartRace();
    messages.clear();
    const int32_t limit = 240000 / kFrameMs;
    size_t seen = 0;
    for (int frame = 0; frame < limit && !Seen(msg::kRaceOver); ++frame) {
      for (const auto& p : game->RacePlayers())
        if (auto* chaser = dynamic_cast<ChasePlayer*>(p.get())) chaser->chase.SetTime(game->Session()->raceTime);
      Frame(kFrameMs);
      d.hashes.push_back(HashCars());
      d.endMs = game->Session()->raceTime;
      for (; seen < messages.size(); ++seen) {
        const Message& m = messages[seen];
        if (m.id == msg::kWrecked) d.wrecked.insert(m.argument);
        d.contacts += m.id == msg::kContactBegins;
      }
      const auto& players = game->RacePlayers();
      for (size_t i = 0; i < players.size(); ++i)
        for (size_t j = i + 1; j < players.size(); ++j)
          d.closest = std::min(d.closest, (players[i]->car->Body().Position() - players[j]->car->Body().Position()).Length());
    }
    d.overs = int32_t(std::count_if(messages.begin(), messages.end(),
                                    [](const Message& m) { return m.id == msg::kRaceOver; }));
    if (currentRules)
      for (int32_t i = 0; i < currentRules->RecordCount(); ++i) {
        const PlayerRecord& r = currentRules->Record(i);
        d.finished.push_back(r.IsFinished());
        d.out.push_back(r.IsOut());
      }
    EndRace(d);
    return d;
  }
};

TEST_F(AiFullDerbyTest, EightCarsFightUntilOneSurvivesAndOneSeedRepeatsTheDerby) {
  const Derby derby = RunDerby(kSeed, kSurvivalLevel);
  EXPECT_EQ(derby.overs, 1);
  EXPECT_EQ(derby.post.Result, RESULT_FINISHED);
  // The cars met and wrecked each other: contacts keep them in play, hits
  // wreck them (the quick simulation settles the rest once the player is
  // out of the fight).
  EXPECT_GT(derby.contacts, 0);
  EXPECT_GE(derby.wrecked.size(), 2u);
  EXPECT_LT(derby.closest, 3.0f);
  ASSERT_EQ(derby.finished.size(), size_t(kCars));
  int32_t winner = -1, survivors = 0;
  for (int32_t i = 0; i < kCars; ++i)
    if (!derby.out[size_t(i)]) ++survivors, winner = i;
  ASSERT_EQ(survivors, 1);
  EXPECT_TRUE(derby.finished[size_t(winner)]);
  // The last car running wins; the others are placed by how long they
  // lasted.
  EXPECT_EQ(derby.post.PlayerPosition[winner], 1);
  for (int32_t i = 0; i < kCars; ++i)
    for (int32_t j = 0; j < kCars; ++j)
      if (i != winner && j != winner && derby.post.FinishTime[i] > derby.post.FinishTime[j]) {
        EXPECT_LT(derby.post.PlayerPosition[i], derby.post.PlayerPosition[j]) << i + 1 << " " << j + 1;
      }
  EXPECT_GE(derby.post.FinishTime[winner], *std::max_element(derby.post.FinishTime, derby.post.FinishTime + kCars));

  // The same seed again: the same frames and results.
  ExpectSameRace(RunDerby(kSeed, kSurvivalLevel), derby);
}

// With this seed the cars end up in a pile that stands pressed together
// and none is wrecked:
// resting contact keeps every one of them in play, and standing cars never
// hit hard enough to wreck each other. Those that stand still too long are
// out, so the derby ends with one survivor.
TEST_F(AiFullDerbyTest, APileOfStandingCarsDoesNotKeepTheDerbyGoing) {
  const Derby derby = RunDerby(4, kSurvivalLevel);
  EXPECT_EQ(derby.overs, 1);
  EXPECT_LT(derby.endMs, 60000);
  int32_t survivors = 0;
  for (size_t i = 0; i < derby.out.size(); ++i) survivors += !derby.out[i] && derby.finished[i];
  EXPECT_EQ(survivors, 1);
}

// The frag level's laps are its minutes: built by the mode switch, its
// derby ends when they are up.
TEST_F(AiFullDerbyTest, TheFragLevelsDerbyLastsItsMinutes) {
  BuildRace(2, 0, kFragLevel);
  EXPECT_EQ(game->Race().derbyType, DERBY_FRAG);
  ASSERT_NE(currentRules, nullptr);
  Send(msg::kRaceStart, 0);
  EXPECT_EQ(static_cast<DerbyRules*>(currentRules)->endTime, 3 * 60000);
  game->TeardownMode();
}

// Not a check: whether the derby stays harsh enough to end. Twelve seeds,
// each run until the rules post the results (or four minutes): when it
// ended, how many cars hits wrecked and how many survived. Run it on an
// optimised build:
//   test_ai --gtest_also_run_disabled_tests --gtest_filter='*TableOfTwelveSeeds'
TEST_F(AiFullDerbyTest, DISABLED_TableOfTwelveSeeds) {
  std::printf("seed ended at (s) wrecked survivors\n");
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const Derby derby = RunDerby(seed, kSurvivalLevel);
    int32_t survivors = 0;
    for (size_t i = 0; i < derby.out.size(); ++i) survivors += !derby.out[i];
    if (derby.overs == 1)
      std::printf("%4u %13.1f %7zu %9d\n", seed, derby.endMs / 1000.0, derby.wrecked.size(), survivors);
    else
      std::printf("%4u     not ended %7zu %9d\n", seed, derby.wrecked.size(), survivors);
  }
}

}  // namespace
}  // namespace vv::test
