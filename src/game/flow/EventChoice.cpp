/*
 * Draws a car, a skin, a cup and a race, in that order, into the race's preRace block. ProfileCars
 * copies the garage into plain records, whose class and lock decide which cars ChooseInstantAction
 * may draw. The chosen car's class table in Lua then supplies level and laps.
 */
#include "game/flow/EventChoice.h"

#include "game/GameProfile.h"
#include "game/flow/CareerAwards.h"
#include "game/flow/RaceData.h"
#include "script/ScriptNumber.h"

namespace vv {

namespace {

constexpr int32_t kInstantActionClasses = 3;
constexpr uint32_t kSkins = 5;

// The length of the array table at `index`, 0 when it is not a table.
int32_t TableLength(lua_State* L, int index) { return lua_istable(L, index) ? int32_t(lua_objlen(L, index)) : 0; }

int32_t IntField(lua_State* L, int index, const char* key) {
  // A relative index still works here, as it is resolved before the value is pushed.
  lua_getfield(L, index, key);
  const int32_t value = ScriptNumberToInt(L, -1);
  lua_pop(L, 1);
  return value;
}

}  // namespace

std::vector<CarChoice> ProfileCars(const GameProfile& profile) {
  std::vector<CarChoice> cars;
  for (int32_t car = 0; car < profile.NumGarageCars(); ++car)
    cars.push_back({car, profile.GarageCarClass(car), profile.IsCarLocked(car)});
  return cars;
}

void ChooseInstantAction(lua_State* L, std::span<const CarChoice> cars, int32_t firstRaceLevel, RaceData& race,
                         const std::function<uint32_t()>& draw) {
  PreRace& pre = race.preRace;
  std::vector<const CarChoice*> open;
  for (const CarChoice& c : cars)
    if (!c.locked && c.carClass >= 1 && c.carClass <= kInstantActionClasses) open.push_back(&c);
  // A count of 0 would divide by zero: the first car and the first race
  // level stand in.
  const CarChoice* chosen = nullptr;
  if (!open.empty()) chosen = open[draw() % uint32_t(open.size())];
  else if (!cars.empty()) chosen = &cars[0];
  pre.Car = chosen ? chosen->car : 0;
  // A draw of 7 gives skin 3.
  pre.CarSkin = int32_t(draw() % kSkins) + 1;
  // Set before the lookups, so that a missing table at any depth leaves this level and 0 laps
  // standing.
  pre.Level = firstRaceLevel;
  pre.Laps = 0;
  if (open.empty() || !L) return;
  const char* className = CareerClassName(chosen->carClass);
  if (!className) return;
  const int top = lua_gettop(L);
  lua_getglobal(L, className);
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "Cups");
    const int32_t cups = TableLength(L, -1);
    if (cups > 0) {
      // Lua arrays count from 1: with 4 cups a draw of 10 reads entry 3.
      lua_rawgeti(L, -1, int(draw() % uint32_t(cups)) + 1);
      if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "Races");
        const int32_t races = TableLength(L, -1);
        if (races > 0) {
          lua_rawgeti(L, -1, int(draw() % uint32_t(races)) + 1);
          if (lua_istable(L, -1)) {
            pre.Laps = IntField(L, -1, "Laps");
            if (const int32_t level = IntField(L, -1, "Level"); level > 0) pre.Level = level;
          }
        }
      }
    }
  }
  // Drops whatever the nested lookups pushed, however deep they got.
  lua_settop(L, top);
}

}  // namespace vv
