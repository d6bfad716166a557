#pragma once

// The rules' tunable tables ("Settings.Races", "Settings.Derbies",
// "Settings.HunterPrey") are mapped onto program records whenever rules are
// made while a database is loaded; without a database the records keep
// their defaults.

#include "core/PropertyDb.h"

namespace vv {

void MapRulesSettings(const char* path, const PropertyMapping* mappings, void* block);

inline constexpr uint32_t kRulesInt = MakePropertyTypeWord(PROPTYPE_INT, 4, 0);
inline constexpr uint32_t kRulesFloat = MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0);

// A 32-bit draw as a fraction of 2^32, in [0, 1).
inline double DrawFraction(uint32_t word) { return double(word) * 0x1p-32; }

}  // namespace vv
