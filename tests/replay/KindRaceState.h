#pragma once

// The race state the replay tests choose: a game kind and a rules kind,
// nothing else of the race.

#include "car/GameRaceState.h"

namespace vv::test {

class KindRaceState : public GameRaceState {
 public:
  ResetTimes GetResetTimes() const override { return {}; }
  int32_t PreRace() const override { return 0; }
  bool Holding() const override { return false; }
  int32_t GameKind() const override { return gameKind; }
  int32_t RulesKind() const override { return rulesKind; }
  void StepRules(Participant&, TrackServices&, int32_t, int32_t) override {}
  void StepObjectRecorder(int32_t) override {}
  static inline int32_t gameKind = 0;
  static inline int32_t rulesKind = 0;
};

}  // namespace vv::test
