#pragma once

// What the car step reads of the game object during a race, answered from
// the game object: the reset times of game.ini, the game and rules kinds of
// the race data, and the current rules' per-step hook.

#include "car/GameRaceState.h"

namespace vv {

class GameFlowRaceState : public GameRaceState {
 public:
  // A time game.ini lacks (or gives as 0) keeps the car's default: a
  // watchdog that resets at once would leave no car on the track.
  ResetTimes GetResetTimes() const override;
  // From the game flow: 1 before the race (or a turn) is under way, 2 in
  // its countdown, else 0.
  int32_t PreRace() const override;
  // The cars are held while the race has not started: no nitro is
  // reported and the wheel's forces stay stopped.
  bool Holding() const override { return PreRace() != 0; }
  int32_t GameKind() const override;
  int32_t RulesKind() const override;
  int32_t StuntKind() const override;
  // The current rules' record of the participant's player number, if any.
  void StepRules(Participant& participant, TrackServices& track, int32_t clockMs, int32_t stepMs) override;
  // The replays' recorder of the props, during a race outside the card
  // kind's tutorial.
  void StepObjectRecorder(int32_t clockMs) override;
};

}  // namespace vv
