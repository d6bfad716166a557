#pragma once

// Stunt events through the game's own flow on the game's levels, with the
// HUD's in-game flow stand-in and a local player who launches the same way
// on every attempt.

#include <memory>

#include "FlowRaceFixture.h"
#include "LaunchingPlayer.h"
#include "car/Car.h"
#include "game/GameMessages.h"
#include "game/race/Player.h"
#include "hud/StandInInGameFlow.h"

namespace vv::test {

class StuntFlowRaceTest : public FlowRaceTest {
 protected:
  static constexpr int32_t kStartButton = 11;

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

  LaunchingPlayer& Launcher() { return static_cast<LaunchingPlayer&>(*game->RacePlayers()[0]); }

  // One frame of 10 ms, the start button pressed while the event waits
  // for it (unless `pressStart` is off).
  void StuntFrame(bool pressStart = true) {
    const int32_t phase = game->RacePhase();
    if (pressStart && (phase == GameFlow::kPhaseReady || phase == GameFlow::kPhaseWaitingForStart))
      Send(msg::kPauseAction, kStartButton);
    Launcher().controller.SetTime(game->Session()->raceTime);
    game->RunFrame(10, 10);
  }
};

}  // namespace vv::test
