#pragma once

// The rules of the test drive: nothing to win and no end; each record keeps
// the highest speed its car reached, in whole km/h, or mph with the
// setting ImperialUnits.

#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"

namespace vv {

class TestRules : public GameRules {
 public:
  using GameRules::GameRules;
  std::unique_ptr<PlayerRecord> MakePlayerRecord(int32_t index) override;
};

class TestPlayerRecord : public PlayerRecord {
 public:
  using PlayerRecord::PlayerRecord;
  void Reset() override { topSpeed = 0; }
  void OnCarStep(Participant& participant, TrackServices& track, int32_t carTime, int32_t stepMs) override;
  bool IsFinished() const override { return false; }
  bool IsOut() const override { return false; }
  int32_t FinishTime() const override { return 0; }
  // Every record is ahead of every other: the ranking's strict order keeps
  // them in slot order, positions 1..n.
  bool IsAhead(const PlayerRecord&) const override { return true; }

  // The car's speed in m/s.
  void RecordSpeed(float metresPerSecond);

  int32_t topSpeed = 0;
};

}  // namespace vv
