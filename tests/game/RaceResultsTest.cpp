// The end of a race as `velvane2` shows it through the in-game flow it
// installs: the player's view lists the results (place and time, or out)
// once the rules end the race for the player, also when the player's car
// was wrecked, and the results stay until the player leaves them with the
// start button or the display's time runs out.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FlowRaceFixture.h"
#include "car/CarMessages.h"
#include "game/GameMessages.h"
#include "hud/StandInGameHud.h"
#include "hud/StandInInGameFlow.h"

namespace vv::test {
namespace {

constexpr int32_t kStartButton = 11;

class RaceResultsTest : public FlowRaceTest {
 protected:
  void SetUp() override {
    FlowRaceTest::SetUp();
    GameInGameFlow::Install<StandInInGameFlow>();
  }
  void TearDown() override {
    if (game->GetMode() != GameFlow::kModeNone) game->TeardownMode();
    GameInGameFlow::Install(nullptr);
    FlowRaceTest::TearDown();
  }

  std::vector<std::u16string> HudTexts() {
    std::vector<std::u16string> texts;
    auto* hud = dynamic_cast<StandInGameHud*>(game->RacePlayers()[0]->hud.get());
    if (hud)
      for (const StandInGameHud::Text& t : hud->Texts(1024.0f, 768.0f)) texts.push_back(t.text);
    return texts;
  }
  bool HudShows(std::u16string_view part) {
    const std::vector<std::u16string> texts = HudTexts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::u16string& t) { return t.find(part) != std::u16string::npos; });
  }
};

TEST_F(RaceResultsTest, AWreckedPlayerSeesTheResultsUntilLeavingThem) {
  BuildRace(4);
  StartRace();
  while (game->Session()->raceTime < 2000) Frame();
  EXPECT_TRUE(HudShows(u"Lap 1/"));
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
  EXPECT_TRUE(HudShows(u"Results"));
  // The player's own line, out of the race, and the others' places.
  const std::vector<std::u16string> texts = HudTexts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::u16string& t) { return t.size() > 3 && t[1] == u'.' && t[0] >= u'1' && t[0] <= u'4'; }),
            4);
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::u16string& t) {
    return t.starts_with(u"4. ") && t.ends_with(u"   out");
  })) << "the wrecked player is last and out";

  // The results stay a while on their own...
  for (int frame = 0; frame < 250; ++frame) Frame();
  EXPECT_FALSE(Seen(msg::kLeaveForResults));
  EXPECT_TRUE(HudShows(u"Results"));
  // ...and the start button leaves them at once.
  Send(msg::kPauseAction, kStartButton);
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
  EXPECT_TRUE(HudShows(u"Top speed 0 km/h"));
  AimPursuits();
  for (int frame = 0; frame < 50; ++frame) Frame();
  Send(msg::kPauseAction, kStartButton);
  for (int frame = 0; frame < 1000 && game->Session()->raceTime < 6000; ++frame) Frame();
  ASSERT_GE(game->Session()->raceTime, 6000);
  EXPECT_TRUE(HudShows(u"Test drive   Top speed "));
  EXPECT_FALSE(HudShows(u"Top speed 0 km/h"));
  EXPECT_FALSE(HudShows(u"Results"));
}

}  // namespace
}  // namespace vv::test
