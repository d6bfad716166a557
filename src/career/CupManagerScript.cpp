// The script object "CupManager": the menus prepare a cup from its table
// and read its races and standings. Races are 1-12 and driver ids 0-7; an
// index out of range stops the script with an error naming the function
// and the value.

#include "career/CareerScriptArgs.h"
#include "career/CupManager.h"
#include "career/HighScoreManager.h"

namespace vv {

namespace {

using career::CheckIndex;
using career::PushBool;
using career::PushNumber;

// Argument 1 is the object the method was called on, so a method's own arguments start at 2.
CupManager& Self(lua_State* L) { return *CheckScriptObject<CupManager>(L, 1); }

// Checked against the 12 races a cup can hold, not the size of this one. In a cup of five, race 9
// raises no error and simply reads as neither locked nor completed.
int32_t RaceArg(lua_State* L, int arg, const char* function) {
  return CheckIndex(L, arg, 1, CupManager::kMaxRaces, function, "race");
}
int32_t DriverArg(lua_State* L, int arg, const char* function) {
  return CheckIndex(L, arg, 0, CupManager::kSlots - 1, function, "driver");
}

int PrepareFromScript(lua_State* L) {
  CupManager& self = Self(L);
  luaL_checktype(L, 2, LUA_TTABLE);
  // The manager takes the table from the top of the stack, so extra arguments are dropped first.
  lua_settop(L, 2);
  self.PrepareFromScript(L);
  return 0;
}
int Clear(lua_State* L) {
  Self(L).ClearCup();
  return 0;
}
int IsCupActive(lua_State* L) { return PushBool(L, Self(L).IsCupActive()); }
int IsCupFinished(lua_State* L) { return PushBool(L, Self(L).IsCupFinished()); }
int GetCurrentRaceIndex(lua_State* L) { return PushNumber(L, Self(L).CurrentRace()); }
int GetNextRaceIndex(lua_State* L) {
  // The result is 0 when the current race has no such successor or lies outside the cup.
  return PushNumber(L, Self(L).NextRace(CheckIndex(L, 2, 1, 2, "CupManager:GetNextRaceIndex", "successor")));
}
int GetCupSize(lua_State* L) { return PushNumber(L, Self(L).CupSize()); }
int IsRaceLocked(lua_State* L) { return PushBool(L, Self(L).IsCupRaceLocked(RaceArg(L, 2, "CupManager:IsRaceLocked"))); }
int IsRaceCompleted(lua_State* L) {
  return PushBool(L, Self(L).IsCupRaceCompleted(RaceArg(L, 2, "CupManager:IsRaceCompleted")));
}
int GetCupPoints(lua_State* L) { return PushNumber(L, Self(L).Points(DriverArg(L, 2, "CupManager:GetCupPoints"))); }
int GetCupPosition(lua_State* L) {
  return PushNumber(L, Self(L).CupPosition(DriverArg(L, 2, "CupManager:GetCupPosition")));
}
int GetRacePosition(lua_State* L) {
  // The race is checked in a statement of its own, so when both arguments are bad the error names
  // the race.
  const int32_t race = RaceArg(L, 2, "CupManager:GetRacePosition");
  return PushNumber(L, Self(L).RacePosition(race, DriverArg(L, 3, "CupManager:GetRacePosition")));
}
int GetNumDrivers(lua_State* L) { return PushNumber(L, Self(L).DriverCount()); }
// Tells whether some driver holds exactly this place. With points 10, 8, 8, 5 the places are 1, 2,
// 2, 4, so place 3 gives false. The argument is clamped rather than range-checked, so a place
// beyond the drivers also gives false instead of an error.
int IsCupPositionVisible(lua_State* L) {
  const CupManager& self = Self(L);
  const int32_t position = career::CheckInt(L, 2);
  for (int32_t id = 0; id < self.DriverCount(); ++id)
    if (self.CupPosition(id) == position) return PushBool(L, true);
  return PushBool(L, false);
}

// Scripts reach the functions above by the names in this list, and the end marker has to stay
// last.
ScriptRegistration g_cupMethods[] = {
    {"PrepareFromScript", &PrepareFromScript, 0},
    {"Clear", &Clear, 0},
    {"IsCupActive", &IsCupActive, 0},
    {"IsCupFinished", &IsCupFinished, 0},
    {"GetCurrentRaceIndex", &GetCurrentRaceIndex, 0},
    {"GetNextRaceIndex", &GetNextRaceIndex, 0},
    {"GetCupSize", &GetCupSize, 0},
    {"IsRaceLocked", &IsRaceLocked, 0},
    {"IsRaceCompleted", &IsRaceCompleted, 0},
    {"GetCupPoints", &GetCupPoints, 0},
    {"GetCupPosition", &GetCupPosition, 0},
    {"GetRacePosition", &GetRacePosition, 0},
    {"GetNumDrivers", &GetNumDrivers, 0},
    {"IsCupPositionVisible", &IsCupPositionVisible, 0},
    kScriptListEnd,
};

}  // namespace

void CupManager::RegisterScriptTables(lua_State* L) {
  // Collection must not delete the object: Lua is only lent `this`, which it did not create.
  RegisterScriptClass<CupManager>(L, "CupManager", {g_cupMethods}, {.objectVariables = true, .deleteOnCollect = false});
  PushScriptObject(L, this);
  // Setting the global also pops the object, which leaves the stack as it was.
  lua_setglobal(L, "CupManager");
  // The menus read the high scores beside the career's tables.
  if (auto* scores = dynamic_cast<HighScoreManager*>(GameHighScores::Instance())) scores->RegisterScriptObject(L);
}

}  // namespace vv
