#pragma once

// Stand-in: the cup manager, the profile, the high scores and the save flow.
// No cup is ever under way.

#include "game/GameCareer.h"

namespace vv {

class NullGameCareer : public GameCareer {
 public:
  void RestoreCupFromProfile() override {}
  int32_t CupSize() const override { return 0; }
  bool IsCupActive() const override { return false; }
  bool IsCupRaceLocked(int32_t) const override { return false; }
  bool IsCupRaceCompleted(int32_t) const override { return false; }
  bool IsCupFinished() const override { return false; }
  void ClearCup() override {}
  int32_t PlayerCupPoints(int32_t) const override { return 0; }
  int32_t PlayerCupRacePosition(int32_t, int32_t) const override { return 0; }
  int32_t PlayerAtCupPosition(int32_t) const override { return 0; }
  bool CupAiHandicapLevel(int32_t*) const override { return false; }
  void UpdateSaveFlow() override {}
  void RegisterScriptTables(lua_State*) override {}
};

}  // namespace vv
