#pragma once

// The codes a player types in the menus: first the profile's own two codes
// (each works once per career), then the table of bonus-car codes, each of
// which unlocks one car of the garage as often as it is typed. Codes are
// compared as whole wide strings, case and blanks included.

#include <cstdint>
#include <string_view>

#include "script/Lua.h"

namespace vv {

class CareerGarage;
class PlayerProfile;

struct BonusCarCode {
  int32_t car;
  const char16_t* code;
};

// The bonus-car table, ended by an entry whose code is null.
extern const BonusCarCode kBonusCarCodes[];

// Gives 1 when the code is in the bonus-car table: its car is unlocked
// (counted when it was locked) and the Select sound plays. Gives 0 for any
// other code, and for a car the garage does not have, which is left
// untouched.
int32_t UnlockBonusCar(std::u16string_view code, CareerGarage& garage);

// Whether a code took effect: the profile's codes, then the bonus cars.
bool CheckCheatCode(std::u16string_view code, PlayerProfile& profile);

// The script method GUI:CheckCheatCode(code): the code (a wide string) is
// argument 2, anything but a string a script error; the result a boolean,
// false while there is no player profile.
int ScriptCheckCheatCode(lua_State* L);

}  // namespace vv
