// The end of a race as `velvane2` shows it through the in-game flow it
// installs: once the rules end the race for the player, also when the
// player's car was wrecked, the post-race menu offers the results page, and
// the results stay until the player leaves them through its quit.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FlowRaceFixture.h"
#include "HudCapture.h"
#include "InGameMenuPlayer.h"
#include "car/CarMessages.h"
#include "game/GameMessages.h"
#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"
#include "hud/InGameMenu.h"

namespace vv::test {
namespace {

constexpr int32_t kStartButton = 11;

std::u16string Number(int n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

class RaceResultsTest : public FlowRaceTest {
 protected:
  void SetUp() override {
    FlowRaceTest::SetUp();
    menus_ = std::make_unique<InGameMenuPlayer>();
  }
  void TearDown() override {
    if (game->GetMode() != GameFlow::kModeNone) game->TeardownMode();
    menus_.reset();
    FlowRaceTest::TearDown();
  }

  std::vector<std::u16string> HudTexts() {
    std::vector<std::u16string> texts;
    for (const HudDrawnText& t : capture_.Frame(game->RacePlayers()[0]->hud.get())) texts.push_back(t.text);
    return texts;
  }
  bool HudShows(std::u16string_view part) {
    const std::vector<std::u16string> texts = HudTexts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::u16string& t) { return t.find(part) != std::u16string::npos; });
  }

  bool HudShowsExactly(std::u16string_view text) {
    const std::vector<std::u16string> texts = HudTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  std::unique_ptr<InGameMenuPlayer> menus_;
  HudCapture capture_;
};

constexpr int32_t kFinalResultsPage = 2;

TEST_F(RaceResultsTest, AWreckedPlayerSeesTheResultsUntilLeavingThem) {
  BuildRace(4);
  StartRace();
  while (game->Session()->raceTime < 2000) Frame();
  // The lap counter: the first lap of the race's two.
  const std::vector<std::u16string> racing = HudTexts();
  EXPECT_NE(std::find(racing.begin(), racing.end(), u"1"), racing.end());
  EXPECT_NE(std::find(racing.begin(), racing.end(), u"/" + Number(currentRules->laps)), racing.end());
  EXPECT_FALSE(HudShows(u"Results"));

  Message wreck;
  wreck.id = msg::kWrecked;
  wreck.SetCategory();
  wreck.argument = 1;
  wreck.player = game->Session()->raceTime;
  queue_->Post(wreck);
  for (int frame = 0; frame < 100 && !Seen(msg::kRaceOver); ++frame) Frame();
  ASSERT_TRUE(Seen(msg::kRaceOver)) << "a race whose only local player is out is over for him";
  Frame();
  // The wrecked player is last; the results are the in-game flow's page,
  // nothing of them is drawn over the HUD.
  const PlayerRecord* own = currentRules->FindRecord(1);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->position, 4) << "the wrecked player is last";
  EXPECT_FALSE(HudShows(u"Results"));

  // The results stay, with the post-race menu offering their page once
  // the player's record has run out...
  for (int frame = 0; frame < 400; ++frame) Frame();
  EXPECT_FALSE(Seen(msg::kLeaveForResults));
  const InGameMenu& menu = InGameMenu::Instance();
  bool resultsPage = false;
  for (int i = 0; i < menu.count; ++i) resultsPage = resultsPage || menu.items[i].page == kFinalResultsPage;
  EXPECT_TRUE(resultsPage);
  // ...and its quit leaves them at once.
  ASSERT_TRUE(menus_->Choose(msg::kLeaveForResults));
  Frame();
  EXPECT_TRUE(Seen(msg::kLeaveForResults));
}

// The test drive has no end: its view shows the top speed reached so far.
TEST_F(RaceResultsTest, TheTestDriveShowsItsTopSpeed) {
  UseGameLevels();
  const int32_t level = LevelNamed("Demo Test Drive");
  ASSERT_GT(level, 0);
  // A test drive takes no computer drivers.
  BuildRace(kMaxRacePlayers, 0, level, 0, 0, GM_TEST);
  ASSERT_EQ(game->RacePlayers().size(), 1u);
  AimPursuits();
  for (int frame = 0; frame < 50; ++frame) Frame();
  Send(msg::kPauseAction, kStartButton);
  Frame();
  // The car's name and no speed yet, during the countdown.
  EXPECT_TRUE(HudShows(u"Demo Coupe"));
  EXPECT_TRUE(HudShowsExactly(u"0 km/h"));
  for (int frame = 0; frame < 1000 && game->Session()->raceTime < 6000; ++frame) Frame();
  ASSERT_GE(game->Session()->raceTime, 6000);
  EXPECT_TRUE(HudShows(u" km/h"));
  EXPECT_FALSE(HudShowsExactly(u"0 km/h")) << "the top speed grew from 0";
  EXPECT_FALSE(HudShows(u"Results"));
}

}  // namespace
}  // namespace vv::test
