// The script object "PlayerProfile": the menus' view of the career. Class
// numbers are 1-4, cups, events, sub-classes and levels 1-based within the
// career structure, cars 0-based; an index out of range stops the script
// with an error naming the function and the value.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "career/CareerScriptArgs.h"
#include "career/PlayerProfile.h"
#include "script/ScriptWideString.h"

namespace vv {

namespace {

using career::CheckIndex;
using career::CheckInt;
using career::PushBool;
using career::PushNumber;
using career::ToFlag;

// Argument 1 is the object before the colon in a script call, so the functions' own arguments
// start at 2. The result is dereferenced without a null test: the check must not return for a
// wrong object.
PlayerProfile& Self(lua_State* L) { return *CheckScriptObject<PlayerProfile>(L, 1); }
CareerProgress& Career(lua_State* L) { return Self(L).Career(); }

// The function's name as the error shows it. A plain buffer: a Lua error
// jumps past the caller's frame, so nothing there may need destroying.
const char* Name(const char* function) {
  // One buffer serves all calls, so the text holds only until the next call. The prefix takes 14
  // of the 64 bytes, which leaves 49 characters for the function name; a longer one is cut off.
  static char name[64];
  std::snprintf(name, sizeof name, "PlayerProfile:%s", function);
  return name;
}

int32_t Class(lua_State* L, int arg, const char* function) {
  return CheckIndex(L, arg, 1, kCareerClasses, Name(function), "class");
}
// The upper bound is the number of progress bytes, which is 0 until the career structure has been
// read; the range is then empty and no level fits it.
int32_t Level(lua_State* L, int arg, const char* function) {
  return CheckIndex(L, arg, 1, Self(L).NumLevels(), Name(function), "level");
}
// The range 0 to 255 is what lets callers store the result in a byte without losing anything.
int32_t Byte(lua_State* L, int arg, const char* function, const char* what) {
  return CheckIndex(L, arg, 0, 255, Name(function), what);
}

// The byte fields that scripts read and set as numbers.
template <uint8_t CareerProgress::*Field>
int GetByteField(lua_State* L) {
  return PushNumber(L, Career(L).*Field);
}
// The name is a template argument, so one body can serve several fields and still report the
// script function that was called.
template <uint8_t CareerProgress::*Field, const char* Function>
int SetByteField(lua_State* L) {
  // The check raises its error before the assignment happens, so a refused value leaves the field
  // as it was.
  Career(L).*Field = uint8_t(Byte(L, 2, Function, "value"));
  return 0;
}
// Named arrays, because a template argument cannot point at a string literal. Each text must equal
// the name in the method table below, or an error would name the wrong function.
constexpr char kSetGender[] = "SetGender", kSetHelmet[] = "SetHelmet", kSetSuit[] = "SetSuit",
               kSetDifficulty[] = "SetDifficulty", kSetAutosaveSlot[] = "SetAutosaveSlot";
template <int32_t CareerProgress::*Field>
int GetIntField(lua_State* L) {
  return PushNumber(L, Career(L).*Field);
}

// Serves both "StartCareer" and "Defaults" in the method table, so a change here alters both.
int StartCareer(lua_State* L) {
  Self(L).Reset();
  return 0;
}
int GetName(lua_State* L) {
  const CareerProgress& c = Career(L);
  // The search ends at the first zero or at the end of the array, so a name that fills the array
  // with no terminator is still read within its bounds.
  PushScriptWString(L, c.name, size_t(std::find(std::begin(c.name), std::end(c.name), u'\0') - std::begin(c.name)));
  return 1;
}
int SetName(lua_State* L) {
  PlayerProfile& self = Self(L);
  // Only a real string passes; Lua would otherwise take a number as one. The test stands before
  // the string is read, so its error cannot jump over a C++ string that needs destroying.
  luaL_checktype(L, 2, LUA_TSTRING);
  self.SetName(ReadScriptWString(L, 2));
  return 0;
}
int GetMoney(lua_State* L) { return PushNumber(L, Career(L).money); }
int SetMoney(lua_State* L) {
  // Writes the field directly and posts no change of money, unlike AddMoney and the two
  // subtracting calls, which go through the profile.
  Career(L).money = CheckInt(L, 2);
  return 0;
}
int AddMoney(lua_State* L) { return PushNumber(L, Self(L).AddMoney(CheckInt(L, 2))); }
int SubtractMoneyCars(lua_State* L) { return PushNumber(L, Self(L).SubtractMoneyCars(CheckInt(L, 2))); }
int SubtractMoneyUpgrades(lua_State* L) { return PushNumber(L, Self(L).SubtractMoneyUpgrades(CheckInt(L, 2))); }
// An exact match is enough: 5000 in hand covers a price of 5000.
int EnoughMoney(lua_State* L) { return PushBool(L, Career(L).money >= CheckInt(L, 2)); }
int CanBuyCarFromClass(lua_State* L) {
  const PlayerProfile& self = Self(L);
  // A garage class, not a career class: 1 to 3 agree with the career, 4 is the stunt cars and 5
  // the bonus cars. It has no range check here; a number that no car carries ends in false.
  const int32_t garageClass = CheckInt(L, 2);
  const CareerGarage& garage = self.Garage();
  // Stops at the first car of the class whose price the money covers. Only class and price count;
  // whether the car is locked is not asked.
  for (int32_t car = 0; car < garage.GetNumCars(); ++car)
    if (garage.GarageClass(car) == garageClass && garage.CarPrice(car) <= self.Career().money) return PushBool(L, true);
  return PushBool(L, false);
}
int GetLevelPosition(lua_State* L) { return PushNumber(L, Self(L).GetLevelPosition(Level(L, 2, "GetLevelPosition"))); }
int SetLevelPosition(lua_State* L) {
  const int32_t level = Level(L, 2, "SetLevelPosition");
  // The full byte range passes here, not just 1 to 8, because scripts may also hand in the special
  // values 254 and 255.
  Self(L).SetLevelPosition(level, Byte(L, 3, "SetLevelPosition", "position"));
  return 0;
}
int IsLevelLocked(lua_State* L) { return PushBool(L, Self(L).IsLevelLocked(Level(L, 2, "IsLevelLocked"))); }
int SetLevelLocked(lua_State* L) {
  // Both settings replace the progress byte: locking passes 255 and unlocking 254, so a best
  // position of 3 does not survive either call.
  Self(L).SetLevelLocked(Level(L, 2, "SetLevelLocked"), ToFlag(L, 3));
  return 0;
}
int IsClassLocked(lua_State* L) { return PushBool(L, Career(L).IsClassLocked(Class(L, 2, "IsClassLocked"))); }
int SetClassLocked(lua_State* L) {
  // Class n owns bit n - 1, and a set bit means locked. With only class 4 locked the byte is 8;
  // locking class 2 gives 8 | 2 = 10, and unlocking class 4 then leaves 2.
  const auto bit = uint8_t(1u << (Class(L, 2, "SetClassLocked") - 1));
  uint8_t& locks = Career(L).classLocks;
  locks = ToFlag(L, 3) ? uint8_t(locks | bit) : uint8_t(locks & ~bit);
  return 0;
}
int IsSubClassLocked(lua_State* L) {
  const int32_t cls = Class(L, 2, "IsSubClassLocked");
  // The class has to be checked first, since its sub-class count is the upper bound here. A class
  // without sub-classes has an empty range.
  const int32_t sub = CheckIndex(L, 3, 1, Self(L).NumSubClasses(cls), "PlayerProfile:IsSubClassLocked", "sub-class");
  return PushBool(L, Self(L).IsSubClassLocked(cls, sub));
}
// Cups and events answer the same functions, each within its own count.
struct Entries {
  // The noun for the error text. The members below are pointers to the profile's methods, and
  // calls through them still reach an override where the method is virtual.
  const char* what;
  int32_t (PlayerProfile::*count)(int32_t) const;
  int32_t (PlayerProfile::*position)(int32_t, int32_t) const;
  void (PlayerProfile::*setPosition)(int32_t, int32_t, int32_t);
  bool (PlayerProfile::*locked)(int32_t, int32_t) const;
  void (PlayerProfile::*setLocked)(int32_t, int32_t, bool);
  int32_t (PlayerProfile::*subClass)(int32_t, int32_t) const;
  // The templates below pass these positions, 0 to 4, as plain numbers, so a change of order must
  // be made in both places.
  const char* names[5];  // get and set position, is and set locked, sub-class
};
// Bound to the templates by reference, which requires an object with static storage; the pairing
// of methods and names is fixed at compile time.
constexpr Entries kCups = {"cup", &PlayerProfile::NumCups, &PlayerProfile::GetCupPosition,
                           &PlayerProfile::SetCupPosition, &PlayerProfile::IsCupLocked, &PlayerProfile::SetCupLocked,
                           &PlayerProfile::GetCupSubClass,
                           {"GetCupPosition", "SetCupPosition", "IsCupLocked", "SetCupLocked", "GetCupSubClass"}};
constexpr Entries kEvents = {
    "event", &PlayerProfile::NumEvents, &PlayerProfile::GetEventPosition, &PlayerProfile::SetEventPosition,
    &PlayerProfile::IsEventLocked, &PlayerProfile::SetEventLocked, &PlayerProfile::GetEventSubClass,
    {"GetEventPosition", "SetEventPosition", "IsEventLocked", "SetEventLocked", "GetEventSubClass"}};

// The class at argument 2 and the cup or event at argument 3 of function n.
template <const Entries& E>
std::pair<int32_t, int32_t> Entry(lua_State* L, int n) {
  // The class comes first because the next line asks for that class's count of cups or events as
  // the upper bound.
  const int32_t cls = Class(L, 2, E.names[n]);
  return {cls, CheckIndex(L, 3, 1, (Self(L).*E.count)(cls), Name(E.names[n]), E.what)};
}
template <const Entries& E>
int GetPosition(lua_State* L) {
  const auto [cls, i] = Entry<E>(L, 0);
  return PushNumber(L, (Self(L).*E.position)(cls, i));
}
template <const Entries& E>
int SetPosition(lua_State* L) {
  // All three arguments are checked before the setter runs, so an error in any of them leaves the
  // progress byte alone.
  const auto [cls, i] = Entry<E>(L, 1);
  (Self(L).*E.setPosition)(cls, i, Byte(L, 4, E.names[1], "position"));
  return 0;
}
template <const Entries& E>
int IsLocked(lua_State* L) {
  const auto [cls, i] = Entry<E>(L, 2);
  return PushBool(L, (Self(L).*E.locked)(cls, i));
}
template <const Entries& E>
int SetLocked(lua_State* L) {
  // As with levels, the lock and the position share one byte, so setting the lock either way drops
  // a stored position.
  const auto [cls, i] = Entry<E>(L, 3);
  (Self(L).*E.setLocked)(cls, i, ToFlag(L, 4));
  return 0;
}
template <const Entries& E>
int GetSubClass(lua_State* L) {
  const auto [cls, i] = Entry<E>(L, 4);
  return PushNumber(L, (Self(L).*E.subClass)(cls, i));
}
int GetWorstSubClassPosition(lua_State* L) {
  const int32_t cls = Class(L, 2, "GetWorstSubClassPosition");
  const int32_t sub =
      CheckIndex(L, 3, 1, Self(L).NumSubClasses(cls), "PlayerProfile:GetWorstSubClassPosition", "sub-class");
  return PushNumber(L, Self(L).GetWorstSubClassPosition(cls, sub));
}
int ResetActiveCup(lua_State* L) {
  Self(L).ResetActiveCup();
  return 0;
}
// The comma operator runs the object check and discards its result, so a call on a wrong object
// still fails although the answer is a constant.
int GetNumDrivers(lua_State* L) { return PushNumber(L, (Self(L), kCupDrivers)); }
int GetNumClasses(lua_State* L) { return PushNumber(L, (Self(L), kCareerClasses)); }
int GetNumCups(lua_State* L) { return PushNumber(L, Self(L).NumCups(Class(L, 2, "GetNumCups"))); }
int GetNumEvents(lua_State* L) { return PushNumber(L, Self(L).NumEvents(Class(L, 2, "GetNumEvents"))); }
int GetNumTotalCups(lua_State* L) {
  int32_t n = 0;
  // Classes are 1-based, hence the inclusive upper bound. A class that is empty in the scripts
  // adds 0.
  for (int32_t cls = 1; cls <= kCareerClasses; ++cls) n += Self(L).NumCups(cls);
  return PushNumber(L, n);
}
int GetNumTotalEvents(lua_State* L) {
  int32_t n = 0;
  for (int32_t cls = 1; cls <= kCareerClasses; ++cls) n += Self(L).NumEvents(cls);
  return PushNumber(L, n);
}
int GetNumTotalLevels(lua_State* L) { return PushNumber(L, Self(L).NumLevels()); }
// The field holds the car number plus 1, so that 0 can mean no car while scripts count cars from
// 0.
int IsCarSelected(lua_State* L) { return PushBool(L, Career(L).selectedCar > 0); }
// Undoes the offset: a stored 1 is car 0, and a stored 0 comes out as -1, no car.
int GetActiveCar(lua_State* L) { return PushNumber(L, Career(L).selectedCar - 1); }
int SetActiveCar(lua_State* L) {
  // -1 is allowed and clears the selection. With 10 cars the range is -1 to 9, stored as 0 to 10.
  const int32_t car =
      CheckIndex(L, 2, -1, Self(L).Garage().GetNumCars() - 1, "PlayerProfile:SetActiveCar", "car");
  Career(L).selectedCar = car + 1;
  return 0;
}
int GetActiveClass(lua_State* L) { return PushNumber(L, Career(L).currentClass); }
int SetActiveClass(lua_State* L) {
  // 0 is accepted besides the real classes, so Class() with its lower bound of 1 does not fit
  // here.
  Career(L).currentClass = CheckIndex(L, 2, 0, kCareerClasses, "PlayerProfile:SetActiveClass", "class");
  return 0;
}
int GetActiveCup(lua_State* L) { return PushNumber(L, Career(L).ActiveCup()); }
int SetActiveCup(lua_State* L) {
  // Cups and events share this one field: values below kFirstEventSelection are cups, the rest
  // events, and 0 is neither. Setting a cup therefore replaces an active event. The bound is that
  // of the encoding, not the class's cup count.
  Career(L).activeSelection = CheckIndex(L, 2, 0, kFirstEventSelection - 1, "PlayerProfile:SetActiveCup", "cup");
  return 0;
}
int GetActiveEvent(lua_State* L) { return PushNumber(L, Career(L).ActiveEvent()); }
int SetActiveEvent(lua_State* L) {
  // The upper bound keeps the stored sum within 255. Event 1 is stored as kFirstEventSelection and
  // the highest event as exactly 255. The range starts at 1, so clearing goes through SetActiveCup
  // with 0.
  const int32_t event = CheckIndex(L, 2, 1, 255 - (kFirstEventSelection - 1), "PlayerProfile:SetActiveEvent", "event");
  Career(L).activeSelection = event + kFirstEventSelection - 1;
  return 0;
}
int GetPreviousRaceClass(lua_State* L) { return PushNumber(L, Career(L).savedClass); }
int GetPreviousRaceIndex(lua_State* L) { return PushNumber(L, Career(L).savedRace); }
int GetPreviousRaceCup(lua_State* L) {
  const int32_t s = Career(L).savedSelection;
  // The saved selection uses the same encoding as the active one; a saved event answers 0 here.
  return PushNumber(L, s < kFirstEventSelection ? s : 0);
}
int GetPreviousRaceEvent(lua_State* L) {
  const int32_t s = Career(L).savedSelection;
  // Takes the offset off again, so kFirstEventSelection becomes event 1; a saved cup answers 0.
  return PushNumber(L, s >= kFirstEventSelection ? s - (kFirstEventSelection - 1) : 0);
}
int GetPreviousRaceSubClass(lua_State* L) {
  const PlayerProfile& self = Self(L);
  const int32_t cls = self.Career().savedClass, s = self.Career().savedSelection;
  // Without a saved selection there is no cup or event to look up, and 0 would otherwise be taken
  // for a cup number.
  if (s == 0) return PushNumber(L, 0);
  return PushNumber(L, s < kFirstEventSelection ? self.GetCupSubClass(cls, s)
                                                 : self.GetEventSubClass(cls, s - (kFirstEventSelection - 1)));
}
int IsAutosaveEnabled(lua_State* L) { return PushBool(L, Career(L).autosaveEnabled != 0); }
int SetAutosaveEnabled(lua_State* L) {
  Career(L).autosaveEnabled = ToFlag(L, 2) ? 1 : 0;
  return 0;
}
int UnlockClassLevels(lua_State* L) {
  // Passes sub-class 1 only, so the call asks for the cups of the class's first sub-class, not for
  // its later ones.
  Self(L).UnlockSubClassCups(Class(L, 2, "UnlockClassLevels"), 1);
  return 0;
}
// The average is cut, not rounded: a position sum of 17 over 5 races gives 3. With no finished
// race it is 0.
int GetAverageRaceRank(lua_State* L) { return PushNumber(L, Self(L).AverageRaceRank()); }
int GetTotalRagDollFlyDistance(lua_State* L) { return PushNumber(L, std::nearbyint(double(Career(L).ragdollDistance))); }
template <int I>
int IsWelcomeDisplayed(lua_State* L) {
  // The index counts from 0 while the script names count from 1: IsCareerWelcome1Displayed reads
  // element 0.
  return PushBool(L, Career(L).welcomeShown[I] != 0);
}
template <int I>
int SetWelcomeDisplayed(lua_State* L) {
  Career(L).welcomeShown[I] = ToFlag(L, 2) ? 1 : 0;
  return 0;
}

// The names are the interface to the scripts, so renaming one breaks its callers. kScriptListEnd
// closes the list and has to stay last.
ScriptRegistration g_profileMethods[] = {
    {"StartCareer", &StartCareer, 0},
    {"Defaults", &StartCareer, 0},
    {"GetName", &GetName, 0},
    {"SetName", &SetName, 0},
    {"GetGender", &GetByteField<&CareerProgress::gender>, 0},
    {"SetGender", &SetByteField<&CareerProgress::gender, kSetGender>, 0},
    {"GetHelmet", &GetByteField<&CareerProgress::helmet>, 0},
    {"SetHelmet", &SetByteField<&CareerProgress::helmet, kSetHelmet>, 0},
    {"GetSuit", &GetByteField<&CareerProgress::suit>, 0},
    {"SetSuit", &SetByteField<&CareerProgress::suit, kSetSuit>, 0},
    {"GetDifficulty", &GetByteField<&CareerProgress::difficulty>, 0},
    {"SetDifficulty", &SetByteField<&CareerProgress::difficulty, kSetDifficulty>, 0},
    {"GetMoney", &GetMoney, 0},
    {"SetMoney", &SetMoney, 0},
    {"AddMoney", &AddMoney, 0},
    {"SubtractMoneyCars", &SubtractMoneyCars, 0},
    {"SubtractMoneyUpgrades", &SubtractMoneyUpgrades, 0},
    {"EnoughMoney", &EnoughMoney, 0},
    {"CanBuyCarFromClass", &CanBuyCarFromClass, 0},
    {"GetLevelPosition", &GetLevelPosition, 0},
    {"SetLevelPosition", &SetLevelPosition, 0},
    {"IsLevelLocked", &IsLevelLocked, 0},
    {"SetLevelLocked", &SetLevelLocked, 0},
    {"IsClassLocked", &IsClassLocked, 0},
    {"SetClassLocked", &SetClassLocked, 0},
    {"IsSubClassLocked", &IsSubClassLocked, 0},
    {"GetCupPosition", &GetPosition<kCups>, 0},
    {"SetCupPosition", &SetPosition<kCups>, 0},
    {"IsCupLocked", &IsLocked<kCups>, 0},
    {"SetCupLocked", &SetLocked<kCups>, 0},
    {"GetEventPosition", &GetPosition<kEvents>, 0},
    {"SetEventPosition", &SetPosition<kEvents>, 0},
    {"IsEventLocked", &IsLocked<kEvents>, 0},
    {"SetEventLocked", &SetLocked<kEvents>, 0},
    {"GetCupSubClass", &GetSubClass<kCups>, 0},
    {"GetEventSubClass", &GetSubClass<kEvents>, 0},
    {"GetWorstSubClassPosition", &GetWorstSubClassPosition, 0},
    {"ResetActiveCup", &ResetActiveCup, 0},
    {"GetNumDrivers", &GetNumDrivers, 0},
    {"GetNumClasses", &GetNumClasses, 0},
    {"GetNumCups", &GetNumCups, 0},
    {"GetNumEvents", &GetNumEvents, 0},
    {"GetNumTotalCups", &GetNumTotalCups, 0},
    {"GetNumTotalEvents", &GetNumTotalEvents, 0},
    {"GetNumTotalLevels", &GetNumTotalLevels, 0},
    {"IsCarSelected", &IsCarSelected, 0},
    {"GetActiveCar", &GetActiveCar, 0},
    {"SetActiveCar", &SetActiveCar, 0},
    {"GetActiveClass", &GetActiveClass, 0},
    {"SetActiveClass", &SetActiveClass, 0},
    {"GetActiveCup", &GetActiveCup, 0},
    {"SetActiveCup", &SetActiveCup, 0},
    {"GetActiveEvent", &GetActiveEvent, 0},
    {"SetActiveEvent", &SetActiveEvent, 0},
    {"GetPreviousRaceClass", &GetPreviousRaceClass, 0},
    {"GetPreviousRaceIndex", &GetPreviousRaceIndex, 0},
    {"GetPreviousRaceCup", &GetPreviousRaceCup, 0},
    {"GetPreviousRaceEvent", &GetPreviousRaceEvent, 0},
    {"GetPreviousRaceSubClass", &GetPreviousRaceSubClass, 0},
    {"IsAutosaveEnabled", &IsAutosaveEnabled, 0},
    {"SetAutosaveEnabled", &SetAutosaveEnabled, 0},
    {"GetAutosaveSlot", &GetByteField<&CareerProgress::autosaveSlot>, 0},
    {"SetAutosaveSlot", &SetByteField<&CareerProgress::autosaveSlot, kSetAutosaveSlot>, 0},
    {"UnlockClassLevels", &UnlockClassLevels, 0},
    {"GetMoneySpentCars", &GetIntField<&CareerProgress::moneySpentCars>, 0},
    {"GetMoneySpentUpgrades", &GetIntField<&CareerProgress::moneySpentUpgrades>, 0},
    {"GetNumGoldPosition", &GetIntField<&CareerProgress::golds>, 0},
    {"GetNumSilverPosition", &GetIntField<&CareerProgress::silvers>, 0},
    {"GetNumBronzePosition", &GetIntField<&CareerProgress::bronzes>, 0},
    {"GetNumCupRestart", &GetIntField<&CareerProgress::cupRestarts>, 0},
    {"GetNumRagdolled", &GetIntField<&CareerProgress::ragdolled>, 0},
    {"GetAverageRaceRank", &GetAverageRaceRank, 0},
    {"GetTotalRagDollFlyDistance", &GetTotalRagDollFlyDistance, 0},
    {"IsCareerWelcome1Displayed", &IsWelcomeDisplayed<0>, 0},
    {"IsCareerWelcome2Displayed", &IsWelcomeDisplayed<1>, 0},
    {"IsCareerWelcome3Displayed", &IsWelcomeDisplayed<2>, 0},
    {"SetCareerWelcome1Displayed", &SetWelcomeDisplayed<0>, 0},
    {"SetCareerWelcome2Displayed", &SetWelcomeDisplayed<1>, 0},
    {"SetCareerWelcome3Displayed", &SetWelcomeDisplayed<2>, 0},
    kScriptListEnd,
};

}  // namespace

void PlayerProfile::RegisterScriptObject(lua_State* L) {
  // The profile belongs to the game object, so Lua must not delete it when the script's reference
  // is collected.
  RegisterScriptClass<PlayerProfile>(L, "PlayerProfile", {g_profileMethods},
                                     {.objectVariables = true, .deleteOnCollect = false});
  PushScriptObject(L, this);
  // Takes the pushed object off the stack again while storing it as the global that scripts call.
  lua_setglobal(L, "PlayerProfile");
  garage_->RegisterScriptObject(L);
}

}  // namespace vv
