/*
 * Fills one AiProfile from the property database. LoadAiProfile checks with HasRow that the
 * profile and then the class exist, maps the class table onto the caller's block, with
 * kProfileKeys tying each key to a field's offset, and deletes the mapping again. Values the data
 * lacks stay as the caller set them, so defaults go in before the call.
 */
#include "ai/driver/AiProfile.h"

#include <cstddef>
#include <cstdio>
#include <string>

#include "core/PropertyDb.h"

namespace vv {

namespace {

constexpr uint32_t kInt = MakePropertyTypeWord(PROPTYPE_INT, 4, 0);      // 0x406
constexpr uint32_t kFloat = MakePropertyTypeWord(PROPTYPE_FLOAT, 4, 0);  // 0x407

// The macro chosen fixes the stored type while offsetof gives the place, so a field changed
// between int32_t and float needs the other macro too; the compiler does not check it.
#define VV_INT(field, name) {name, kInt, offsetof(AiProfile, field)}
#define VV_FLOAT(field, name) {name, kFloat, offsetof(AiProfile, field)}
const PropertyMapping kProfileKeys[] = {
    VV_INT(carNum, "CarNum"),
    VV_INT(skin, "Skin"),
    VV_INT(characterType, "CharacterType"),
    VV_INT(characterSkinId, "CharacterSkinId"),
    VV_FLOAT(catchUpMul, "CatchUpMul"),
    VV_FLOAT(handicapMul, "HandicapMul"),
    VV_FLOAT(magnetSpeedLimit, "MagnetSpeedLimit"),
    VV_FLOAT(magnetDistanceLimitAhead, "MagnetDistanceLimitAhead"),
    VV_FLOAT(magnetDistanceLimitBehind, "MagnetDistanceLimitBehind"),
    VV_FLOAT(magnetSpeedRatio, "MagnetSpeedRatio"),
    VV_FLOAT(rlMagnetSpeedLimit, "RLMagnetSpeedLimit"),
    VV_FLOAT(rlMagnetMul, "RLMagnetMul"),
    VV_FLOAT(aggression, "Aggression"),
    VV_FLOAT(bumpAggression, "BumpAggression"),
    VV_FLOAT(blockAggression, "BlockAggression"),
    VV_FLOAT(overtakeAggression, "OvertakeAggression"),
    VV_FLOAT(throttleLimit, "ThrottleLimit"),
    VV_FLOAT(handicapRacing, "HandicapRacing"),
    VV_FLOAT(handicapOffTrack, "HandicapOffTrack"),
    VV_FLOAT(handicapAirborne, "HandicapAirborne"),
    VV_FLOAT(catchUpRacing, "CatchUpRacing"),
    VV_FLOAT(catchUpOffTrack, "CatchUpOffTrack"),
    VV_FLOAT(catchUpAirborne, "CatchUpAirborne"),
    VV_FLOAT(nitroUsage, "NitroUsage"),
    VV_INT(nitroScan, "NitroScan"),
    VV_FLOAT(avoidance, "Avoidance"),
    VV_FLOAT(damageReaction, "DamageReaction"),
    VV_FLOAT(damageRecovery, "DamageRecovery"),
    VV_FLOAT(lookAheadMin, "LookAheadMin"),
    VV_FLOAT(lookAheadMax, "LookAheadMax"),
    VV_FLOAT(lookAheadModifier, "LookAheadModifier"),
    VV_FLOAT(useAltRoute, "UseAltRoute"),
    VV_FLOAT(underSteerRange, "UnderSteerRange"),
    VV_FLOAT(overSteerRange, "OverSteerRange"),
    VV_FLOAT(spinOutRange, "SpinOutRange"),
    VV_FLOAT(neutralSlide, "NeutralSlide"),
    VV_FLOAT(neutralBrakeTime, "NeutralBrakeTime"),
    VV_FLOAT(minBrakeTime, "MinBrakeTime"),
    VV_FLOAT(maxBrakeTime, "MaxBrakeTime"),
    VV_FLOAT(slideFrictionScale, "SlideFrictionScale"),
    VV_FLOAT(brakeFrictionScale, "BrakeFrictionScale"),
    VV_FLOAT(frictionAdjust, "FrictionAdjust"),
    VV_FLOAT(handicapAhead, "HandicapAhead"),
    VV_FLOAT(handicapBehind, "HandicapBehind"),
    VV_FLOAT(coefP, "CoefP"),
    VV_FLOAT(coefI, "CoefI"),
    VV_FLOAT(coefD, "CoefD"),
    VV_FLOAT(derbyFavourCenter, "DerbyFavourCenter"),
    VV_FLOAT(derbyTargetPlayer, "DerbyTargetPlayer"),
    VV_FLOAT(derbyExitCruiseSpeed, "DerbyExitCruiseSpeed"),
    VV_FLOAT(defaultTurbo, "DefaultTurbo"),
    {nullptr, 0, 0}};
#undef VV_INT
#undef VV_FLOAT
// Guards the key count, with one extra entry for the null that ends the list. A new value needs
// its field, its line in the table and a higher kAiProfileKeys.
static_assert(sizeof kProfileKeys / sizeof kProfileKeys[0] == kAiProfileKeys + 1);

// Whether the table's array of table references has a table at `index`
// (an index past the array is not an error here: the data may offer fewer
// profiles or classes than asked for).
bool HasRow(PropertyDb* db, const char* table, const char* array, int index) {
  if (index < 0 || !db->HasTable(table)) return false;
  PropertyDb* t = db->GetTable(table);
  // The order matters: type and size are read once the property is known to exist, and the
  // reference once the index is known to lie inside the array. An empty reference counts as no
  // row.
  return t->HasProperty(array) && t->GetPropertyType(array) == PROPTYPE_TABLEREF && index < t->GetArraySize(array) &&
         t->GetTableRef(array, index);
}

}  // namespace

void AiProfilePath(int profile, int carClass, char* out, int size) {
  // Profile 6 and class 2 give Velvane2.Profiles.Profile[6].Class[2]. snprintf cuts a path that
  // does not fit, but the 96 bytes in LoadAiProfile hold even the longest numbers.
  std::snprintf(out, size_t(size), "%s.Profile[%d].Class[%d]", kAiProfilesTable, profile, carClass);
}

bool LoadAiProfile(AiProfile& block, int profile, int carClass) {
  PropertyDb* db = GetPropertyDb();
  char path[96];
  AiProfilePath(profile, carClass, path, sizeof path);
  if (!db || !HasRow(db, kAiProfilesTable, "Profile", profile)) return false;
  // The Profile entry is a reference to another table, so the Class array is looked up under the
  // path that reference resolves to.
  const std::string row = db->GetTable(kAiProfilesTable)->GetTableRefPath("Profile", profile);
  if (!HasRow(db, row.c_str(), "Class", carClass)) return false;
  db->AddMappedTable(path, kProfileKeys, TABLE_PERSISTENT, &block);
  // The values stay in the block; the table forgets the driver.
  db->DeleteTableAt(path);
  return true;
}

}  // namespace vv
