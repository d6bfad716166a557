#pragma once

// What the game object needs of the career: the cup in progress (its
// races, flags and standings), the save flow's per-frame tick, and the
// script objects of the cup manager, the high scores and the save flow.
// Races and players are numbered from 1. The career subsystem implements
// it; start-up installs it.

#include <cstdint>

#include "core/RefCounted.h"
#include "script/Lua.h"

namespace vv {

class GameCareer : public RefCounted<GameCareer> {
 public:
  virtual ~GameCareer() = default;

  virtual void RestoreCupFromProfile() = 0;
  virtual int32_t CupSize() const = 0;
  // A cup race is current.
  virtual bool IsCupActive() const = 0;
  virtual bool IsCupRaceLocked(int32_t race) const = 0;
  virtual bool IsCupRaceCompleted(int32_t race) const = 0;
  virtual bool IsCupFinished() const = 0;
  virtual void ClearCup() = 0;
  virtual int32_t PlayerCupPoints(int32_t player) const = 0;
  virtual int32_t PlayerCupRacePosition(int32_t player, int32_t race) const = 0;
  // The player at a place of the cup standings, 0 when none.
  virtual int32_t PlayerAtCupPosition(int32_t position) const = 0;
  // The current cup race's AI handicap level (the race's own, else the
  // cup's); false outside a cup.
  virtual bool CupAiHandicapLevel(int32_t* level) const = 0;

  // One tick of a profile load, save or device check in progress.
  virtual void UpdateSaveFlow() = 0;
  // The script table `Save` and the objects "HighScoreManager" and the cup
  // manager's, in a fresh script state.
  virtual void RegisterScriptTables(lua_State* L) = 0;
};

}  // namespace vv
