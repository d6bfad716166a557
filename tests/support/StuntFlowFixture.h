#pragma once

// Stunt events through the game's own flow on the game's levels, with the
// HUD's in-game flow stand-in and a local player who launches the same way
// on every attempt.

#include <memory>

#include "DemoCarBody.h"
#include "FlowRaceFixture.h"
#include "ScriptedInputController.h"
#include "car/Car.h"
#include "game/GameMessages.h"
#include "game/race/Player.h"
#include "hud/StandInInGameFlow.h"

namespace vv::test {

// The demo body with its driver, full throttle at the ramp and the launch
// button held at 3.3 s of every attempt.
class LaunchingPlayer : public Player {
 public:
  static constexpr int32_t kLaunchMs = 3300;
  static constexpr int kLaunchAction = 8;

  explicit LaunchingPlayer(int32_t number) : Player(number) {
    controller.Axis(1, 0, kLaunchMs, 1.0f);
    controller.Axis(2, kLaunchMs, 60000, 1.0f);
    controller.Hold(kLaunchAction, kLaunchMs, kLaunchMs + 150);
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
