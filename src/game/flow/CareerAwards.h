#pragma once

// The career after a race: what a class's cup or event pays (read when the
// race loads), the money, positions, unlocks and award cars the race earns
// (written into the awards block for the results screens), and the cup in
// progress kept in the profile so that a reloaded profile resumes it.

#include <cstdint>

#include "script/Lua.h"

namespace vv {

class GameCareer;
class GameProfile;
class PlayerRecord;
struct RaceData;

// The awards of cup or event `number` of `list` ("Cups" or "Events") in the
// class table `className` of the state: the class's award car (-1 when it
// names none), the cup's car, its prize money by place, its money per crash
// bonus and per driver award, and the number of cups (events) of the class.
// Missing fields read 0.
void ReadCupRewards(lua_State* L, const char* className, const char* list, int32_t number, RaceData& race);

// The first player's winnings and the career's progress after a race;
// `player1` holds the first player's crash-bonus counts (none: 0).
void UpdateCareerAfterRace(RaceData& race, const PlayerRecord* player1, GameProfile& profile, GameCareer& cup);

// A career race into the profile's cup in progress: the points and places
// of a finished race (awarded first while the race is pending), the race
// flags and the race last played; a finished cup is forgotten. After an
// unfinished race the cup goes back to the race the profile holds, or is
// given up when it holds none.
void StoreCupProgress(RaceData& race, GameProfile& profile, GameCareer& cup);

// The class table of career class 1..4 ("ClassC", "ClassB", "ClassA",
// "Finals"), null otherwise.
const char* CareerClassName(int32_t cls);

// The saved cup's points, places, race flags and current race back into
// the cup manager, which has just read the cup's table; the drivers are
// those with a place in race 1.
void RestoreCupProgress(const GameProfile& profile, GameCareer& cup);

}  // namespace vv
