// The in-game flow in the game's own frames: a race built by the mode
// switch is paused and continued, finishes, shows its post-race menu, and
// is left by the menu's quit for the front end; three races in a row.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "FlowRaceFixture.h"
#include "MenuPad.h"
#include "app/InputController.h"
#include "app/InputManager.h"
#include "game/GameInGameFlow.h"
#include "game/GameMessages.h"
#include "game/rules/GameRules.h"
#include "hud/InGameFlow.h"

namespace vv::test {
namespace {

class InGameFlowRace : public FlowRaceTest {
 protected:
  void SetUp() override {
    FlowRaceTest::SetUp();
    input_ = InputManager::Acquire();
    auto pad = std::make_unique<MenuPad>();
    pad_ = pad.get();
    input_->AddDevice(std::move(pad));
    GameInGameFlow::Install<InGameFlow>();
  }
  void TearDown() override {
    if (game->GetMode() != GameFlow::kModeNone) game->TeardownMode();
    while (GameInGameFlow::References() > 0) GameInGameFlow::Release();
    GameInGameFlow::Install(nullptr);
    InputManager::Release();
    FlowRaceTest::TearDown();
  }
  // Frames with a menu button held for the first of them.
  void Press(int button, int frames = 1) {
    pad_->pressed = {button};
    Frame();
    pad_->pressed.clear();
    for (int i = 1; i < frames; ++i) Frame();
  }
  // Frames until the condition holds; false after the limit.
  template <class Condition>
  bool RunUntil(Condition condition, int limit = 2000) {
    for (int i = 0; i < limit; ++i) {
      if (condition()) return true;
      Frame();
    }
    return condition();
  }

  InputManager* input_ = nullptr;
  MenuPad* pad_ = nullptr;
};

TEST_F(InGameFlowRace, PauseContinueFinishPostRaceMenuQuitThreeTimes) {
  for (int race = 0; race < 3; ++race) {
    SCOPED_TRACE(race);
    BuildRace(1);
    ASSERT_EQ(game->GetMode(), GameFlow::kModeRace);
    InGameFlow* flow = InGameFlow::Current();
    ASSERT_NE(flow, nullptr);
    AimPursuits();
    ASSERT_TRUE(RunUntil([&] { return game->RacePhase() == GameFlow::kPhaseRacing; }));
    InGameMenu& menu = InGameMenu::Instance();

    // The pause button opens the menu; once its bar is in, START on
    // "continue" resumes.
    messages.clear();
    Send(msg::kPauseAction, 11);
    EXPECT_TRUE(game->Paused());
    EXPECT_TRUE(flow->IsInGameMenuShown());
    ASSERT_TRUE(RunUntil([&] { return menu.pendingPageWindow == nullptr; }));
    Press(kButtonStart, 2);
    EXPECT_FALSE(game->Paused());
    EXPECT_FALSE(flow->menuShown);
    EXPECT_TRUE(Seen(msg::kResumed));

    // The player finishes; four seconds later the post-race menu is up.
    Send(msg::kFinished, 1);
    ASSERT_EQ(flow->finishRecords.size(), 1u);
    currentRules->Finish(true);
    ASSERT_TRUE(RunUntil([&] { return flow->menuShown && flow->finishRecords.empty(); }));
    EXPECT_TRUE(Seen(msg::kHudOff));
    ASSERT_EQ(menu.count, 4);
    EXPECT_EQ(menu.items[3].messageId, msg::kLeaveForResults);
    ASSERT_TRUE(RunUntil([&] { return menu.pendingPageWindow == nullptr; }));

    // LEFT from "restart" goes round to "quit"; START leaves for the front
    // end once the fade has ended.
    Press(kButtonLeft);
    Press(kButtonStart, 2);
    EXPECT_TRUE(Seen(msg::kLeaveForResults));
    ASSERT_TRUE(RunUntil([&] { return game->GetMode() == GameFlow::kModeFrontEnd; }, 500));
    EXPECT_EQ(InGameFlow::Current(), nullptr);
    game->TeardownMode();
  }
}

}  // namespace
}  // namespace vv::test
