/*
 * Clears the race data and answers lookups by player number, player type and stunt kind.
 */
#include "game/flow/RaceData.h"

#include <cstring>

namespace vv {

void RaceData::Reset() {
  // The memset wipes the whole struct, so the cup count is saved around it; the members must stay
  // plain data for this to work.
  const int32_t cups = classCupCount;
  std::memset(this, 0, sizeof *this);
  classCupCount = cups;
  preRace.NitroMultiplier = 1.0f;
  preRace.DamageMultiplier = 1.0f;
}

const PlayerInfo* RaceData::Player(int number) const {
  return number >= 1 && number <= kMaxRacePlayers ? &playerInfo[number - 1] : nullptr;
}

// Looks at all eight slots whatever NumPlayers says, so right after Reset type 0 counts 8.
int RaceData::CountPlayersOfType(int type) const {
  int count = 0;
  for (const PlayerInfo& p : playerInfo) count += p.Type == type;
  return count;
}

const char* StuntKindName(int kind) {
  static const char* const kNames[kNumStuntKinds] = {"Curling",  "Bullseye",  "HighJump",   "StoneSkipping",
                                                     "RingOfFire", "Darts",   "Breakdown",  "RoyalFlush",
                                                     "SkiJump",  "FieldGoal", "Bowling",    "Basketball",
                                                     "Baseball", "Soccer"};
  return kind >= 1 && kind <= kNumStuntKinds ? kNames[kind - 1] : nullptr;
}

}  // namespace vv
