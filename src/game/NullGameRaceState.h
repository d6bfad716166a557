#pragma once

#include "car/GameRaceState.h"

namespace vv {

// The default reset times, a started single-player race without rules.
// Stand-in: the game object's race values from game.ini and its rules.
class NullGameRaceState : public GameRaceState {
 public:
  ResetTimes GetResetTimes() const override { return {}; }
  int32_t PreRace() const override { return 0; }
  bool Holding() const override { return false; }
  int32_t GameKind() const override { return 0; }
  int32_t RulesKind() const override { return 0; }
  void StepRules(Participant&, TrackServices&, int32_t, int32_t) override {}
  void StepObjectRecorder(int32_t) override {}
};

}  // namespace vv
