#pragma once

// The rules of the tag game: some cars are hunters, the others prey; a
// hunter that touches a prey becomes prey and the prey a hunter. A fresh
// hunter cannot tag for "Settings.HunterPrey" `HunterChangeTime` ms and a
// fresh prey cannot be tagged for `PreyChangeTime` ms. The game lasts its
// laps in minutes; the winner became hunter least often and, among equals,
// spent the least time as an active hunter.

#include <string>

#include "game/rules/GameRules.h"
#include "game/rules/PlayerRecord.h"

namespace vv {

struct HunterPreySettings {
  int32_t HunterChangeTime = 0;  // ms
  int32_t PreyChangeTime = 0;    // ms
};
HunterPreySettings& HunterPreySettingsBlock();

class HunterPreyPlayerRecord;

class HunterPreyRules : public GameRules {
 public:
  explicit HunterPreyRules(const RulesEnvironment& environment);

  std::unique_ptr<PlayerRecord> MakePlayerRecord(int32_t index) override;
  void HandleMessage(const Message& message) override;
  void DrawHud(RulesParticipant& participant) override;
  void MarkStarted() override;
  void UpdateRecords() override;
  void Update(int32_t time) override;
  void Reset() override;
  int32_t TimeLeft() const override { return endTime - raceTime; }

  // Hunters (prey) at t, whether waiting or not, out or not.
  int32_t CountHunters(int32_t t) const;
  int32_t CountPrey(int32_t t) const;
  // A uniform choice among the records that may take the role; none when
  // there is none.
  void PickNewHunter(int32_t t);
  void PickNewPrey(int32_t t);
  // The record's role now: "HUNTER" or "PREY", the role still waiting
  // blinking (empty in the first half of every 200 ms).
  const char* RoleText(const HunterPreyPlayerRecord& record) const;
  // One line of the HUD table: "%d: %s %i %02d'%02d''%02d %s".
  std::u16string HudLine(int32_t line, const HunterPreyPlayerRecord& record) const;

  uint8_t running = 0;
  int32_t endTime = 0;
  int32_t hunters = 1;
  uint8_t rerank = 1;

 private:
  uint32_t SessionDraw();
  void Pick(int32_t t, bool hunter);
};

class HunterPreyPlayerRecord : public PlayerRecord {
 public:
  HunterPreyPlayerRecord(HunterPreyRules& rules, int32_t index);
  void Reset() override;
  void HandleMessage(const Message& message) override;
  void OnCarStep(Participant& participant, TrackServices& track, int32_t carTime, int32_t stepMs) override;
  void UpdateRecord() override { changeTime = 0; }
  bool IsFinished() const override { return finished != 0; }
  bool IsOut() const override { return out != 0; }
  int32_t FinishTime() const override { return endTime; }
  bool IsAhead(const PlayerRecord& other) const override;

  bool IsActiveHunter(int32_t t) const;
  bool IsTaggablePrey(int32_t t) const;
  int32_t CurrentHunterTime(int32_t t) const;

  uint8_t hunter = 0;
  int32_t hunterTime = 0;
  int32_t changeTime = 0;
  uint8_t out = 0;
  uint8_t finished = 0;
  int32_t endTime = 0;
  int32_t hunterCount = 0;

 private:
  void Tag(int32_t t, HunterPreyPlayerRecord& newHunter, HunterPreyPlayerRecord& newPrey);
  HunterPreyRules& game_;
};

}  // namespace vv
