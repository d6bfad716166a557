#pragma once

// The replay player's state while a stunt tutorial plays: whether the
// recorded driver still sits in the car, so that the played car's recorded
// engine speed is what its speedometer shows. The game sets it when the
// tutorial's replay starts and clears it when the driver is launched.

namespace vv {

struct TutorialPlayback {
  bool driverInCar = false;

  static TutorialPlayback& Program() {
    static TutorialPlayback state;
    return state;
  }
};

}  // namespace vv
