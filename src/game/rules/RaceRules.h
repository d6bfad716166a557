#pragma once

// The rules of lap races (and of the kinds judged as races): finished
// before unfinished by finish time, then by distance; lap times feed the
// high-score table and the fastest lap; participants still driving when
// the local players are done get an estimated finish time. Online, once the
// first car finishes, the others have "Settings.Races" `OnlineTimeToFinish`
// seconds left.

#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"

namespace vv {

struct RaceSettings {
  int32_t OnlineTimeToFinish = 60;  // s
};
// Mapped onto "Settings.Races" by the first race rules made while a
// database is loaded.
RaceSettings& RaceSettingsBlock();

class RaceRules : public GameRules {
 public:
  explicit RaceRules(const RulesEnvironment& environment);

  std::unique_ptr<PlayerRecord> MakePlayerRecord(int32_t index) override;
  void HandleMessage(const Message& message) override;
  void Update(int32_t time) override;
  void Finish(bool forceFinished) override;
  void Reset() override;
  int32_t TimeLeft() const override { return endTime < 0 ? -1 : endTime - raceTime; }

  struct FastestLap {
    int32_t time;    // INT_MAX when no lap was timed
    int32_t player;  // 0 when none
  };
  FastestLap GetFastestLap() const;
  void EstimateUnfinished(int32_t time);

  uint8_t rerank = 1;
  int32_t endTime = -1;  // online: ms of race time, -1 none
};

class RacePlayerRecord : public PlayerRecord {
 public:
  static constexpr int kLapSlots = 10;

  RacePlayerRecord(RaceRules& rules, int32_t index);
  void Reset() override;
  void HandleMessage(const Message& message) override;
  void OnCarStep(Participant& participant, TrackServices& track, int32_t carTime, int32_t stepMs) override;
  bool IsFinished() const override { return finished != 0; }
  bool IsOut() const override { return out != 0; }
  int32_t FinishTime() const override { return finishTime; }
  bool IsAhead(const PlayerRecord& other) const override;

  // INT_MAX for a lap not completed.
  int32_t LapTime(int32_t lapNumber) const;
  void EstimateFinishTime(int32_t time);

  uint8_t finished = 0;
  uint8_t out = 0;
  float distance = 0.0f;
  int32_t splitWord = 0;
  int32_t lap = 0;
  int32_t lapEndTimes[kLapSlots] = {};
  int32_t bestLap = GameRules::kUnknownTime;
  int32_t finishTime = GameRules::kUnknownTime;

 private:
  void LapDone(const Message& message);
  RaceRules& race_;
};

}  // namespace vv
