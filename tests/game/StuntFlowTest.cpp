// A stunt event through the game's own flow, as `velvane2` plays it: the
// demo game's level, the in-game flow the program installs, the start button
// pressed whenever the event waits for it, and a player who drives at the
// ramp and launches. Every attempt is judged and scored, its result is left
// for the next try, and the last one for the results.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FlowRaceFixture.h"
#include "ScriptedInputController.h"
#include "car/Car.h"
#include "car/CarParameters.h"
#include "core/File.h"
#include "core/PropertyDb.h"
#include "game/GameMessages.h"
#include "game/rules/StuntRules.h"
#include "hud/StandInGameHud.h"
#include "hud/StandInInGameFlow.h"

namespace vv::test {
namespace {

constexpr int32_t kStartButton = 11;

// The local player: the demo body with its driver, full throttle at the
// ramp and the launch button held at 3.3 s of every attempt.
class LaunchingPlayer : public Player {
 public:
  explicit LaunchingPlayer(int32_t number) : Player(number) {
    controller.Axis(1, 0, 3300, 1.0f);
    controller.Axis(2, 3300, 60000, 1.0f);
    controller.Hold(8, 3300, 3450);
    input = &controller;
  }
  ScriptedInputController controller;

 protected:
  void LoadCarAssets(Car& car, LoadingProgress*) override {
    BuildDemoBody(car);
    car.driver.Build("data/drivers/male.ini");
    car.driver.SetGroupId(car.GroupId());
  }
};

class StuntFlowTest : public FlowRaceTest {
 protected:
  void SetUp() override {
    FlowRaceTest::SetUp();
    // The demo game's levels, as the program reads them.
    UseGameLevels();
    GameInGameFlow::Install<StandInInGameFlow>();
    game->SetLocalPlayerMaker([](int32_t n) { return std::make_unique<LaunchingPlayer>(n); });
  }
  void TearDown() override {
    if (game->GetMode() != GameFlow::kModeNone) game->TeardownMode();
    GameInGameFlow::Install(nullptr);
    FlowRaceTest::TearDown();
  }

  size_t Count(int32_t id) const {
    size_t n = 0;
    for (const Message& m : messages) n += m.id == id;
    return n;
  }

  // Starts the demo's stunt level of that name as a single event of the
  // given number of players, as the front end's choice would.
  void StartStuntLevel(const char* name, int32_t players) {
    const int32_t level = LevelNamed(name);
    ASSERT_GT(level, 0) << name;
    game->ResetRaceData();
    PreRace& pre = game->Race().preRace;
    pre.Mode = GM_SINGLE_RACE;
    pre.Level = level;
    CarCounts counts;
    counts.numPlayers = players;
    game->SetCarCounts(counts);
    game->SwitchMode(GameFlow::kModeRace);
    ASSERT_EQ(Player::race.rulesKind, GR_STUNT);
  }
};

TEST_F(StuntFlowTest, EveryHighJumpAttemptIsScoredAndFollowedByTheNextOrTheResults) {
  ASSERT_NO_FATAL_FAILURE(StartStuntLevel("Stunt High Jump", 1));
  auto* rules = dynamic_cast<StuntRules*>(currentRules);
  ASSERT_NE(rules, nullptr);
  const int32_t rounds = StuntRoundsPerPlayer(STUNT_HIGHJUMP);
  auto& player = static_cast<LaunchingPlayer&>(*game->RacePlayers()[0]);

  // What the player's view shows: each judged attempt's result, then the
  // results of the event.
  const auto hudShows = [&](std::u16string_view part) {
    auto* hud = dynamic_cast<StandInGameHud*>(player.hud.get());
    if (!hud) return false;
    for (const StandInGameHud::Text& t : hud->Texts(1024.0f, 768.0f))
      if (t.text.find(part) != std::u16string::npos) return true;
    return false;
  };
  std::vector<float> scores;
  bool resultsShown = false;
  for (int frame = 0; frame < 40000 && !Seen(msg::kLeaveForResults); ++frame) {
    const int32_t phase = game->RacePhase();
    if (phase == GameFlow::kPhaseReady || phase == GameFlow::kPhaseWaitingForStart) Send(msg::kPauseAction, kStartButton);
    player.controller.SetTime(game->Session()->raceTime);
    game->RunFrame(10, 10);
    // An attempt's result is shown once it is judged.
    if (Count(msg::kOpenInGameMenu) > scores.size()) {
      const StuntPlayerRecord* record = rules->StuntRecord(1);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->Current().RoundFinished, 1);
      scores.push_back(record->Current().FloatScore);
      const std::string attempt = "Attempt " + std::to_string(scores.size()) + ": ";
      EXPECT_TRUE(hudShows(std::u16string(attempt.begin(), attempt.end()))) << attempt;
      EXPECT_TRUE(hudShows(u"Next try")) << scores.size();
    }
    if (Seen(msg::kRaceOver) && !resultsShown) {
      resultsShown = true;
      EXPECT_TRUE(hudShows(u"Results"));
    }
  }
  ASSERT_TRUE(Seen(msg::kLeaveForResults)) << scores.size() << " attempts";
  // The last attempt goes to the results instead of a result display.
  EXPECT_EQ(scores.size(), size_t(rounds - 1));
  EXPECT_EQ(Count(msg::kTurnRestart), size_t(rounds - 1));
  EXPECT_TRUE(Seen(msg::kRaceOver));
  for (float score : scores) EXPECT_GT(score, 1.0f);
  EXPECT_GT(game->Race().postRace.StuntFinalScore[0], 1.0f);
}

// A stunt event of eight: its seven simulated opponents drive cars of the
// demo's car list in turn, each row a car table whose body is in the
// archive and whose parameters load.
TEST_F(StuntFlowTest, TheSimulatedOpponentsDriveCarsOfTheCarList) {
  ASSERT_NO_FATAL_FAILURE(StartStuntLevel("Stunt Bowling", 8));
  std::set<int32_t> rows;
  for (int slot = 1; slot < 8; ++slot) {
    const PlayerInfo& info = game->Race().playerInfo[slot];
    EXPECT_EQ(info.Type, PLAYERTYPE_SIMULATED) << slot;
    char path[48];
    std::snprintf(path, sizeof path, "Velvane2.Cars.Car[%d]", info.Car);
    const PropertyDb* row = GetPropertyDb()->FindTable(path, false);
    ASSERT_NE(row, nullptr) << path;
    EXPECT_TRUE(FileExists((std::string(row->GetString("DataPath")) + "body.ini").c_str(), 0)) << path;
    CarParameters car;
    car.Load(info.Car);
    EXPECT_GT(car.rawMass.stock, 0.0f) << path;
    rows.insert(info.Car);
  }
  EXPECT_EQ(rows.size(), size_t(5));
}

}  // namespace
}  // namespace vv::test
