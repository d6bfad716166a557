#pragma once

// The rules of demolition derbies: last man standing, wrecking and frag.
// Cars are out when wrecked (not in a frag derby) or when they go
// "Settings.Derbies" `InactivityTimer` seconds without contact; the last
// car running finishes. Points come from damage dealt, wrecks caused and a
// placement bonus. When every local player is out of an offline derby, the
// rest of the fight is decided at once by a quick simulation (FastSolve).

#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"

namespace vv {

enum DerbyType : int32_t {
  DERBY_LMS = 1,
  DERBY_WRECKING = 2,
  DERBY_FRAG = 3,
};

struct DerbySettings {
  int32_t CausedDamagePercentPerPoint = 10;
  int32_t WreckPoints = 10;
  int32_t BonusFirst = 30;
  int32_t BonusSecond = 20;
  int32_t BonusThird = 10;
  int32_t InactivityTimer = 40;  // s
  // The quick simulation: the share of a uniform choice of attacker and
  // victim, and the damage of one hit.
  float FastSolveC = 0.25f;
  float FastSolveMinDamage = 0.05f;
  float FastSolveMaxDamage = 0.2f;
};
DerbySettings& DerbySettingsBlock();

class DerbyRules : public GameRules {
 public:
  // The quick simulation gives up after this many hits; the cars still
  // fighting then finish at its time.
  static constexpr int32_t kMaxFastSolveHits = 100000;

  explicit DerbyRules(const RulesEnvironment& environment);

  std::unique_ptr<PlayerRecord> MakePlayerRecord(int32_t index) override;
  void HandleMessage(const Message& message) override;
  void Update(int32_t time) override;
  void Finish(bool forceFinished) override;
  void Reset() override;
  int32_t TimeLeft() const override { return endTime < 0 ? -1 : endTime - raceTime; }

  int32_t DerbyKind() const;
  void FastSolve();
  // The placement bonus of every record by the standing order.
  void AwardPlacementBonus();

  uint8_t rerank = 1;
  int32_t endTime = -1;
  int32_t carsInPlay = 0;

 private:
  void EnterHighScore();
};

class DerbyPlayerRecord : public PlayerRecord {
 public:
  DerbyPlayerRecord(DerbyRules& rules, int32_t index);
  void Reset() override;
  void HandleMessage(const Message& message) override;
  void OnCarStep(Participant& participant, TrackServices& track, int32_t carTime, int32_t stepMs) override;
  bool IsFinished() const override { return finished != 0; }
  bool IsOut() const override { return out != 0; }
  int32_t FinishTime() const override { return time; }
  bool IsAhead(const PlayerRecord& other) const override;

  // ceil((damageDealt - 0.01) x 100 / percent per point), not below 0.
  int32_t DamagePoints() const;
  int32_t TotalPoints() const;

  uint8_t finished = 0;
  uint8_t out = 0;
  int32_t time = 0;
  int32_t lastContactTime = 0;
  int32_t placementBonus = 0;
  // How long the car has stood still since its start immunity ended.
  int32_t standingStillMs = 0;
  // How often the car was wrecked (a frag derby goes on after a wreck).
  int32_t wreckedCount = 0;

 private:
  void GoOut(int32_t at);
  bool StoodStillTooLong(const Participant& participant, int32_t carTime, int32_t stepMs);

  DerbyRules& derby_;
};

}  // namespace vv
