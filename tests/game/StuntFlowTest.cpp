// A stunt event through the game's own flow, as `velvane2` plays it: the
// demo game's level, the in-game flow the program installs, the start button
// pressed whenever the event waits for it, and a player who drives at the
// ramp and launches. Every attempt is judged and scored, its result is left
// for the next try, and the last one for the results through the post-race
// menu's quit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "StuntFlowFixture.h"
#include "app/SettingsStore.h"
#include "game/flow/StuntTutorial.h"
#include "hud/InGameMenu.h"
#include "ScriptedInputController.h"
#include "car/Car.h"
#include "car/CarParameters.h"
#include "core/File.h"
#include "core/PropertyDb.h"
#include "game/GameMessages.h"
#include "game/rules/StuntRules.h"
#include "hud/InGameFlow.h"
#include "world/DynamicObject.h"
#include "HudCapture.h"

namespace vv::test {
namespace {

class StuntFlowTest : public StuntFlowRaceTest {
 protected:
  size_t Count(int32_t id) const {
    size_t n = 0;
    for (const Message& m : messages) n += m.id == id;
    return n;
  }
  // The result screens of judged attempts (the post-race menu opens with
  // another argument).
  size_t AttemptResults() const {
    size_t n = 0;
    for (const Message& m : messages) n += m.id == msg::kOpenInGameMenu && m.argument == 1;
    return n;
  }
};

constexpr int32_t kStuntResultsPage = 10;

TEST_F(StuntFlowTest, EveryHighJumpAttemptIsScoredAndFollowedByTheNextOrTheResults) {
  ASSERT_NO_FATAL_FAILURE(StartStuntLevel("Stunt High Jump", 1));
  auto* rules = dynamic_cast<StuntRules*>(currentRules);
  ASSERT_NE(rules, nullptr);
  const int32_t rounds = StuntRoundsPerPlayer(STUNT_HIGHJUMP);
  LaunchingPlayer& player = Launcher();

  // What the player's view shows: each judged attempt's result on the
  // in-game flow's stunt results page, and that page again for the results
  // of the event; nothing of them over the HUD.
  HudCapture capture;
  const auto hudShows = [&](std::u16string_view part) { return capture.Shows(player.hud.get(), part); };
  const auto resultsPage = [] {
    const InGameMenu& menu = InGameMenu::Instance();
    bool offered = menu.defaultPage == kStuntResultsPage;
    for (int i = 0; i < menu.count; ++i) offered = offered || menu.items[i].page == kStuntResultsPage;
    return offered;
  };
  std::vector<float> scores;
  bool resultsShown = false;
  for (int frame = 0; frame < 40000 && !Seen(msg::kLeaveForResults); ++frame) {
    StuntFrame();
    // An attempt's result is shown once it is judged.
    if (AttemptResults() > scores.size()) {
      const StuntPlayerRecord* record = rules->StuntRecord(1);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->Current().RoundFinished, 1);
      scores.push_back(record->Current().FloatScore);
      EXPECT_TRUE(resultsPage()) << scores.size();
      EXPECT_FALSE(hudShows(u"Attempt ")) << scores.size();
    }
    if (Seen(msg::kRaceOver) && !resultsShown) {
      resultsShown = true;
      EXPECT_FALSE(hudShows(u"Results"));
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

// With tutorials shown (the default), a stunt's first start plays its
// recorded tutorial from the demo archive before the first attempt: the
// file loads, the tutorial starts (2004) and plays its pages over the
// recorded run (the player's car drives it, the props move as they were
// recorded), and once it ends the stunt starts (2001) for the player's own
// attempt.
TEST_F(StuntFlowTest, StuntsShowTheirRecordedTutorialsBeforeTheFirstAttempt) {
  SettingsStore* settings = SettingsStore::Acquire();
  settings->showTutorials = 1;
  struct Case {
    const char* level;
    bool props;  // the recording moves props (the bowling pins)
  };
  for (const Case& c : {Case{"Stunt High Jump", false}, Case{"Stunt Bowling", true}}) {
    SCOPED_TRACE(c.level);
    messages.clear();
    testing::internal::CaptureStderr();
    ASSERT_NO_FATAL_FAILURE(StartStuntLevel(c.level, 1));
    LaunchingPlayer& player = Launcher();
    auto* rules = dynamic_cast<StuntRules*>(currentRules);
    ASSERT_NE(rules, nullptr);
    bool played = false;
    size_t startsBefore = 0;
    int pages = 0;
    Vector3 from{};
    float travelled = 0.0f, propsMoved = 0.0f;
    std::vector<Vector3> propsFrom;
    // The start box waits until the tutorial is over: it never shows (and
    // takes no press) while the tutorial's pages do.
    bool startBoxDuringTutorial = false;
    for (int frame = 0; frame < 3000 && !(played && !game->TutorialPlaying()); ++frame) {
      if (game->TutorialPlaying() && !played) {
        played = true;
        startsBefore = Count(msg::kRaceStart);
        from = player.car->Body().Position();
        for (int32_t i = 0; i < kStuntPropCount; ++i)
          propsFrom.push_back(rules->Prop(i) ? rules->Prop(i)->body.Position() : Vector3{});
      }
      // The player reads each page and goes on.
      if (StuntTutorial* tutorial = game->Tutorial(); tutorial && tutorial->PageWaiting) {
        tutorial->HidePages();
        Send(msg::kResume, 0);
        ++pages;
      }
      if (game->TutorialPlaying() && InGameFlow::Current() && InGameFlow::Current()->menuShown)
        startBoxDuringTutorial = true;
      if (game->TutorialPlaying()) {
        travelled = std::max(travelled, (player.car->Body().Position() - from).Length());
        for (int32_t i = 0; i < kStuntPropCount; ++i)
          if (rules->Prop(i)) propsMoved = std::max(propsMoved, (rules->Prop(i)->body.Position() - propsFrom[size_t(i)]).Length());
      }
      StuntFrame(!Seen(msg::kTutorialStart));
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("cannot be loaded"), std::string::npos) << errors;
    EXPECT_TRUE(Seen(msg::kTutorialStart));
    EXPECT_TRUE(played);
    EXPECT_FALSE(game->TutorialPlaying());
    EXPECT_EQ(pages, 2);
    EXPECT_FALSE(startBoxDuringTutorial);
    // The player's car drove the recorded run-up.
    EXPECT_GT(travelled, 10.0f);
    if (c.props)
      EXPECT_GT(propsMoved, 0.3f);
    else
      EXPECT_EQ(propsMoved, 0.0f);
    // The stunt starts for the player once the tutorial has ended.
    bool startBoxAfter = false;
    for (int frame = 0; frame < 500 && Count(msg::kCountdownStart) == 0; ++frame) {
      StuntFrame(frame > 20);
      startBoxAfter |= InGameFlow::Current() && InGameFlow::Current()->menuShown;
    }
    EXPECT_GT(Count(msg::kRaceStart), startsBefore);
    EXPECT_TRUE(startBoxAfter);
    game->TeardownMode();
  }
  SettingsStore::Release();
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

// Every attempt's clock starts afresh: after the tutorial (read or left),
// after a wait at the start box and with long frames, each round counts
// down from -3000 ms, no launch time-out fires, and every attempt scores.
TEST_F(StuntFlowTest, EachHighJumpRoundStartsItsClockAfresh) {
  SettingsStore* settings = SettingsStore::Acquire();
  settings->showTutorials = 1;
  struct Case {
    bool leaveTutorial;
    int32_t frameMs;
    int waitFrames;  // frames the player leaves the start box up
  };
  for (const Case& c : {Case{false, 10, 0}, Case{true, 50, 300}, Case{false, 50, 120}}) {
    SCOPED_TRACE(testing::Message() << c.leaveTutorial << " " << c.frameMs << " ms " << c.waitFrames);
    messages.clear();
    frameMs_ = c.frameMs;
    ASSERT_NO_FATAL_FAILURE(StartStuntLevel("Stunt High Jump", 1));
    auto* rules = dynamic_cast<StuntRules*>(currentRules);
    ASSERT_NE(rules, nullptr);
    std::vector<int32_t> countdownFrom;
    std::vector<float> scores;
    int ready = 0;
    for (int frame = 0; frame < 400000 / c.frameMs && !Seen(msg::kLeaveForResults); ++frame) {
      if (StuntTutorial* tutorial = game->Tutorial(); tutorial && tutorial->PageWaiting) {
        if (c.leaveTutorial) {
          tutorial->End(true);
        } else {
          tutorial->HidePages();
          Send(msg::kResume, 0);
        }
      }
      ready = game->RacePhase() == GameFlow::kPhaseReady ? ready + 1 : 0;
      const size_t before = messages.size();
      StuntFrame(!game->TutorialPlaying() && ready > c.waitFrames);
      for (size_t m = before; m < messages.size(); ++m) {
        if (messages[m].id == msg::kCountdownStart) countdownFrom.push_back(-messages[m].argument);
        if (messages[m].id == msg::kOpenInGameMenu && messages[m].argument == 1)
          scores.push_back(rules->StuntRecord(1)->Current().FloatScore);
      }
    }
    EXPECT_TRUE(Seen(msg::kLeaveForResults));
    EXPECT_FALSE(Seen(msg::kLaunchTimeOut));
    EXPECT_EQ(countdownFrom, std::vector<int32_t>(size_t(StuntRoundsPerPlayer(STUNT_HIGHJUMP)), -3000));
    EXPECT_EQ(scores.size(), size_t(StuntRoundsPerPlayer(STUNT_HIGHJUMP) - 1));
    for (float score : scores) EXPECT_GT(score, 1.0f);
    game->TeardownMode();
  }
  SettingsStore::Release();
}

}  // namespace
}  // namespace vv::test
