/*
 * Steps a cup through its races and keeps the standings. Preparing fills the races from a Lua
 * table and leaves race 1 pending; awarding adds the points, records the positions, unlocks the
 * successors and sorts; advancing picks a successor and makes it pending. Preparing also resets
 * the driver count, so the count has to be set afterwards or no driver receives points. Race
 * numbers start at 1 and are stored at number - 1, and 0 stands for no race.
 */
#include "career/CupManager.h"

#include <algorithm>

#include "game/flow/RaceData.h"
#include "script/ScriptNumber.h"

namespace vv {

namespace {

bool Number(lua_State* L, int table, const char* key, double* out) {
  lua_getfield(L, table, key);
  // The type is compared directly because lua_isnumber would also accept a string such as "3". On
  // false, *out keeps its old value.
  const bool number = lua_type(L, -1) == LUA_TNUMBER;
  if (number) *out = double(lua_tonumber(L, -1));
  lua_pop(L, 1);
  return number;
}

int32_t IntField(lua_State* L, int table, const char* key) {
  lua_getfield(L, table, key);
  const int32_t value = ScriptNumberToInt(L, -1);
  lua_pop(L, 1);
  return value;
}

// A level fraction read from a cup table; what is no number reads 0.
float Fraction(double value) { return value == value ? float(value) : 0.0f; }

// The "Name" of element `level` of the global table "Levels", "?" when
// there is none.
std::string LevelName(lua_State* L, int32_t level) {
  // One lua_settop at the end drops however many values were pushed, from one to three. The race
  // loop calls this with its own table on the stack and needs it still on top afterwards.
  const int top = lua_gettop(L);
  std::string name = "?";
  lua_getglobal(L, "Levels");
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, level);
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, "Name");
      if (lua_type(L, -1) == LUA_TSTRING) name = lua_tostring(L, -1);
    }
  }
  lua_settop(L, top);
  return name;
}

}  // namespace

void CupManager::ClearCup() {
  races_.fill(Race{});
  // Each id from 0 to 7 gets exactly one slot. Later steps reorder the slots or change their
  // points, but never their ids.
  for (int i = 0; i < kSlots; ++i) slots_[size_t(i)] = {i, 0};
  name_.clear();
  current_ = raceCount_ = drivers_ = cupHandicap_ = 0;
  cupUpgrade_ = 0.0f;
  pending_ = false;
}

// Order matters here: the last race has no successor, yet the cup is not finished until that race
// has its points. A cleared cup counts as finished, since race 0 is out of range.
bool CupManager::IsCupFinished() const {
  if (pending_) return false;
  return !InRange(current_) || races_[size_t(current_ - 1)].next[0] == 0;
}

void CupManager::PrepareFromScript(lua_State* L) {
  ClearCup();
  // The absolute index stays valid while fields are pushed above the table. Without a table the
  // cup stays cleared, with current race 0, and so is not active.
  const int cup = lua_gettop(L);
  if (!lua_istable(L, cup)) return;
  double value = 0;
  lua_getfield(L, cup, "Name");
  name_ = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "?";
  lua_pop(L, 1);
  cupHandicap_ = IntField(L, cup, "AIHandicapLevel");
  cupUpgrade_ = Number(L, cup, "AIUpgradeLevel", &value) ? Fraction(value) : 0.0f;
  lua_getfield(L, cup, "Races");
  if (lua_istable(L, -1)) {
    // The layout holds 12 races: the rest of a longer list is dropped.
    raceCount_ = std::min(int32_t(lua_objlen(L, -1)), int32_t(kMaxRaces));
    for (int32_t i = 1; i <= raceCount_; ++i) {
      Race& race = races_[size_t(i - 1)];
      lua_rawgeti(L, -1, i);
      if (lua_istable(L, -1)) {
        const int t = lua_gettop(L);
        race.level = IntField(L, t, "Level");
        race.laps = IntField(L, t, "Laps");
        race.startPosition = IntField(L, t, "StartPosition");
        // Whether the race names a level is kept apart from the level itself, so that an explicit
        // 0 still overrides the cup's level.
        race.hasHandicap = Number(L, t, "AIHandicapLevel", &value);
        race.handicap = IntField(L, t, "AIHandicapLevel");
        if ((race.hasUpgrade = Number(L, t, "AIUpgradeLevel", &value))) race.upgrade = Fraction(value);
        // The event type is read only beside a numeric "Rules"; otherwise both stay 0.
        if (Number(L, t, "Rules", &value)) {
          race.rules = IntField(L, t, "Rules");
          race.eventType = IntField(L, t, "EventType");
        }
        race.levelName = LevelName(L, race.level);
        lua_getfield(L, t, "NextIndex");
        // "NextIndex" may be one race number or a table of two. Without it the races run in list
        // order: in a cup of three, 1 leads to 2, 2 to 3, and 3 to 0, which ends the cup.
        if (lua_type(L, -1) == LUA_TNUMBER) {
          race.next[0] = ScriptNumberToInt(L, -1);
        } else if (lua_istable(L, -1)) {
          for (int k = 0; k < 2; ++k) {
            lua_rawgeti(L, -1, k + 1);
            race.next[k] = ScriptNumberToInt(L, -1);
            lua_pop(L, 1);
          }
        } else {
          race.next[0] = i < raceCount_ ? i + 1 : 0;
        }
        lua_pop(L, 1);
      } else {
        race.next[0] = i < raceCount_ ? i + 1 : 0;
      }
      // Only the first race starts open; the others wait until awarding a race that leads to them.
      race.locked = i != 1;
      lua_pop(L, 1);
    }
  }
  lua_settop(L, cup);
  current_ = 1;
  pending_ = true;
}

