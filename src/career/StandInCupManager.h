#pragma once

// The cup in progress: up to 12 races read from a cup table, each with its
// level, laps, start position, AI levels, rules and up to two successors,
// and eight driver slots (id, points) kept in standing order. A prepared
// race waits for its points; awarding them completes it and opens its
// successors.
// The save flow ends every save and load at once, in the next frame.
// Stand-in: the career's cup manager with its script object and the save flow.

#include <array>
#include <cstdint>

#include "game/GameCareer.h"

namespace vv {

class StandInCupManager : public GameCareer {
 public:
  struct Race {
    int32_t level = 0, laps = 0, startPosition = 0;
    bool hasHandicap = false, hasUpgrade = false;
    int32_t handicap = 0;
    float upgrade = 0.0f;
    int32_t next[2] = {0, 0};
    int32_t positions[8] = {};
    int32_t rules = 0, eventType = 0;
    bool locked = false, completed = false;
  };
  struct Slot {
    int32_t id = 0, points = 0;
  };

  StandInCupManager() { ClearCup(); }

  int32_t CupSize() const override { return raceCount_; }
  bool IsCupActive() const override { return current_ != 0; }
  bool IsCupRaceLocked(int32_t race) const override { return InRange(race) && races_[size_t(race - 1)].locked; }
  bool IsCupRaceCompleted(int32_t race) const override {
    return InRange(race) && races_[size_t(race - 1)].completed;
  }
  bool IsCupFinished() const override;
  void ClearCup() override;
  int32_t PlayerCupPoints(int32_t player) const override;
  int32_t PlayerCupRacePosition(int32_t player, int32_t race) const override;
  int32_t PlayerAtCupPosition(int32_t position) const override;
  bool CupAiHandicapLevel(int32_t* level) const override;
  bool CupAiUpgradeLevel(float* level) const override;

  void PrepareFromScript(lua_State* L) override;
  bool IsRacePending() const override { return pending_; }
  void AwardRacePoints(const PostRace& post) override;
  int32_t CupPosition(int32_t driverId) const override;
  int32_t CurrentRace() const override { return current_; }
  void SetCurrentRace(int32_t race) override { current_ = race; }
  void SetDriverCount(int32_t count) override { drivers_ = count < 0 ? 0 : count > 8 ? 8 : count; }
  void SetDriverPoints(int32_t driverId, int32_t points) override;
  void SetRacePosition(int32_t race, int32_t driverId, int32_t position) override;
  void SetRaceFlags(int32_t race, bool locked, bool completed) override;
  void SortStandings() override;
  void AdvanceRace(int32_t cupChoice) override;
  bool CurrentRaceSettings(int32_t* level, int32_t* laps) const override;

  void UpdateSaveFlow() override {}
  // Nothing is written or read yet: a save or load ends at once.
  void StartSaveProfile(int32_t slot) override;
  void StartLoadProfile(int32_t slot) override;
  void RegisterScriptTables(lua_State*) override {}

  int32_t DriverCount() const { return drivers_; }
  const Race& RaceAt(int32_t race) const { return races_[size_t(race - 1)]; }
  const Slot& Standing(int32_t index) const { return slots_[size_t(index)]; }

 private:
  bool InRange(int32_t race) const { return race >= 1 && race <= raceCount_; }
  Slot* FindSlot(int32_t driverId);
  const Slot* FindSlot(int32_t driverId) const;

  std::array<Race, 12> races_{};
  std::array<Slot, 8> slots_{};
  int32_t current_ = 0, raceCount_ = 0, drivers_ = 0;
  int32_t cupHandicap_ = 0;
  float cupUpgrade_ = 0.0f;
  bool pending_ = false;
};

}  // namespace vv
