// The script object "Garage": the menus' view of the player's garage. Car
// and upgrade indices are 0-based; one outside the catalogue stops the
// script with an error naming the function and the value.

#include <cmath>

#include "car/CarDatabase.h"
#include "car/CarParameters.h"
#include "career/CareerGarage.h"
#include "career/CareerScriptArgs.h"

namespace vv {

namespace {

using career::CheckIndex;
using career::PushBool;
using career::PushNumber;

// The object is argument 1, as a call with a colon passes it, so the methods' own arguments start
// at 2.
CareerGarage& Self(lua_State* L) { return *CheckScriptObject<CareerGarage>(L, 1); }

// With an empty catalogue the upper bound is -1 and no index is accepted.
int32_t Car(lua_State* L, int arg, const char* function) {
  return CheckIndex(L, arg, 0, Self(L).GetNumCars() - 1, function, "car");
}

// The bound is the 128 slots, not the upgrades the database fills, so an index without an upgrade
// table passes here.
int32_t Upgrade(lua_State* L, int arg, const char* function) {
  return CheckIndex(L, arg, 0, CareerGarage::kUpgrades - 1, function, "upgrade");
}

// The six ratings of the car simulation as a table.
int PushPerformance(lua_State* L, int32_t car, const CarTuning& tuning) {
  // Without a car database the script still gets all six keys, each 0.
  std::array<float, kPerformanceLevelCount> levels{};
  if (const CarDatabase* database = CarDatabase::Instance())
    levels = CarParameters::ComputePerformanceLevels(*database, car, tuning);
  static const struct {
    const char* key;
    PerformanceLevel level;
  } kKeys[] = {{"topspeed", kLevelTopSpeed}, {"acceleration", kLevelAcceleration}, {"handling", kLevelHandling},
               {"strength", kLevelDurability}, {"weight", kLevelWeight},           {"nitro", kLevelNitro}};
  lua_createtable(L, 0, 6);
  for (const auto& k : kKeys) {
    lua_pushnumber(L, lua_Number(levels[k.level]));
    // Takes the number off the stack again, so the table is back on top for the next key and for
    // the return.
    lua_setfield(L, -2, k.key);
  }
  return 1;
}

int Defaults(lua_State* L) {
  // Clears every car's record and the counters, then unlocks the start lists of classes 1 to 3.
  Self(L).Reset();
  return 0;
}
int GetNumCars(lua_State* L) { return PushNumber(L, Self(L).GetNumCars()); }
int GetNumFunnyCars(lua_State* L) { return PushNumber(L, Self(L).NumBonusCars()); }
int GetNumUpgrades(lua_State* L) { return PushNumber(L, CareerGarage::kUpgrades); }
// Gives the class number, such as 100 for stunt, not the letter of CareerGarage::GetCarClass.
int GetCarClass(lua_State* L) { return PushNumber(L, Self(L).GarageClass(Car(L, 2, "Garage:GetCarClass"))); }
int GetCarAIClass(lua_State* L) { return PushNumber(L, Self(L).AiClass(Car(L, 2, "Garage:GetCarAIClass"))); }
int GetFunnyCarCarIndex(lua_State* L) {
  // The argument counts among the bonus cars and is no car index, so it is not checked against the
  // catalogue; one out of range answers -1.
  return PushNumber(L, Self(L).BonusCarIndex(career::CheckInt(L, 2)));
}
int IsCarLocked(lua_State* L) { return PushBool(L, Self(L).IsCarLocked(Car(L, 2, "Garage:IsCarLocked"))); }
int IsCarPurchased(lua_State* L) { return PushBool(L, Self(L).IsCarPurchased(Car(L, 2, "Garage:IsCarPurchased"))); }
int GetCarSkinIndex(lua_State* L) { return PushNumber(L, Self(L).CarSkin(Car(L, 2, "Garage:GetCarSkinIndex"))); }
int SetCarSkinIndex(lua_State* L) {
  const int32_t car = Car(L, 2, "Garage:SetCarSkinIndex");
  // The bounds are those of the byte that holds the skin.
  Self(L).SetCarSkin(car, CheckIndex(L, 3, 0, 255, "Garage:SetCarSkinIndex", "skin"));
  return 0;
}
// The questions of a car and an upgrade, each naming itself in its errors.
template <bool (CareerGarage::*Ask)(int32_t, int32_t) const, const char* Function>
int CarAndUpgrade(lua_State* L) {
  const int32_t car = Car(L, 2, Function);
  return PushBool(L, (Self(L).*Ask)(car, Upgrade(L, 3, Function)));
}
// Named arrays, because a string literal cannot be a template argument.
constexpr char kIsCarUpgraded[] = "Garage:IsCarUpgraded", kIsCarUpgradeAvailable[] = "Garage:IsCarUpgradeAvailable",
               kIsCarUpgradeDisabled[] = "Garage:IsCarUpgradeDisabled";
int GetCarValue(lua_State* L) { return PushNumber(L, Self(L).CarPrice(Car(L, 2, "Garage:GetCarValue"))); }
int GetCarUpgradesValue(lua_State* L) {
  return PushNumber(L, Self(L).UpgradesValue(Car(L, 2, "Garage:GetCarUpgradesValue")));
}
int SetCarUpgradesValue(lua_State* L) {
  const int32_t car = Car(L, 2, "Garage:SetCarUpgradesValue");
  Self(L).SetUpgradesValue(car, career::CheckInt(L, 3));
  return 0;
}
int AddCarUpgradesValue(lua_State* L) {
  const int32_t car = Car(L, 2, "Garage:AddCarUpgradesValue");
  // Returns the new total after clamping; a negative argument lowers it.
  return PushNumber(L, Self(L).AddUpgradesValue(car, career::CheckInt(L, 3)));
}
// Takes a garage class number; one that no car has answers false, not an error.
int HasCarFromClass(lua_State* L) { return PushBool(L, Self(L).HasCarFromClass(career::CheckInt(L, 2))); }
int SetCarLocked(lua_State* L) {
  const int32_t car = Car(L, 2, "Garage:SetCarLocked");
  Self(L).SetCarLocked(car, career::ToFlag(L, 3));
  return 0;
}
int SetCarPurchased(lua_State* L) {
  const int32_t car = Car(L, 2, "Garage:SetCarPurchased");
  // Changes the garage's record alone: neither the car's lock nor its price is consulted.
  Self(L).SetCarPurchased(car, career::ToFlag(L, 3));
  return 0;
}
int SetCarUpgraded(lua_State* L) {
  const int32_t car = Car(L, 2, "Garage:SetCarUpgraded");
  const int32_t upgrade = Upgrade(L, 3, "Garage:SetCarUpgraded");
  Self(L).SetCarUpgraded(car, upgrade, career::ToFlag(L, 4));
  return 0;
}
int GetNumCarsPurchased(lua_State* L) { return PushNumber(L, Self(L).NumCarsPurchased()); }
int GetMaxUpgradeGroupLevel(lua_State* L) {
  const int32_t car = Car(L, 2, "Garage:GetMaxUpgradeGroupLevel");
  // With the flag set, upgrades not yet installed count too, which gives the top level the car can
  // reach. An unknown group answers -1.
  return PushNumber(L, Self(L).GetMaxGroupLevel(car, career::CheckInt(L, 3), career::ToFlag(L, 4)));
}
int GetDistanceTravelled(lua_State* L) {
  // The stored distance divided by 100 and rounded to a whole number: 12345 gives 123.
  return PushNumber(L, std::nearbyint(double(Self(L).Distance()) * 0.01));
}
// Counts purchases over time: a car bought, sold and bought again gives 2 here but 1 from
// GetNumCarsPurchased.
int GetCarOwned(lua_State* L) { return PushNumber(L, Self(L).CarsOwned()); }
int GetCarUnlocked(lua_State* L) { return PushNumber(L, Self(L).CarsUnlocked()); }
int GetCarPerformanceLevel(lua_State* L) {
  const int32_t car = Car(L, 2, "Garage:GetCarPerformanceLevel");
  const double level = double(luaL_checknumber(L, 3));
  // The garage would take a NaN as level 0; the script gets an error instead. Finite levels
  // outside 0 to 1 pass and are clamped by the garage, so 1.5 rates like 1.
  if (!std::isfinite(level)) return luaL_error(L, "Garage:GetCarPerformanceLevel: the level is no number");
  return PushPerformance(L, car, Self(L).GetCarPerformanceAtUpgradeLevel(car, float(level)));
}
int GetCarPerformanceLevelFromProfile(lua_State* L) {
  const int32_t car = Car(L, 2, "Garage:GetCarPerformanceLevelFromProfile");
  return PushPerformance(L, car, Self(L).GetCarPerformanceFromProfile(car));
}
// Rates the car as if the upgrade were installed, by setting its bit for the length of one
// calculation. An upgrade below the group's highest installed level, or one the car cannot take,
// leaves the rating unchanged.
int GetCarPerformanceLevelFromProfileWithUpgrade(lua_State* L) {
  CareerGarage& garage = Self(L);
  const int32_t car = Car(L, 2, "Garage:GetCarPerformanceLevelFromProfileWithUpgrade");
  const int32_t upgrade = Upgrade(L, 3, "Garage:GetCarPerformanceLevelFromProfileWithUpgrade");
  // Both indices are checked by now, so a script error cannot leave the trial upgrade installed.
  // The old bit is kept because the upgrade may already be there.
  const bool had = garage.IsCarUpgraded(car, upgrade);
  garage.SetCarUpgraded(car, upgrade, true);
  const CarTuning tuning = garage.GetCarPerformanceFromProfile(car);
  // Put back before the result table is built, since Lua can raise an error while allocating it
  // and would skip whatever follows.
  garage.SetCarUpgraded(car, upgrade, had);
  return PushPerformance(L, car, tuning);
}

// The names scripts call. "FunnyCar" stands for the bonus class, and IsCarUpgradeAvailable asks
// whether the car can take the upgrade, not whether it is installed.
ScriptRegistration g_garageMethods[] = {
    {"Defaults", &Defaults, 0},
    {"GetNumCars", &GetNumCars, 0},
    {"GetNumFunnyCars", &GetNumFunnyCars, 0},
    {"GetNumUpgrades", &GetNumUpgrades, 0},
    {"GetCarClass", &GetCarClass, 0},
    {"GetCarAIClass", &GetCarAIClass, 0},
    {"GetFunnyCarCarIndex", &GetFunnyCarCarIndex, 0},
    {"IsCarLocked", &IsCarLocked, 0},
    {"IsCarPurchased", &IsCarPurchased, 0},
    {"GetCarSkinIndex", &GetCarSkinIndex, 0},
    {"SetCarSkinIndex", &SetCarSkinIndex, 0},
    {"IsCarUpgraded", &CarAndUpgrade<&CareerGarage::IsCarUpgraded, kIsCarUpgraded>, 0},
    {"IsCarUpgradeAvailable", &CarAndUpgrade<&CareerGarage::CanTakeUpgrade, kIsCarUpgradeAvailable>, 0},
    {"IsCarUpgradeDisabled", &CarAndUpgrade<&CareerGarage::IsUpgradeDisabled, kIsCarUpgradeDisabled>, 0},
    {"GetCarValue", &GetCarValue, 0},
    {"GetCarUpgradesValue", &GetCarUpgradesValue, 0},
    {"SetCarUpgradesValue", &SetCarUpgradesValue, 0},
    {"AddCarUpgradesValue", &AddCarUpgradesValue, 0},
    {"HasCarFromClass", &HasCarFromClass, 0},
    {"SetCarLocked", &SetCarLocked, 0},
    {"SetCarPurchased", &SetCarPurchased, 0},
    {"SetCarUpgraded", &SetCarUpgraded, 0},
    {"GetNumCarsPurchased", &GetNumCarsPurchased, 0},
    {"GetMaxUpgradeGroupLevel", &GetMaxUpgradeGroupLevel, 0},
    {"GetDistanceTravelled", &GetDistanceTravelled, 0},
    {"GetCarOwned", &GetCarOwned, 0},
    {"GetCarUnlocked", &GetCarUnlocked, 0},
    {"GetCarPerformanceLevel", &GetCarPerformanceLevel, 0},
    {"GetCarPerformanceLevelFromProfile", &GetCarPerformanceLevelFromProfile, 0},
    {"GetCarPerformanceLevelFromProfileWithUpgrade", &GetCarPerformanceLevelFromProfileWithUpgrade, 0},
    kScriptListEnd,
};

}  // namespace

// The global refers to this very garage, not a copy, so the garage must outlive the scripts that
// use it. Collecting the script object must not delete it, hence deleteOnCollect is false.
void CareerGarage::RegisterScriptObject(lua_State* L) {
  RegisterScriptClass<CareerGarage>(L, "Garage", {g_garageMethods},
                                    {.objectVariables = true, .deleteOnCollect = false});
  PushScriptObject(L, this);
  lua_setglobal(L, "Garage");
}

}  // namespace vv
