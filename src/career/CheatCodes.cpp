/*
 * Tries a typed code against the profile first and then against the table of bonus cars. A code
 * the profile accepts ends the search, so the garage is not touched. The script entry point reads
 * the wide string and reports whether either of them took it.
 */
#include "career/CheatCodes.h"

#include "career/CareerGarage.h"
#include "career/PlayerProfile.h"
#include "game/GameSound.h"
#include "script/ScriptWideString.h"

namespace vv {

namespace {

constexpr int kSelectSound = 1;

}  // namespace

const BonusCarCode kBonusCarCodes[] = {
    {39, u"QUOMB"},      {40, u"FENTRAX"},    {41, u"GLIMVORT"}, {42, u"PRASKOLEND"},
    {43, u"TIBBLEMORN"}, {44, u"ZERKANOV"},   {0, nullptr},
};

int32_t UnlockBonusCar(std::u16string_view code, CareerGarage& garage) {
  for (const BonusCarCode* entry = kBonusCarCodes; entry->code; ++entry) {
    if (code != entry->code) continue;
    // A car past the garage's list would be a record that does not exist.
    if (!garage.IsCar(entry->car)) return 0;
    garage.SetCarLocked(entry->car, false);
    if (gameSound) gameSound->PlayMenuSound(kSelectSound);
    return 1;
  }
  return 0;
}

bool CheckCheatCode(std::u16string_view code, PlayerProfile& profile) {
  if (profile.MatchCheatCode(code) != 0) return true;
  return UnlockBonusCar(code, profile.Garage()) == 1;
}

int ScriptCheckCheatCode(lua_State* L) {
  luaL_checkstring(L, 2);
  const std::u16string code = ReadScriptWString(L, 2);
  auto* profile = dynamic_cast<PlayerProfile*>(GameProfile::Instance());
  // The cast gives null both for no profile and for one of another type, and the code is then not
  // tried.
  lua_pushboolean(L, profile && CheckCheatCode(code, *profile));
  return 1;
}

}  // namespace vv
