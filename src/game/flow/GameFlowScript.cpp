// What the menus see of the game object: the "GameFlow.*" property tables
// over the race data, the global functions, the table `GameFlow` and the
// enumeration constants; and the level list read from the scripts' `Levels`.

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include "app/Application.h"
#include "app/InputManager.h"
#include "app/PhraseTable.h"
#include "app/SettingsStore.h"
#include "core/File.h"
#include "core/MessageQueue.h"
#include "core/PropertyDb.h"
#include "game/GameCareer.h"
#include "game/GameProfile.h"
#include "game/flow/GameFlow.h"
#include "game/flow/MarkedHooks.h"
#include "game/flow/PlayerControllerChoice.h"
#include "game/GameFrontEnd.h"
#include "game/GameMessages.h"
#include "game/GameReplay.h"
#include "script/PropertyDbBinding.h"
#include "script/ScriptHost.h"
#include "script/ScriptRegistration.h"
#include "script/ScriptWideString.h"

namespace vv {

namespace {

// Gives Lua scripts a live view of the race data and a set of functions to act on it. Each
// property table is described by rows of name, type and byte offset over a struct inside race_, so
// a script that writes a field changes the C++ value that BuildRace later reads. Registration has
// two halves, one for the property database and one for the script state. SetTableFields joins
// them and is called from both, so either may come first. The level lists are read from the
// scripts' own tables, so those scripts must have run on the state beforehand.
constexpr const char* kPreRaceTable = "GameFlow.PreRace";
constexpr const char* kPostRaceTable = "GameFlow.PostRace";
constexpr const char* kAwardsTable = "GameFlow.Awards";
constexpr const char* kPlayerInfoTable = "GameFlow.PlayerInfo";
constexpr const char* kUpgradeLevelsTable = "Settings.UpgradeLevels";

// These type words go into the rows by hand. Nothing checks them against the member's real type,
// so a change of a struct member's type needs its row changed as well.
constexpr uint32_t kInt = 0x406, kBool = 0x405, kFloat = 0x407, kInts8 = 0x1002006, kInts12 = 0x1003006,
                   kFloats8 = 0x1002007, kName = 0x1002003;

// The member's name is turned into the property's name, so renaming a struct member also renames
// what scripts must write. The offset counts from the start of the struct, which is why a row
// works for whichever instance is given at registration.
#define VV_FIELD(S, name, type) {#name, type, offsetof(S, name)}

// AddMappedTable receives no row count, so the row with the null name marks the end and new rows
// go above it.
const PropertyMapping kPreRaceFields[] = {
    VV_FIELD(PreRace, Mode, kInt),          VV_FIELD(PreRace, Rules, kInt),
    VV_FIELD(PreRace, DerbyType, kInt),     VV_FIELD(PreRace, Class, kInt),
    VV_FIELD(PreRace, Cup, kInt),           VV_FIELD(PreRace, Event, kInt),
    VV_FIELD(PreRace, CupChoice, kInt),     VV_FIELD(PreRace, Level, kInt),
    VV_FIELD(PreRace, Weather, kInt),       VV_FIELD(PreRace, Laps, kInt),
    VV_FIELD(PreRace, Car, kInt),           VV_FIELD(PreRace, CarSkin, kInt),
    VV_FIELD(PreRace, NumPlayers, kInt),    VV_FIELD(PreRace, NumHunters, kInt),
    VV_FIELD(PreRace, UploadResults, kBool), VV_FIELD(PreRace, MenuData, kInt),
    VV_FIELD(PreRace, NitroMultiplier, kFloat), VV_FIELD(PreRace, DamageMultiplier, kFloat),
    {nullptr, 0, 0},
};

// One description serves all the player slots: RegisterPropertyTables maps it once per slot, each
// time with the address of another playerInfo element.
const PropertyMapping kPlayerInfoFields[] = {
    VV_FIELD(PlayerInfo, Name, kName),      VV_FIELD(PlayerInfo, Car, kInt),
    VV_FIELD(PlayerInfo, CarSkin, kInt),    VV_FIELD(PlayerInfo, CarUpgrades, kInt),
    VV_FIELD(PlayerInfo, Type, kInt),       VV_FIELD(PlayerInfo, Controller, kInt),
    VV_FIELD(PlayerInfo, CharType, kInt),   VV_FIELD(PlayerInfo, PeerId, kInt),
    VV_FIELD(PlayerInfo, NetworkId, kInt),  VV_FIELD(PlayerInfo, Primary, kBool),
    {nullptr, 0, 0},
};

// The race points stay hidden: GameFlow.GetPlayerRacePoints reads them.
const PropertyMapping kPostRaceFields[] = {
    VV_FIELD(PostRace, Result, kInt),
    VV_FIELD(PostRace, PlayerPosition, kInts8),
    VV_FIELD(PostRace, PlayerVisualPosition, kInts8),
    VV_FIELD(PostRace, FinishTime, kInts8),
    VV_FIELD(PostRace, FastestLapTime, kInts8),
    VV_FIELD(PostRace, BestWreckerId, kInt),
    VV_FIELD(PostRace, BlastMasterId, kInt),
    VV_FIELD(PostRace, FastestLapId, kInt),
    VV_FIELD(PostRace, DareDevilId, kInt),
    VV_FIELD(PostRace, DerbyDamagePoints, kInts8),
    VV_FIELD(PostRace, DerbyWreckPoints, kInts8),
    VV_FIELD(PostRace, DerbyRankPoints, kInts8),
    VV_FIELD(PostRace, StuntFinalScore, kFloats8),
    {nullptr, 0, 0},
};

// UnlockCar is the one twelve-element array here. The winnings arrays hold one value per player
// slot and use the eight-element type.
const PropertyMapping kAwardsFields[] = {
    VV_FIELD(Awards, AwardCar, kInt),        VV_FIELD(Awards, NumUnlockCar, kInt),
    VV_FIELD(Awards, UnlockCar, kInts12),    VV_FIELD(Awards, UnlockClass, kInt),
    VV_FIELD(Awards, UnlockSubClass, kInt),  VV_FIELD(Awards, UnlockEvent, kInt),
    VV_FIELD(Awards, UnlockProfile, kInt),   VV_FIELD(Awards, UnlockFinals, kInt),
    VV_FIELD(Awards, FinalCompleted, kInt),  VV_FIELD(Awards, OMGGameCompletedGratzDING, kBool),
    VV_FIELD(Awards, RaceWinnings, kInts8),  VV_FIELD(Awards, CupWinnings, kInts8),
    VV_FIELD(Awards, ClassWinnings, kInt),   VV_FIELD(Awards, SubClassWinnings, kInt),
    VV_FIELD(Awards, CrashWinnings, kInt),   VV_FIELD(Awards, SuperFlip, kInt),
    VV_FIELD(Awards, Whammo, kInt),          VV_FIELD(Awards, PowerHit, kInt),
    VV_FIELD(Awards, BlastOut, kInt),        VV_FIELD(Awards, Wrecked, kInt),
    VV_FIELD(Awards, Ragdolled, kInt),       VV_FIELD(Awards, BigAir, kInt),
    VV_FIELD(Awards, NumSuperFlip, kInt),    VV_FIELD(Awards, NumWhammo, kInt),
    VV_FIELD(Awards, NumPowerHit, kInt),     VV_FIELD(Awards, NumBlastOut, kInt),
    VV_FIELD(Awards, NumWrecked, kInt),      VV_FIELD(Awards, NumRagdolled, kInt),
    VV_FIELD(Awards, NumBigAir, kInt),       VV_FIELD(Awards, BestWrecker, kInt),
    VV_FIELD(Awards, BlastMaster, kInt),     VV_FIELD(Awards, FastestLap, kInt),
    VV_FIELD(Awards, DareDevil, kInt),       VV_FIELD(Awards, TotalCashAwarded, kInt),
    {nullptr, 0, 0},
};

#undef VV_FIELD

// Slots count from 0, so player 1 has the table "GameFlow.PlayerInfo[0]". Registering, removing
// and SetTableFields all build the path here, which keeps their names identical.
std::string PlayerInfoTableName(int slot) {
  char name[48];
  std::snprintf(name, sizeof name, "%s[%i]", kPlayerInfoTable, slot);
  return name;
}

// --- script functions ---------------------------------------------------------

GameFlow& Game() { return *GameFlow::Instance(); }

// A number argument truncated toward zero; anything else, and what an int
// cannot hold, reads as 0.
int IntArg(lua_State* L, int index) {
  // lua_isnumber also accepts a string that holds a number, so "3" reads as 3. Booleans read as 1
  // or 0, and a missing argument as 0.
  if (!lua_isnumber(L, index)) return lua_isboolean(L, index) ? lua_toboolean(L, index) : 0;
  const double value = double(lua_tonumber(L, index));
  // The range is tested before the cast because converting a double that an int cannot hold is
  // undefined in C++. The bound lies 128 below 2^31 and is itself excluded, so 2147483520 reads as
  // 0, while -2.9 gives -2.
  return std::isfinite(value) && std::fabs(value) < 2147483520.0 ? int(value) : 0;
}

// The return value is the number of results left on the stack, as Lua expects of a C function, so
// callers can return this call directly.
int PushInt(lua_State* L, int value) {
  lua_pushnumber(L, lua_Number(value));
  return 1;
}

int PushBool(lua_State* L, bool value) {
  lua_pushboolean(L, value);
  return 1;
}

// The slot of a 1-based player number, or -1 outside 1..8.
int Slot(int player) { return player >= 1 && player <= kMaxRacePlayers ? player - 1 : -1; }

// Needs a live GameFlow, as does every function here that goes through Game(). The message queue
// and the front end may be absent; the game is marked as started all the same.
int StartGame(lua_State*) {
  Message m;
  m.id = msg::kTitleMusic;
  m.SetCategory();
  if (MessageQueue* queue = Game().Queue()) queue->Post(m);
  if (GameFrontEnd* frontEnd = GameFrontEnd::Instance()) frontEnd->SetStarted();
  Game().MarkGameStarted();
  return 0;
}

int IsGameStarted(lua_State* L) { return PushBool(L, Game().IsGameStarted()); }

// The press-start screen: how many controllers are connected (the
// keyboard's second layout is the same keyboard, so it asks nothing of a
// player alone at it), and the one that pressed START last becomes the
// player's.
int GetControllerCount(lua_State* L) {
  const InputManager* input = InputManager::Instance();
  return PushInt(L, input ? input->HeldControllerCount() : 0);
}

// An index below 0 or beyond the device count leaves the present choice alone. The script gets no
// result either way.
int ChooseLastActiveController(lua_State*) {
  if (const InputManager* input = InputManager::Instance())
    if (input->LastActiveDevice() >= 0 && input->LastActiveDevice() < input->DeviceCount())
      ChoosePlayerController(Game(), input->LastActiveDevice());
  return 0;
}

// Takes two forms: a name alone loads a whole replay, a position followed by a name loads one
// car's recording.
int LoadReplay(lua_State* L) {
  GameReplay* replay = GameReplay::Instance();
  // lua_type is asked rather than lua_isstring, which is also true for numbers. So LoadReplay("3")
  // means a replay named 3, while LoadReplay(3, "x") means the recording for position 3.
  if (lua_type(L, 1) == LUA_TSTRING) {
    const char* name = lua_tostring(L, 1);
    if (GameFlow::ReplayNameAllowed(name) && replay) replay->LoadReplay(name, false);
  } else {
    // Participant 0 too: SaveReplay writes it.
    const int position = IntArg(L, 1);
    const char* name = lua_tostring(L, 2);
    if (position >= 0 && GameFlow::ReplayNameAllowed(name) && replay) replay->LoadCarRecording(position, name);
  }
  return 0;
}

// Accepts the same two forms as LoadReplay. A negative position or a name that ReplayNameAllowed
// turns down saves nothing, and the script is not told.
int SaveReplay(lua_State* L) {
  GameReplay* replay = GameReplay::Instance();
  if (lua_type(L, 1) == LUA_TSTRING) {
    const char* name = lua_tostring(L, 1);
    if (GameFlow::ReplayNameAllowed(name) && replay) replay->SaveReplay(name);
  } else {
    const int position = IntArg(L, 1);
    const char* name = lua_tostring(L, 2);
    if (position >= 0 && GameFlow::ReplayNameAllowed(name) && replay) replay->SaveCarRecording(position, name);
  }
  return 0;
}

// Does nothing, but has to stay registered: a script that calls a global which is nil stops with
// an error.
int DebugConsolePrint(lua_State*) { return 0; }

// KeyMark(name): a moment a test's script marks; the scripted keys and
// screenshots timed after it begin to count.
int KeyMark(lua_State* L) {
  // lua_tostring gives null for nil, booleans and tables, and then nothing is marked. A number is
  // converted, so KeyMark(5) marks "5".
  if (const char* name = lua_tostring(L, 1)) MarkTestHooks(name);
  return 0;
}

int GetPaletteColor(lua_State* L) {
  const int index = IntArg(L, 1);
  const uint32_t* palette = Game().Palette();
  // A missing palette or an index outside 0..255 gives the word 0, so the script still receives a
  // table, of four zeros.
  const uint32_t word = palette && index >= 0 && index < 256 ? palette[index] : 0;
  lua_createtable(L, 4, 0);
  // The top byte comes last: 0x80FF4020 becomes {255, 64, 32, 128}.
  const uint32_t parts[4] = {word >> 16 & 0xFF, word >> 8 & 0xFF, word & 0xFF, word >> 24};
  for (int i = 0; i < 4; ++i) {
    lua_pushnumber(L, lua_Number(parts[i]));
    // The value just pushed is on top, so the table sits at -2. lua_rawseti pops the value, which
    // leaves the table in place for the next round; the script's indices run from 1 to 4.
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

int UpdateLoadingBar(lua_State* L) {
  if (GameFrontEnd* frontEnd = GameFrontEnd::Instance()) frontEnd->AdvanceLoadingBar(float(lua_tonumber(L, 1)));
  return 0;
}

int PrepareCupFromProfile(lua_State*) {
  Game().RestoreCupFromProfile();
  return 0;
}

int GetNumResults(lua_State* L) {
  int count = 0;
  // A position of 0 means the slot has no result. Gaps between slots do not matter: 2, 1, 0, 3 and
  // zeros after that count as 3.
  for (int32_t position : Game().Race().postRace.PlayerPosition) count += position != 0;
  return PushInt(L, count);
}

int GetPlayerName(lua_State* L) {
  const int slot = Slot(IntArg(L, 1));
  if (slot < 0) {
    PushScriptWString(L, u"");
    return 1;
  }
  const PlayerInfo& info = Game().Race().playerInfo[slot];
  // The name may fill its whole array without a closing zero, so the count stops at
  // kPlayerNameUnits as well as at the first zero.
  size_t length = 0;
  while (length < size_t(kPlayerNameUnits) && info.Name[length]) ++length;
  PushScriptWString(L, info.Name, length);
  return 1;
}

int GetPlayerPosition(lua_State* L) {
  const int slot = Slot(IntArg(L, 1));
  return PushInt(L, slot < 0 ? 0 : Game().Race().postRace.PlayerPosition[slot]);
}

// While a cup is active the answer comes from the cup's standings, not from the last race.
// Otherwise the slots are searched in order and the match is returned as a 1-based player number:
// with positions 2, 1, 3, asking for 1 gives player 2. No match gives 0.
int GetPlayerIdByPosition(lua_State* L) {
  const int position = IntArg(L, 1);
  GameCareer* career = GameCareer::Instance();
  if (career && career->IsCupActive()) return PushInt(L, career->PlayerAtCupPosition(position));
  const PostRace& post = Game().Race().postRace;
  for (int slot = 0; slot < kMaxRacePlayers; ++slot)
    if (post.PlayerPosition[slot] == position) return PushInt(L, slot + 1);
  return PushInt(L, 0);
}

int GetPlayerRacePoints(lua_State* L) {
  const int slot = Slot(IntArg(L, 1));
  return PushInt(L, slot < 0 ? 0 : Game().Race().postRace.RacePoints[slot]);
}

int KeepMenuText(lua_State* L) {
  size_t length = 0;
  const char* text = lua_tolstring(L, 1, &length);
  // The text is copied with its length, so zero bytes inside it survive. It is held by the game
  // object and not in a Lua variable, because TeardownRace restarts the script state and would
  // drop the variable.
  Game().KeepMenuText(text ? std::string(text, length) : std::string());
  return 0;
}

int GetKeptMenuText(lua_State* L) {
  const std::string& text = Game().KeptMenuText();
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int ClearRace(lua_State*) {
  Game().ResetRaceData();
  return 0;
}

int IsCupRaceLocked(lua_State* L) {
  const int race = IntArg(L, 1);
  GameCareer* career = GameCareer::Instance();
  if (career && career->IsCupActive()) return PushBool(L, career->IsCupRaceLocked(race));
  // With no cup under way only the first race is open: 1 gives false, any other number true.
  return PushBool(L, race != 1);
}

int GetStuntScoreType(lua_State* L) {
  const int kind = IntArg(L, 1);
  int phrase = 0;
  // The kinds with a phrase of their own are tested before the general range, which would
  // otherwise take them. Kinds 3 and 9 depend on the unit setting, and without a settings store
  // they take the same phrase as when imperial units are off.
  if (kind == 3 || kind == 9) {
    const SettingsStore* settings = SettingsStore::Instance();
    phrase = settings && settings->imperialUnits ? 2143 : 2144;
  } else if (kind == 10) {
    phrase = 2145;
  } else if (kind >= 1 && kind <= kNumStuntKinds) {
    phrase = 2142;
  }
  const PhraseTable* phrases = PhraseTable::Instance();
  // An unknown kind leaves phrase at 0 and gives an empty string. A known kind without a phrase
  // table gives kNoText instead, so the two cases stay distinct.
  PushScriptWString(L, phrase && phrases ? phrases->Get(phrase) : phrase ? PhraseTable::kNoText : u"");
  return 1;
}

int GetCupSize(lua_State* L) {
  GameCareer* career = GameCareer::Instance();
  return PushInt(L, career ? career->CupSize() : 0);
}

int IsCupActive(lua_State* L) {
  GameCareer* career = GameCareer::Instance();
  return PushBool(L, career && career->IsCupActive());
}

int IsCupRaceCompleted(lua_State* L) {
  GameCareer* career = GameCareer::Instance();
  return PushBool(L, career && career->IsCupRaceCompleted(IntArg(L, 1)));
}

int IsCupFinished(lua_State* L) {
  GameCareer* career = GameCareer::Instance();
  return PushBool(L, career && career->IsCupFinished());
}

int ClearCup(lua_State*) {
  if (GameCareer* career = GameCareer::Instance()) career->ClearCup();
  return 0;
}

int GetPlayerCupPoints(lua_State* L) {
  const int player = IntArg(L, 1);
  GameCareer* career = GameCareer::Instance();
  // Slot serves only as the range check here. The career is given the 1-based number itself,
  // unlike the postRace arrays, which are indexed by slot.
  return PushInt(L, career && Slot(player) >= 0 ? career->PlayerCupPoints(player) : 0);
}

int GetPlayerCupRacePosition(lua_State* L) {
  const int player = IntArg(L, 1);
  GameCareer* career = GameCareer::Instance();
  return PushInt(L, career && Slot(player) >= 0 ? career->PlayerCupRacePosition(player, IntArg(L, 2)) : 0);
}

// RegisterScriptTable walks these rows up to the null name and makes each one a global.
const ScriptRegistration kGlobalFunctions[] = {
    {"StartGame", &StartGame, 0},
    {"IsGameStarted", &IsGameStarted, 0},
    {"LoadReplay", &LoadReplay, 0},
    {"SaveReplay", &SaveReplay, 0},
    {"DebugConsolePrint", &DebugConsolePrint, 0},
    {"KeyMark", &KeyMark, 0},
    {"GetPaletteColor", &GetPaletteColor, 0},
    {"UpdateLoadingBar", &UpdateLoadingBar, 0},
    {nullptr, nullptr, 0},
};

const ScriptRegistration kTableFunctions[] = {
    // The menus start the game through the table as well as globally.
    {"StartGame", &StartGame, 0},
    {"IsGameStarted", &IsGameStarted, 0},
    {"GetControllerCount", &GetControllerCount, 0},
    {"ChooseLastActiveController", &ChooseLastActiveController, 0},
    {"PrepareCupFromProfile", &PrepareCupFromProfile, 0},
    {"GetNumResults", &GetNumResults, 0},
    {"GetPlayerName", &GetPlayerName, 0},
    {"GetPlayerPosition", &GetPlayerPosition, 0},
    {"GetPlayerIdByPosition", &GetPlayerIdByPosition, 0},
    {"GetPlayerRacePoints", &GetPlayerRacePoints, 0},
    {"ClearRace", &ClearRace, 0},
    {"KeepMenuText", &KeepMenuText, 0},
    {"GetKeptMenuText", &GetKeptMenuText, 0},
    {"IsCupRaceLocked", &IsCupRaceLocked, 0},
    {"GetStuntScoreType", &GetStuntScoreType, 0},
    {"GetCupSize", &GetCupSize, 0},
    {"IsCupActive", &IsCupActive, 0},
    {"IsCupRaceCompleted", &IsCupRaceCompleted, 0},
    {"IsCupFinished", &IsCupFinished, 0},
    {"ClearCup", &ClearCup, 0},
    {"GetPlayerCupPoints", &GetPlayerCupPoints, 0},
    {"GetPlayerCupRacePosition", &GetPlayerCupRacePosition, 0},
    {nullptr, nullptr, 0},
};

// Scripts store these numbers in fields such as PreRace.Mode, which the C++ code compares with its
// own enumerators. The values are typed out here, so a change to an enumeration must be repeated
// in this list. It is walked by its array size and needs no closing row.
constexpr struct {
  const char* name;
  int value;
} kConstants[] = {
    {"GM_NONE", 0}, {"GM_CAREER", 1}, {"GM_TIME_ATTACK", 2}, {"GM_SINGLE_RACE", 3}, {"GM_INSTANT_ACTION", 4},
    {"GM_CRASHTEST_DUMMY", 5}, {"GM_ONLINE_MULTIPLAYER", 6}, {"GM_PARTY", 7}, {"GM_DEVELOPER", 8},
    {"GM_TOURNAMENT", 9}, {"GM_SPLITSCREEN", 10}, {"GM_TEST", 11},
    {"GR_DEFAULT", 0}, {"GR_RACE", 1}, {"GR_STUNT", 2}, {"GR_DERBY", 3}, {"GR_HUNTER_PREY", 4},
    {"GR_ARCADE_ADVENTURE", 5}, {"GR_PONGRACE", 6}, {"GR_TIMEATTACK", 7}, {"GR_TEST", 8},
    {"CLASS_NONE", 0}, {"CLASS_C", 1}, {"CLASS_B", 2}, {"CLASS_A", 3}, {"CLASS_FINALS", 4}, {"CLASS_EXTRA", 5},
    {"RESULT_NONE", 0}, {"RESULT_ABORTED", 1}, {"RESULT_FINISHED", 2},
    {"STUNT_NONE", 0}, {"STUNT_CURLING", 1}, {"STUNT_BULLSEYE", 2}, {"STUNT_HIGHJUMP", 3},
    {"STUNT_STONESKIPPING", 4}, {"STUNT_RINGOFFIRE", 5}, {"STUNT_DARTS", 6}, {"STUNT_BREAKDOWN", 7},
    {"STUNT_TOLLWICK", 8}, {"STUNT_SKIJUMP", 9}, {"STUNT_FIELDGOAL", 10}, {"STUNT_BOWLING", 11},
    {"STUNT_BASKETBALL", 12}, {"STUNT_BASEBALL", 13}, {"STUNT_SOCCER", 14},
    {"DERBY_NONE", 0}, {"DERBY_LMS", 1}, {"DERBY_WRECKING", 2}, {"DERBY_FRAG", 3}, {"DERBY_END", 4},
    {"UPGRADE_DEFAULT", 0}, {"UPGRADE_NONE", 1}, {"UPGRADE_50", 2}, {"UPGRADE_100", 3},
    {"STUNTCAR_CLASS", 100}, {"FUNNYCAR_CLASS", 101},
    {"PLAYERTYPE_UNKNOWN", 0}, {"PLAYERTYPE_LOCAL", 1}, {"PLAYERTYPE_REMOTE", 2}, {"PLAYERTYPE_OBSERVER", 3},
    {"PLAYERTYPE_AI", 4}, {"PLAYERTYPE_SIMULATED", 5},
    {"CHARACTERTYPE_MALE", 0}, {"CHARACTERTYPE_FEMALE", 1},
};

// The property tables as fields of the script table, so that scripts write
// GameFlow.PreRace.Laps; PlayerInfo is indexed by slot from 0.
void SetTableFields(lua_State* L) {
  PropertyDb* root = GetPropertyDb();
  // The tables are registered together, so finding PreRace stands for all of them. If they or the
  // global table are not there yet, nothing is done, and the registration that runs later calls
  // this again.
  if (!root || !root->HasTable(kPreRaceTable)) return;
  lua_getglobal(L, "GameFlow");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  const std::pair<const char*, const char*> tables[] = {
      {"PreRace", kPreRaceTable}, {"PostRace", kPostRaceTable}, {"Awards", kAwardsTable}};
  for (const auto& [field, path] : tables) {
    PropertyDbBinding::PushTable(L, root->GetTable(path));
    lua_setfield(L, -2, field);
  }
  // The fields run from 0 to 7. Lua keeps index 0 outside the array part, hence the one extra hash
  // entry, and the length operator does not count it.
  lua_createtable(L, kMaxRacePlayers, 1);
  for (int slot = 0; slot < kMaxRacePlayers; ++slot) {
    PropertyDbBinding::PushTable(L, root->GetTable(PlayerInfoTableName(slot).c_str()));
    lua_rawseti(L, -2, slot);
  }
  lua_setfield(L, -2, "PlayerInfo");
  lua_pop(L, 1);
}

}  // namespace

void GameFlow::RegisterPropertyTables() {
  PropertyDb* root = GetPropertyDb();
  // A second call returns here, before the reset below could wipe race data already in use.
  if (!root || tablesRegistered_) return;
  ResetRaceData();
  // The database is given the address of the struct inside race_. BuildRace therefore clears
  // results by assigning a new value to the same member, which leaves the mapping valid.
  root->AddMappedTable(kPreRaceTable, kPreRaceFields, TABLE_RUNTIME, &race_.preRace);
  for (int slot = 0; slot < kMaxRacePlayers; ++slot)
    root->AddMappedTable(PlayerInfoTableName(slot).c_str(), kPlayerInfoFields, TABLE_RUNTIME,
                         &race_.playerInfo[slot]);
  root->AddMappedTable(kPostRaceTable, kPostRaceFields, TABLE_RUNTIME, &race_.postRace);
  root->AddMappedTable(kAwardsTable, kAwardsFields, TABLE_RUNTIME, &race_.awards);
  if (root->HasTable(kUpgradeLevelsTable)) root->OpenTable(kUpgradeLevelsTable, 1);
  tablesRegistered_ = true;
  // A script table that already exists gets its fields now. If there is none yet,
  // RegisterScriptTable adds them when it makes one.
  if (ScriptHost* host = ScriptHost::Instance(); host && host->State()) SetTableFields(host->State());
}

void GameFlow::UnregisterPropertyTables() {
  PropertyDb* root = GetPropertyDb();
  if (!root || !tablesRegistered_) return;
  tablesRegistered_ = false;
  // Tables of the loaded database are only unmapped; run-time ones go.
  for (const char* path : {kUpgradeLevelsTable, kAwardsTable, kPostRaceTable, kPreRaceTable})
    if (root->HasTable(path)) root->DeleteTableAt(path);
  for (int slot = 0; slot < kMaxRacePlayers; ++slot)
    if (const std::string name = PlayerInfoTableName(slot); root->HasTable(name.c_str()))
      root->DeleteTableAt(name.c_str());
  // The parent goes last, after the tables whose paths lie beneath it.
  if (root->HasTable("GameFlow")) root->DeleteTableAt("GameFlow");
}

void GameFlow::RegisterScriptTable(lua_State* L) {
  // The stack height is noted so that the final lua_settop restores it, whatever the calls in
  // between leave behind.
  const int top = lua_gettop(L);
  const Application* app = Application::Instance();
  const int region = app ? app->Version().productVersion : 0;
  lua_pushboolean(L, 1);
  // Just one of the three globals is set, and the others stay nil, which scripts read as false.
  // Without an application the region is 0 and counts as Europe.
  lua_setglobal(L, region == 1 ? "VERSION_US" : region == 2 ? "VERSION_GERMANY" : "VERSION_EUROPE");
  for (const ScriptRegistration* f = kGlobalFunctions; f->name; ++f) {
    lua_pushcfunction(L, f->function);
    lua_setglobal(L, f->name);
  }
  // A fixed text, which does not change when the program is rebuilt.
  lua_pushstring(L, "Version 0.28  build 2004.09.20");
  lua_setglobal(L, "CompileDate");
  PhraseTable::RegisterScriptFunctions(L);
  // Clearing the global first means that no field of an earlier GameFlow table can carry over into
  // the new one.
  lua_pushnil(L);
  lua_setglobal(L, "GameFlow");
  RegisterScriptFunctions(L, "GameFlow", kTableFunctions);
  lua_pop(L, 1);
  for (const auto& constant : kConstants) {
    lua_pushnumber(L, lua_Number(constant.value));
    lua_setglobal(L, constant.name);
  }
  if (GameCareer* career = GameCareer::Instance()) career->RegisterScriptTables(L);
  // The level list and the career classes; the demo may lack the classes.
  if (ScriptHost* host = ScriptHost::Instance(); host && host->State() == L) {
    // RunFile takes no state and uses the host's own, hence the comparison with L above. The
    // functions and constants are already global, so these scripts may use them, but the new
    // GameFlow table has no PreRace or PlayerInfo fields until SetTableFields runs below.
    for (const char* script : {kLevelsScript, kClassesScript})
      if (FileExists(script, 0)) host->RunFile(script);
    // Comes after the class script, so that the career structure is read from a state on which
    // that script has run.
    if (GameProfile* profile = GameProfile::Instance()) profile->ReadCareerStructure(L);
  }
  SetTableFields(L);
  lua_settop(L, top);
}

// The plain function that fits a callback taking a state and a user pointer; user must be the
// GameFlow itself, as the cast is unchecked.
void GameFlow::RegisterTableOnState(lua_State* L, void* user) { static_cast<GameFlow*>(user)->RegisterScriptTable(L); }

// Sorts the entries of Levels by their rules, keeping their 1-based indices in ascending order.
// The old lists are emptied first, so without a script state they stay empty and the test level is
// 0; ChooseEvent then falls back to level 1.
void GameFlow::ScanLevels() {
  raceLevels_.clear();
  derbyLevels_.clear();
  testDriveLevel_ = 0;
  ScriptHost* host = ScriptHost::Instance();
  lua_State* L = host ? host->State() : nullptr;
  if (!L) return;
  const int top = lua_gettop(L);
  lua_getglobal(L, "Levels");
  if (lua_istable(L, -1)) {
    const int count = int(lua_objlen(L, -1));
    for (int i = 1; i <= count; ++i) {
      lua_rawgeti(L, -1, i);
      if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "TrackPath");
        const bool hasTrack = !lua_isnil(L, -1);
        // The table is at -2 because the TrackPath value now lies on top of it. Both values are
        // popped together further down.
        lua_getfield(L, -2, "Rules");
        // An entry without Rules reads as 0, which is GR_DEFAULT, and so counts as a race level if
        // it has a track.
        const int rules = IntArg(L, -1);
        lua_pop(L, 2);
        if (hasTrack && (rules == GR_DEFAULT || rules == GR_RACE)) raceLevels_.push_back(i);
        if (hasTrack && rules == GR_DERBY) derbyLevels_.push_back(i);
        // The first test level wins; 0 means none has been found, which is unambiguous because the
        // indices start at 1.
        if (hasTrack && rules == GR_TEST && testDriveLevel_ == 0) testDriveLevel_ = i;
      }
      lua_pop(L, 1);
    }
  }
  lua_settop(L, top);
}

// Asks three sources in turn: the active career's cup in career mode, then the AIHandicapLevel of
// the chosen entry in Levels, and last the default of 1.
int GameFlow::GetAiHandicapLevel() const {
  if (race_.preRace.Mode == GM_CAREER)
    if (GameCareer* career = GameCareer::Instance()) {
      int32_t level = 1;
      // The cup's value counts only when the call reports success; otherwise the search goes on to
      // the level's own setting.
      if (career->CupAiHandicapLevel(&level)) return level;
    }
  ScriptHost* host = ScriptHost::Instance();
  lua_State* L = host ? host->State() : nullptr;
  if (!L) return 1;
  const int top = lua_gettop(L);
  int level = 1;
  lua_getglobal(L, "Levels");
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, race_.preRace.Level);
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, "AIHandicapLevel");
      // The nil test keeps the default, since IntArg would turn a missing field into 0 rather than
      // 1.
      if (!lua_isnil(L, -1)) level = IntArg(L, -1);
    }
  }
  // One reset serves every path, as the number of values left on the stack depends on how deep the
  // lookup got.
  lua_settop(L, top);
  return level;
}

}  // namespace vv
