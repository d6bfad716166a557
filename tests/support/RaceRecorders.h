#pragma once

// The replays' recorders as the game installs them, for a race test: cars
// made while it lives get their car and driver recorders, the car step
// records and plays through them, and the race's pools are made as the
// race screen makes them (it makes them again itself when it loads).

#include "car/CarRecorders.h"
#include "game/GameReplay.h"
#include "game/race/Player.h"
#include "replay/RaceRecordings.h"
#include "replay/RecorderPools.h"
#include "replay/ReplayCarRecorders.h"

namespace vv::test {

class RaceRecorders {
 public:
  // Off: races made while it is off record nothing (a benchmark's yardstick).
  static inline bool on = true;

  explicit RaceRecorders(int participants = 8) : on_(on) {
    if (!on_) return;
    CarRecorders::Install<ReplayCarRecorders>();
    CarRecorders::Acquire();
    // A test's own replay service stays.
    ownReplay_ = GameReplay::Instance() == nullptr;
    if (ownReplay_) {
      GameReplay::Install<RaceRecordings>();
      GameReplay::Acquire();
    }
    Player::Services().replay = &RecorderStates::Program();
    RecorderPools::Program().Create(600, 120, participants, participants);
  }
  ~RaceRecorders() {
    if (!on_) return;
    Player::Services().replay = nullptr;
    RecorderPools::Program().Free();
    if (ownReplay_) {
      GameReplay::Release();
      GameReplay::Install(nullptr);
    }
    CarRecorders::Release();
    CarRecorders::Install(nullptr);
  }
  RaceRecorders(const RaceRecorders&) = delete;
  RaceRecorders& operator=(const RaceRecorders&) = delete;

 private:
  bool on_;
  bool ownReplay_ = false;
};

}  // namespace vv::test
