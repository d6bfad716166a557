// The game object's career work around a race: the rewards read when a
// career race loads, and after the race the winnings, unlocks and the cup
// in progress that the profile keeps.

#include <algorithm>
#include <string_view>

#include "game/GameCareer.h"
#include "game/GameProfile.h"
#include "game/flow/CareerAwards.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceSetup.h"
#include "game/rules/GameRules.h"
#include "script/ScriptHost.h"

namespace vv {

namespace {

// Null when there is no script host, so callers have a single pointer to test before they touch
// Lua.
lua_State* HostState() {
  ScriptHost* host = ScriptHost::Instance();
  return host ? host->State() : nullptr;
}

constexpr int32_t kCareerAiDrivers = 7;

}  // namespace

void GameFlow::ReadCupRewards(const char* className, const char* list, int32_t number) {
  // The vv:: is needed: inside this method the bare name finds the member itself and hides the
  // free function.
  if (lua_State* L = HostState()) vv::ReadCupRewards(L, className, list, number, race_);
}

// Walks className[list][number] through the Lua globals. A level that is not a table puts nil in
// place of the next one, because indexing nil would raise a Lua error; the last test then returns
// false.
bool GameFlow::PrepareCupFromScript(const char* className, const char* list, int32_t number) {
  lua_State* L = HostState();
  GameCareer* career = GameCareer::Instance();
  if (!L || !career || !className) return false;
  const int top = lua_gettop(L);
  lua_getglobal(L, className);
  if (lua_istable(L, -1)) lua_getfield(L, -1, list);
  else lua_pushnil(L);
  if (lua_istable(L, -1)) lua_rawgeti(L, -1, number);
  else lua_pushnil(L);
  const bool found = lua_istable(L, -1);
  // The entry's table is on top of the stack at this call.
  if (found) career->PrepareFromScript(L);
  // Drops whatever was pushed since entry, on the found and the not-found path alike.
  lua_settop(L, top);
  return found;
}

void GameFlow::UpdateCareerAfterRace() {
  GameProfile* profile = GameProfile::Instance();
  GameCareer* career = GameCareer::Instance();
  if (!profile || !career) return;
  const PlayerRecord* player1 = currentRules ? currentRules->FindRecord(1) : nullptr;
  vv::UpdateCareerAfterRace(race_, player1, *profile, *career);
}

void GameFlow::StoreCupProgress() {
  GameProfile* profile = GameProfile::Instance();
  GameCareer* career = GameCareer::Instance();
  if (profile && career) vv::StoreCupProgress(race_, *profile, *career);
}

void GameFlow::SetupCareerPlayer() {
  const GameProfile* profile = GameProfile::Instance();
  const CareerProgress career = profile ? profile->Career() : CareerProgress{};
  // Ends at the first NUL or at the array's end, so a name that fills the array needs no
  // terminator. The view points into the local copy above and must not outlive it.
  const std::u16string_view name(career.name, std::find(std::begin(career.name), std::end(career.name), u'\0'));
  SetupSinglePlayer(race_, career.charType, name);
  // A career race is driven in the garage car chosen for it; a single or
  // stunt race in the car of the menus.
  if (race_.preRace.Mode == GM_CAREER && race_.rulesKind != GR_STUNT) {
    PlayerInfo& player = race_.playerInfo[0];
    // selectedCar counts from 1 and Car from 0: 3 gives 2, while 0 and 1 both give 0.
    player.Car = std::max(career.selectedCar - 1, 0);
    player.CarSkin = profile ? profile->GarageCarSkin(player.Car) : 1;
  }
}

// Race data and cup are emptied before the profile is checked, so a profile with no active
// selection leaves both empty.
void GameFlow::RestoreCupFromProfile() {
  ResetRaceData();
  GameProfile* profile = GameProfile::Instance();
  GameCareer* career = GameCareer::Instance();
  if (!career) return;
  career->ClearCup();
  if (!profile || profile->Career().activeSelection == 0) return;
  const CareerProgress& progress = profile->Career();
  const bool cup = progress.ActiveCup() != 0;
  // A nonzero cup number takes precedence: cup 2 reads Cups[2], while cup 0 with event 3 reads
  // Events[3].
  if (!PrepareCupFromScript(CareerClassName(progress.currentClass), cup ? "Cups" : "Events",
                            cup ? progress.ActiveCup() : progress.ActiveEvent()))
    return;
  SetupCareerPlayer();
  AddAiPlayers(race_, kCareerAiDrivers);
  RestoreCupProgress(*profile, *career);
}

}  // namespace vv
