#pragma once

// What the game object needs of the career: the cup in progress (its
// races, flags and standings), the save flow's per-frame tick, and the
// script objects of the cup manager, the high scores and the save flow.
// Races are numbered from 1, players from 1 and the cup's drivers by id
// from 0 (driver id = player number - 1). The career subsystem implements
// it; start-up installs it.

#include <cstdint>

#include "core/RefCounted.h"
#include "script/Lua.h"

namespace vv {

struct PostRace;

class GameCareer : public RefCounted<GameCareer> {
 public:
  virtual ~GameCareer() = default;

  virtual int32_t CupSize() const = 0;
  // A cup race is current.
  virtual bool IsCupActive() const = 0;
  virtual bool IsCupRaceLocked(int32_t race) const = 0;
  virtual bool IsCupRaceCompleted(int32_t race) const = 0;
  // No race is pending and the current race has no successor left.
  virtual bool IsCupFinished() const = 0;
  virtual void ClearCup() = 0;
  virtual int32_t PlayerCupPoints(int32_t player) const = 0;
  virtual int32_t PlayerCupRacePosition(int32_t player, int32_t race) const = 0;
  // The player at a place of the cup standings, 0 when none.
  virtual int32_t PlayerAtCupPosition(int32_t position) const = 0;
  // The current cup race's AI handicap level (the race's own, else the
  // cup's); false outside a cup.
  virtual bool CupAiHandicapLevel(int32_t* level) const = 0;
  // The current cup race's computer-driver upgrade level, 0..1 (the race's
  // own, else the cup's); false outside a cup.
  virtual bool CupAiUpgradeLevel(float* /*level*/) const { return false; }

  // The cup after a race and when a saved cup is resumed.
  // Reads the cup table on top of the state's stack: race 1 current and
  // open, its points pending.
  virtual void PrepareFromScript(lua_State* /*L*/) {}
  // A prepared race waits for its points.
  virtual bool IsRacePending() const { return false; }
  virtual void SetRacePending(bool /*pending*/) {}
  // Every driver's race points and finishing position (by slot, driver id
  // = slot) into the current race; the race completed, its successors
  // opened, the standings sorted.
  virtual void AwardRacePoints(const PostRace& /*post*/) {}
  // One plus the number of drivers with more points.
  virtual int32_t CupPosition(int32_t /*driverId*/) const { return 1; }
  virtual int32_t CurrentRace() const { return 0; }
  virtual void SetCurrentRace(int32_t /*race*/) {}
  virtual void SetDriverCount(int32_t /*count*/) {}
  virtual void SetDriverPoints(int32_t /*driverId*/, int32_t /*points*/) {}
  virtual void SetRacePosition(int32_t /*race*/, int32_t /*driverId*/, int32_t /*position*/) {}
  virtual void SetRaceFlags(int32_t /*race*/, bool /*locked*/, bool /*completed*/) {}
  // More points first, equal points by lower id.
  virtual void SortStandings() {}
  // The race build: the current race moves on to the successor of the
  // pre-race cup choice; the current race's level and laps (0 when its
  // index lies outside the cup), false without a current race.
  virtual void AdvanceRace(int32_t /*cupChoice*/) {}
  virtual bool CurrentRaceSettings(int32_t* /*level*/, int32_t* /*laps*/) const { return false; }

  // One tick of a profile load, save or device check in progress.
  virtual void UpdateSaveFlow() = 0;
  // The save flow's starts (each unless a flow runs; the end is posted
  // as 9006 or 9007) and the profile slot in use.
  virtual void StartSaveProfile(int32_t /*slot*/) {}
  virtual void StartLoadProfile(int32_t /*slot*/) {}
  virtual void StartGetSaveInfo() {}
  virtual int32_t ProfileSlot() const { return 0; }
  // The options file loaded on its own; whether a flow runs; whether a
  // player slot holds a save (the device asked again first).
  virtual void StartLoadOptions() {}
  virtual bool IsSaveFlowRunning() const { return false; }
  // Whether the flow is writing the player's profile (the screen says so).
  virtual bool IsSavingProfile() const { return false; }
  // The save device's status while a profile save waits on the player
  // (0 while it does not): the screen asks, the menus hold their keys.
  virtual int32_t SavePromptStatus() const { return 0; }
  static constexpr int32_t kSavePromptNoSpace = 2;
  virtual bool HasProfileSave(int32_t /*slot*/) { return false; }
  // One step of the scripts' data request, from the front end's frame.
  virtual void UpdateDataRequest() {}
  // The script table `Save` and the objects "HighScoreManager" and the cup
  // manager's, in a fresh script state.
  virtual void RegisterScriptTables(lua_State* L) = 0;
};

}  // namespace vv