void CupManager::AwardRacePoints(const PostRace& post) {
  if (InRange(current_)) {
    Race& race = races_[size_t(current_ - 1)];
    for (int32_t i = 0; i < drivers_; ++i) {
      Slot& slot = slots_[size_t(i)];
      // The id indexes the arrays of the race result, so it has to lie within them.
      if (slot.id < 0 || slot.id >= kMaxRacePlayers) continue;
      // Points accumulate, so a second call for the same race would add them again.
      slot.points += post.RacePoints[slot.id];
      race.positions[slot.id] = post.PlayerPosition[slot.id];
    }
    race.completed = true;
    for (int32_t next : race.next)
      if (InRange(next)) races_[size_t(next - 1)].locked = false;
  }
  pending_ = false;
  SortStandings();
}

void CupManager::AdvanceRace(int32_t cupChoice) {
  // Only a race that has its points moves on; choice 1 takes the second
  // successor when the race has one.
  if (pending_ || !InRange(current_)) return;
  const Race& race = races_[size_t(current_ - 1)];
  // With successors {3, 4}, choice 1 leads to 4 and any other choice to 3. With {3, 0}, choice 1
  // also leads to 3.
  const int32_t next = cupChoice == 1 && race.next[1] != 0 ? race.next[1] : race.next[0];
  if (!InRange(next)) return;
  current_ = next;
  pending_ = true;
}

int32_t CupManager::NextRace(int32_t k) const {
  if (!InRange(current_) || k < 1 || k > 2) return 0;
  return races_[size_t(current_ - 1)].next[k - 1];
}

bool CupManager::CurrentRaceSettings(int32_t* level, int32_t* laps) const {
  // A current race the cup does not hold (a cup without races, a saved
  // race number past them) has no settings: the level stays the menus'.
  if (!InRange(current_)) return false;
  *level = races_[size_t(current_ - 1)].level;
  *laps = races_[size_t(current_ - 1)].laps;
  return true;
}

void CupManager::SortStandings() {
  // Only the slots in use are sorted. Equal points fall back to the lower id, which fixes the
  // order although std::sort is not stable.
  std::sort(slots_.begin(), slots_.begin() + drivers_, [](const Slot& a, const Slot& b) {
    return a.points != b.points ? a.points > b.points : a.id < b.id;
  });
}

CupManager::Slot* CupManager::FindSlot(int32_t driverId) {
  for (Slot& slot : slots_)
    if (slot.id == driverId) return &slot;
  return nullptr;
}

const CupManager::Slot* CupManager::FindSlot(int32_t driverId) const {
  for (const Slot& slot : slots_)
    if (slot.id == driverId) return &slot;
  return nullptr;
}

int32_t CupManager::Points(int32_t driverId) const {
  const Slot* slot = FindSlot(driverId);
  return slot ? slot->points : 0;
}

int32_t CupManager::CupPosition(int32_t driverId) const {
  const int32_t points = Points(driverId);
  int32_t position = 1;
  // Counts the slots with strictly more points, so ties share a place and the sort order does not
  // matter: points 10, 8, 8, 5 give places 1, 2, 2, 4.
  for (const Slot& slot : slots_) position += slot.points > points;
  return position;
}

// Players are numbered from 1 and driver ids from 0.
int32_t CupManager::PlayerCupPoints(int32_t player) const { return Points(player - 1); }

int32_t CupManager::RacePosition(int32_t race, int32_t driverId) const {
  if (race < 1 || race > kMaxRaces || driverId < 0 || driverId >= kSlots) return 0;
  return races_[size_t(race - 1)].positions[driverId];
}

int32_t CupManager::PlayerCupRacePosition(int32_t player, int32_t race) const {
  return InRange(race) ? RacePosition(race, player - 1) : 0;
}

const std::string& CupManager::RaceLevelName(int32_t race) const {
  static const std::string kNone = "?";
  return InRange(race) ? races_[size_t(race - 1)].levelName : kNone;
}

int32_t CupManager::PlayerAtCupPosition(int32_t position) const {
  if (position < 1 || position > drivers_) return 0;
  // Relies on the slots being sorted. Tied drivers get separate places here, unlike in
  // CupPosition.
  return slots_[size_t(position - 1)].id + 1;
}

bool CupManager::CupAiHandicapLevel(int32_t* level) const {
  if (!InRange(current_)) return false;
  const Race& race = races_[size_t(current_ - 1)];
  *level = race.hasHandicap ? race.handicap : cupHandicap_;
  return true;
}

bool CupManager::CupAiUpgradeLevel(float* level) const {
  if (!InRange(current_)) return false;
  const Race& race = races_[size_t(current_ - 1)];
  *level = race.hasUpgrade ? race.upgrade : cupUpgrade_;
  return true;
}

void CupManager::SetDriverPoints(int32_t driverId, int32_t points) {
  // The standings are not sorted again here; SortStandings has to follow once the points are set.
  if (Slot* slot = FindSlot(driverId)) slot->points = points;
}

void CupManager::SetRacePosition(int32_t race, int32_t driverId, int32_t position) {
  if (race >= 1 && race <= kMaxRaces && driverId >= 0 && driverId < kSlots)
    races_[size_t(race - 1)].positions[driverId] = position;
}

void CupManager::SetRaceFlags(int32_t race, bool locked, bool completed) {
  if (!InRange(race)) return;
  races_[size_t(race - 1)].locked = locked;
  races_[size_t(race - 1)].completed = completed;
}

}  // namespace vv
