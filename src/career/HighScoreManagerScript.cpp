// The script object "HighScoreManager": the menus read one entry of a table
// as a Lua table. A level id, arena id, stunt kind or rank (1-10) that names
// no entry gives {valid = false} and reads nothing.

#include <algorithm>

#include "career/HighScoreManager.h"
#include "game/flow/GameFlow.h"
#include "script/ScriptWideString.h"

namespace vv {

namespace {

// Argument 1 of a call is the script object itself, so the script's own arguments start at 2.
HighScoreManager& Self(lua_State* L) { return *CheckScriptObject<HighScoreManager>(L, 1); }

// A number in lo..hi, or lo - 1 for anything else (NaN included).
int32_t IndexOrNone(lua_State* L, int arg, int32_t lo, int32_t hi) {
  // A value that is no number raises a Lua error here and ends the call.
  const lua_Number n = luaL_checknumber(L, arg);
  // The negated test also catches NaN, which fails both comparisons. Testing before the cast keeps
  // the conversion defined, and n < hi + 1 lets 10.5 through as rank 10.
  if (!(n >= lo && n < hi + 1)) return lo - 1;
  return int32_t(n);
}
// A level or arena id; what no id can be is -1.
int32_t IdArg(lua_State* L, int arg) {
  const lua_Number n = luaL_checknumber(L, arg);
  // The fraction is dropped, so 3.7 becomes 3; 2147483647 itself already counts as no id.
  return n >= 0 && n < 2147483647.0 ? int32_t(n) : -1;
}
// Scripts count ranks from 1 and the tables from 0: 10 becomes 9, and a refused rank comes back as
// 0 and becomes -1.
int32_t RankArg(lua_State* L, int arg) { return IndexOrNone(L, arg, 1, HighScoreManager::kRanks) - 1; }

int PushInvalid(lua_State* L) {
  lua_createtable(L, 0, 1);
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "valid");
  return 1;
}
// Expects the table on top of the stack; pushing the value moves it to -2, and lua_setfield pops
// the value again.
void SetNumber(lua_State* L, const char* key, lua_Number value) {
  lua_pushnumber(L, value);
  lua_setfield(L, -2, key);
}
// A new table with the entry's name, car id and validity.
void PushEntry(lua_State* L, const HighScoreManager::Name& name, int32_t car, bool valid) {
  // Room for five fields: the three set here and up to two that the caller adds to the table left
  // on the stack.
  lua_createtable(L, 0, 5);
  PushScriptWString(L, name.data());
  lua_setfield(L, -2, "name");
  SetNumber(L, "carid", car);
  lua_pushboolean(L, valid);
  lua_setfield(L, -2, "valid");
}

int GetRacingHighScore(lua_State* L) {
  HighScoreManager& self = Self(L);
  // The rank is argument 4; argument 3 is not looked at.
  const int table = self.RaceTableOf(IdArg(L, 2));
  const int32_t rank = RankArg(L, 4);
  if (table < 0 || rank < 0) return PushInvalid(L);
  const auto& e = self.Race(table, rank);
  // An empty entry still gets its fields, so a script has to test "valid" before it shows the
  // time.
  PushEntry(L, e.name, e.car, e.time != HighScoreManager::kEmptyTime);
  SetNumber(L, "laptime", e.time);
  return 1;
}
int GetSurDerbyHighScore(lua_State* L) {
  HighScoreManager& self = Self(L);
  const int table = self.DerbyTableOf(IdArg(L, 2));
  const int32_t rank = RankArg(L, 4);
  if (table < 0 || rank < 0) return PushInvalid(L);
  const auto& e = self.Survival(table, rank);
  PushEntry(L, e.name, e.car, e.time != HighScoreManager::kEmptyTime);
  SetNumber(L, "time", e.time);
  SetNumber(L, "carsdestroyed", e.wrecks);
  return 1;
}
int GetWreDerbyHighScore(lua_State* L) {
  HighScoreManager& self = Self(L);
  const int table = self.DerbyTableOf(IdArg(L, 2));
  const int32_t rank = RankArg(L, 4);
  if (table < 0 || rank < 0) return PushInvalid(L);
  const auto& e = self.Wrecking(table, rank);
  PushEntry(L, e.name, e.car, e.points > 0);
  SetNumber(L, "points", e.points);
  return 1;
}
int GetStuntHighScore(lua_State* L) {
  HighScoreManager& self = Self(L);
  // Kinds 0 and 1 both give table 0 and kind 14 gives table 13; a kind out of range stays -1.
  const int table = HighScoreManager::StuntTable(IndexOrNone(L, 2, 0, HighScoreManager::kStuntTables));
  const int32_t rank = RankArg(L, 3);
  if (table < 0 || rank < 0) return PushInvalid(L);
  const auto& e = self.Stunt(table, rank);
  // One test covers both sorts of empty entry: 0 where a high score wins, kEmptyLowScore where the
  // smallest wins.
  PushEntry(L, e.name, e.car, e.score > 0.0f && e.score < HighScoreManager::kEmptyLowScore);
  SetNumber(L, "score", e.score);
  return 1;
}

ScriptRegistration g_highScoreMethods[] = {
    {"GetRacingHighScore", &GetRacingHighScore, 0},
    {"GetSurDerbyHighScore", &GetSurDerbyHighScore, 0},
    {"GetWreDerbyHighScore", &GetWreDerbyHighScore, 0},
    {"GetStuntHighScore", &GetStuntHighScore, 0},
    kScriptListEnd,
};

int PositionIn(const std::vector<int32_t>& ids, int32_t id, int count) {
  const auto it = std::find(ids.begin(), ids.end(), id);
  const auto at = it - ids.begin();
  // An id beyond the tables is refused, as its position would index past the array: with 40 race
  // tables, position 39 is the last one taken.
  return it == ids.end() || at >= count ? -1 : int(at);
}

}  // namespace

int HighScoreManager::RaceTableOf(int32_t levelId) const {
  // The table number is the level's position in the game flow's list, so reordering that list
  // gives the stored times to other levels.
  const GameFlow* flow = GameFlow::Instance();
  return flow ? PositionIn(flow->RaceLevels(), levelId, kRaceTables) : -1;
}
int HighScoreManager::DerbyTableOf(int32_t arenaId) const {
  const GameFlow* flow = GameFlow::Instance();
  return flow ? PositionIn(flow->DerbyLevels(), arenaId, kDerbyTables) : -1;
}

void HighScoreManager::RegisterScriptObject(lua_State* L) {
  // The script object stands for this C++ instance, so its collection by Lua must not delete it.
  RegisterScriptClass<HighScoreManager>(L, "HighScoreManager", {g_highScoreMethods},
                                        {.objectVariables = false, .deleteOnCollect = false});
  PushScriptObject(L, this);
  lua_setglobal(L, "HighScoreManager");
}

}  // namespace vv
