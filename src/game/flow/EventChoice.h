#pragma once

// The event of an instant-action race, chosen at random by the program's
// generator before the race load: a car the player has unlocked, its skin,
// and a race of a cup of that car's career class.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "script/Lua.h"

namespace vv {

class GameProfile;
struct RaceData;

// A car of the profile's garage: its row of the car table, its career
// class (1 to 3, 4 and 5 the special classes) and whether it is locked.
struct CarChoice {
  int32_t car = 0;
  int32_t carClass = 0;
  bool locked = false;
};

// The profile's garage cars.
std::vector<CarChoice> ProfileCars(const GameProfile& profile);

// Instant action: `Car` drawn among the unlocked cars of class 1 to 3,
// `CarSkin` 1 to 5, then a cup of the car's class table (`Cups` of the
// table CareerClassName names) and a race
// of that cup (`Races`), whose `Level` and `Laps` the race takes. Every
// draw is `draw()` modulo the number of choices. Without a car to choose
// the first car of the list is taken (car 0 without any), and without a
// cup or a race the first race level with its own lap count.
void ChooseInstantAction(lua_State* L, std::span<const CarChoice> cars, int32_t firstRaceLevel, RaceData& race,
                         const std::function<uint32_t()>& draw);

}  // namespace vv
