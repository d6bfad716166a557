#pragma once

// The cup in progress: up to 12 races read from a cup table, each with its
// level, laps, start position, AI levels, rules and up to two successors,
// eight driver slots (id, points) kept in standing order, and every
// driver's finishing position in every race. A prepared race waits for its
// points; awarding them completes it and opens its successors. Bound to
// scripts as "CupManager" (races 1-12, driver ids 0-7; an index out of
// range is a script error).

#include <array>
#include <cstdint>
#include <string>

#include "game/GameCareer.h"
#include "script/ClassBind.h"

namespace vv {

class CupManager : public GameCareer, public ClassBind {
 public:
  static constexpr int kMaxRaces = 12;
  static constexpr int kSlots = 8;

  struct Race {
    std::string levelName = "?";
    int32_t level = 0, laps = 0, startPosition = 0;
    bool hasHandicap = false, hasUpgrade = false;
    int32_t handicap = 0;
    float upgrade = 0.0f;
    int32_t next[2] = {0, 0};
    int32_t positions[kSlots] = {};
    int32_t rules = 0, eventType = 0;
    bool locked = false, completed = false;
  };
  struct Slot {
    int32_t id = 0, points = 0;
  };

  CupManager() { ClearCup(); }

  int32_t CupSize() const override { return raceCount_; }
  bool IsCupActive() const override { return current_ != 0; }
  bool IsCupRaceLocked(int32_t race) const override { return InRange(race) && races_[size_t(race - 1)].locked; }
  bool IsCupRaceCompleted(int32_t race) const override {
    return InRange(race) && races_[size_t(race - 1)].completed;
  }
  // False while a race waits for its points; else true when the current
  // race is outside the cup or has no first successor.
  bool IsCupFinished() const override;
  void ClearCup() override;
  int32_t PlayerCupPoints(int32_t player) const override;
  int32_t PlayerCupRacePosition(int32_t player, int32_t race) const override;
  int32_t PlayerAtCupPosition(int32_t position) const override;
  bool CupAiHandicapLevel(int32_t* level) const override;
  bool CupAiUpgradeLevel(float* level) const override;

  // Clears, then reads the cup table on top of the stack; a table of more
  // than 12 races keeps the first 12.
  void PrepareFromScript(lua_State* L) override;
  bool IsRacePending() const override { return pending_; }
  void SetRacePending(bool pending) override { pending_ = pending; }
  void AwardRacePoints(const PostRace& post) override;
  int32_t CupPosition(int32_t driverId) const override;
  int32_t CurrentRace() const override { return current_; }
  void SetCurrentRace(int32_t race) override { current_ = race; }
  void SetDriverCount(int32_t count) override { drivers_ = count < 0 ? 0 : count > kSlots ? kSlots : count; }
  void SetDriverPoints(int32_t driverId, int32_t points) override;
  void SetRacePosition(int32_t race, int32_t driverId, int32_t position) override;
  void SetRaceFlags(int32_t race, bool locked, bool completed) override;
  void SortStandings() override;
  void AdvanceRace(int32_t cupChoice) override;
  bool CurrentRaceSettings(int32_t* level, int32_t* laps) const override;

  void UpdateSaveFlow() override {}
  // Binds the script object "CupManager" on a new state.
  void RegisterScriptTables(lua_State* L) override;

  // Successor k (1 or 2) of the current race, 0 outside the cup.
  int32_t NextRace(int32_t k) const;
  // A driver's finishing position in a race, 0 when either is out of range.
  int32_t RacePosition(int32_t race, int32_t driverId) const;
  int32_t Points(int32_t driverId) const;
  const std::string& Name() const { return name_; }
  // The race's level name ("?" out of range).
  const std::string& RaceLevelName(int32_t race) const;
  int32_t DriverCount() const { return drivers_; }
  const Race& RaceAt(int32_t race) const { return races_[size_t(race - 1)]; }
  const Slot& Standing(int32_t index) const { return slots_[size_t(index)]; }

 private:
  bool InRange(int32_t race) const { return race >= 1 && race <= raceCount_; }
  Slot* FindSlot(int32_t driverId);
  const Slot* FindSlot(int32_t driverId) const;

  std::array<Race, kMaxRaces> races_{};
  std::array<Slot, kSlots> slots_{};
  std::string name_;
  int32_t current_ = 0, raceCount_ = 0, drivers_ = 0;
  int32_t cupHandicap_ = 0;
  float cupUpgrade_ = 0.0f;
  bool pending_ = false;
};

}  // namespace vv
