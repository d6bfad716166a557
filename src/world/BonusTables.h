#pragma once

// What breaking a track object of each bonus type is worth, and how many of
// each type the track holds: the mayhem factor and the price (filled from
// the object script's BonusTypeMayhem and BonusTypePrice at the geometry
// load), the count created by this load and the count at the race's start.
// Program-wide, as the participants' bonus code reads them.

#include <cstdint>

struct lua_State;

namespace vv {

inline constexpr int kBonusTypeCount = 10;

struct BonusTables {
  float mayhem[kBonusTypeCount] = {};
  float price[kBonusTypeCount] = {};
  int32_t loadCount[kBonusTypeCount] = {};
  int32_t startCount[kBonusTypeCount] = {};
};

inline BonusTables bonusTables;

// Every factor 1.0, every price 0.01, both counts 0.
void ResetBonusTables();

// The factors and prices of types 1 to 9 from the state's tables
// BonusTypeMayhem and BonusTypePrice, when it has the first; type 0 and an
// entry that is no number keep theirs. A value outside 0 to
// kMaxBonusValue (NaN too) keeps its default with a message naming the
// file, the table and the type: the prices feed every player's nitro.
inline constexpr float kMaxBonusValue = 1000.0f;
void ReadBonusTables(lua_State* L, const char* file);

}  // namespace vv
