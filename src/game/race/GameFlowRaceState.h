#pragma once

// What the car step reads of the game object during a race, answered from
// the game object: the reset times of game.ini, the game and rules kinds of
// the race data.

#include "car/GameRaceState.h"

namespace vv {

class GameFlowRaceState : public GameRaceState {
 public:
  // A time game.ini lacks (or gives as 0) keeps the car's default: a
  // watchdog that resets at once would leave no car on the track.
  ResetTimes GetResetTimes() const override;
  // Stand-in: the race session's start state and hold flag.
  int32_t PreRace() const override { return 0; }
  bool Holding() const override { return false; }
  int32_t GameKind() const override;
  int32_t RulesKind() const override;
  // Stand-in: the rules' per-step hooks of the participants and the stunt
  // rules' object recorder.
  void StepRules(Participant&, TrackServices&, int32_t, int32_t) override {}
  void StepObjectRecorder(int32_t) override {}
};

}  // namespace vv
