#pragma once

// What breaking a track object of each bonus type is worth, and how many of
// each type the track holds: the mayhem factor and the price (filled from
// the object script's BonusTypeMayhem and BonusTypePrice at the geometry
// load), the count created by this load and the count at the race's start.
// Program-wide, as the participants' bonus code reads them.

#include <cstdint>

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

}  // namespace vv
