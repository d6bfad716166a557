#pragma once

// A stunt's player who launches the same way on every attempt (no gtest
// here: the tutorial recorder plays with him too).

#include "DemoCarBody.h"
#include "ScriptedInputController.h"
#include "car/Car.h"
#include "game/race/Player.h"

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

}  // namespace vv::test
