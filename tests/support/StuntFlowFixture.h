#pragma once

// Stunt events through the game's own flow on the game's levels, with the
// game's in-game flow, a player who answers its menus (the next try, then
// the results) and a local player who launches the same way on every
// attempt.

#include <memory>

#include "FlowRaceFixture.h"
#include "InGameMenuPlayer.h"
#include "ScriptedInputController.h"
#include "LaunchingPlayer.h"
#include "car/Car.h"
#include "game/GameMessages.h"
#include "game/race/Player.h"

namespace vv::test {

class StuntFlowRaceTest : public FlowRaceTest {
 protected:
  static constexpr int32_t kStartButton = 11;

  void SetUp() override {
    FlowRaceTest::SetUp();
    // The demo game's levels, as the program reads them.
    UseGameLevels();
    menus_ = std::make_unique<InGameMenuPlayer>();
    game->SetLocalPlayerMaker([](int32_t n) { return std::make_unique<LaunchingPlayer>(n); });
  }
  void TearDown() override {
    if (game->GetMode() != GameFlow::kModeNone) game->TeardownMode();
    menus_.reset();
    FlowRaceTest::TearDown();
  }

  LaunchingPlayer& Launcher() { return static_cast<LaunchingPlayer&>(*game->RacePlayers()[0]); }

  // One frame of 10 ms, the start button pressed while the event waits
  // for it (unless `pressStart` is off); a judged attempt's menu is left
  // for the next try, the event's last for the results.
  void StuntFrame(bool pressStart = true) {
    const int32_t phase = game->RacePhase();
    if (pressStart && (phase == GameFlow::kPhaseReady || phase == GameFlow::kPhaseWaitingForStart))
      Send(msg::kPauseAction, kStartButton);
    if (!menus_->Choose(msg::kNextPlayerLeft)) menus_->Choose(msg::kLeaveForResults);
    // The race hands a local player the input manager's device: the
    // launcher keeps its own.
    Launcher().input = &Launcher().controller;
    Launcher().controller.SetTime(game->Session()->raceTime);
    game->RunFrame(frameMs_, frameMs_);
  }

  std::unique_ptr<InGameMenuPlayer> menus_;
  int32_t frameMs_ = 10;
};

}  // namespace vv::test
