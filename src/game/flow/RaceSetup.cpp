/*
 * Turns the choices made before a race and the level script's entry into a filled RaceData, then
 * into configured players registered with the race session. ReadLevelSettings settles the rules
 * first, because adding computer opponents, configuring players and tuning cars all branch on
 * race.rulesKind. The playerInfo slots carry the data from there: SetupSinglePlayer clears them
 * and fills the first, AddAiPlayers appends behind the local players, and CreatePlayers builds a
 * Player from each slot it can, with its modes, identity and car tuning. AssignGridPositions works
 * on finished players and replaces whatever start slot they had.
 */
#include "game/flow/RaceSetup.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "app/PhraseTable.h"
#include "car/Garage.h"
#include "core/PropertyDb.h"
#include "game/GameAiDrivers.h"
#include "game/GameNetworkSession.h"
#include "game/LevelScriptTable.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"
#include "game/race/RaceSession.h"
#include "game/rules/DerbyRules.h"
#include "script/DataValues.h"

namespace vv {

namespace {

// Phrases 1071 to 1077 are the drivers' names. The count also serves AiProfileNumber as the number
// of profiles when none is given.
constexpr int32_t kFirstAiName = 1071, kAiNames = 7;
constexpr int32_t kFirstStuntCar = 34, kStuntCars = 5;
constexpr size_t kAiNameLength = 15;

// The stunt cars the database's "Data.Stunt" names for the simulated
// opponents ("OpponentCars", car rows in turn), each checked against the
// car list; empty when it names none, and then the rows 34 to 38 stand.
std::vector<int32_t> StuntOpponentCars() {
  std::vector<int32_t> rows;
  PropertyDb* root = GetPropertyDb();
  PropertyDb* stunt = root ? root->FindTable("Data.Stunt", false) : nullptr;
  if (!stunt || !stunt->HasProperty("OpponentCars")) return rows;
  if (stunt->GetPropertyType("OpponentCars") != PROPTYPE_INT) {
    std::fprintf(stderr, "Data.Stunt.OpponentCars in the property database is no list of whole numbers; ignored\n");
    return rows;
  }
  // Without a car list the count is 0, so each listed row is refused and the caller falls back to
  // its fixed rows.
  PropertyDb* cars = root->FindTable("Velvane2.Cars", false);
  const int32_t count = cars && cars->HasProperty("Car") ? cars->GetArraySize("Car") : 0;
  for (int i = 0; i < stunt->GetArraySize("OpponentCars"); ++i) {
    const int32_t row = stunt->GetInt("OpponentCars", i);
    // A refused row leaves no gap: with 60 cars, a list of 34, 99, 36 becomes 34, 36, and the
    // opponents take turns through those two.
    if (row >= 0 && row < count)
      rows.push_back(row);
    else
      std::fprintf(stderr, "Data.Stunt.OpponentCars[%d] in the property database is %d: no car row of the %d; skipped\n",
                   i, row, count);
  }
  return rows;
}

// The whole array is zeroed before copying, so nothing of a longer earlier name stays behind. The
// cut to kPlayerNameUnits - 1 leaves room for the terminator whatever limit the caller passes.
void SetName(PlayerInfo& info, std::u16string_view name, size_t limit) {
  const size_t n = std::min({name.size(), limit, size_t(kPlayerNameUnits - 1)});
  std::fill(std::begin(info.Name), std::end(info.Name), u'\0');
  std::copy_n(name.begin(), n, info.Name);
}

}  // namespace

// Clearing the five race fields first means that settings of rules not in force read 0. A rule,
// derby type, hunter count or lap count already chosen in preRace wins over the level's; the
// weather is the exception.
void ReadLevelSettings(lua_State* L, int32_t level, RaceData& race) {
  race.rulesKind = race.stuntType = race.derbyType = race.stuntStartPosition = race.nitroRegeneration = 0;
  PreRace& pre = race.preRace;
  const int top = lua_gettop(L);
  lua_getglobal(L, "Levels");
  // Both branches push exactly one value, so the index taken below is the level's entry or a nil,
  // even when the script has no Levels table.
  if (lua_istable(L, -1)) lua_rawgeti(L, -1, level);
  else lua_pushnil(L);
  const bool entry = lua_istable(L, -1);
  const int at = lua_gettop(L);
  int32_t value = 0;
  // A level's numbers go through the data checks: one that is no finite
  // number (or outside its range) reads as its fallback, with a message.
  DataValues data(L, LevelScriptTable::kLevelsFile);
  const std::string where = "Levels[" + std::to_string(level) + "]";
  // False means the key is absent and the output untouched, so the caller's own default applies. A
  // key that is present but fails the check still returns true, with the fallback stored.
  const auto field = [&](const char* key, int32_t* out, int32_t lo = std::numeric_limits<int32_t>::min(),
                         int32_t hi = std::numeric_limits<int32_t>::max(), int32_t fallback = 0) {
    if (!entry || !data.Has(at, key)) return false;
    *out = data.Int(at, key, where, lo, hi, fallback);
    return true;
  };
  race.rulesKind = pre.Rules;
  if (pre.Rules == 0 && field("Rules", &value)) race.rulesKind = value;
  if (race.rulesKind == GR_STUNT) {
    field("StuntType", &race.stuntType);
    field("StartPosition", &race.stuntStartPosition);
  }
  if (race.rulesKind == GR_DERBY) {
    if (pre.DerbyType != 0) race.derbyType = pre.DerbyType;
    else if (!field("DerbyType", &race.derbyType)) race.derbyType = DERBY_WRECKING;
  }
  // A tag game's level may set how many hunters start when the menus
  // chose none.
  if (race.rulesKind == GR_HUNTER_PREY && pre.NumHunters < 1) field("NumHunters", &pre.NumHunters);
  // The result is written back to preRace, so a later call with the same data takes it as chosen.
  // With no choice made, a level asking for 25 laps stores 25, which the clamp below cuts to 10.
  if (pre.Laps < 1 && !field("Laps", &pre.Laps, std::numeric_limits<int32_t>::min(),
                             std::numeric_limits<int32_t>::max(), 1))
    pre.Laps = 1;
  // The lap table holds 10 laps: a script may not ask for more.
  pre.Laps = std::clamp(pre.Laps, 1, kMaxLaps);
  // The level's weather replaces the value in preRace, and a level without one sets 1, so an
  // earlier choice does not survive this call.
  if (!field("Weather", &pre.Weather)) pre.Weather = 1;
  // Read directly as a Lua truth value: only false and nil count as off, so a script's 0 turns
  // regeneration on.
  if (entry) {
    lua_getfield(L, at, "NitroRegen");
    if (!lua_isnil(L, -1)) race.nitroRegeneration = lua_toboolean(L, -1) ? 1 : 0;
    lua_pop(L, 1);
  }
  lua_settop(L, top);
}

// The size of the span decides how many rows are looked up. Each name is cleared first, so a row
// past the table's end, or one without a string, gives an empty name and not an old one.
void ReadTutorialFileNames(PropertyDb* root, std::span<std::string> names) {
  PropertyDb* stunts = root ? root->FindTable("Data.Stunt", false) : nullptr;
  const bool listed = stunts && stunts->HasProperty("Stunt") && stunts->GetPropertyType("Stunt") == PROPTYPE_TABLEREF;
  const int rows = listed ? stunts->GetArraySize("Stunt") : 0;
  for (size_t i = 0; i < names.size(); ++i) {
    names[i].clear();
    PropertyDb* table = int(i) < rows ? stunts->GetTableRef("Stunt", int(i)) : nullptr;
    if (table && table->HasProperty("TutorialFile") && table->GetPropertyType("TutorialFile") == PROPTYPE_STRING)
      names[i] = table->GetString("TutorialFile");
  }
}

void ConfigureParticipantForRules(Player& p, const RaceData& race, bool manualTransmission) {
  struct Words {
    int32_t progress, reset, launch;
    bool bonuses, nitro, regenerates;
  };
  // The row for rules without a case below. It alone takes the level's nitro regeneration; the
  // cases fix their own value.
  Words w{1, 1, 1, true, true, race.nitroRegeneration != 0};
  switch (race.rulesKind) {
    case GR_STUNT: w = {0, 0, 2, false, false, false}; break;
    case GR_DERBY: w = {3, 2, 3, true, true, false}; break;
    case GR_HUNTER_PREY: w = {4, 2, 0, true, false, false}; break;
    case GR_PONGRACE: w = {2, 1, 1, true, true, false}; break;
    case GR_TEST: w = {0, 1, 1, false, true, true}; break;
    default: break;
  }
  // Must follow the switch, since it replaces the row of any rules: a remote player gets every
  // mode 0 and no bonuses or nitro.
  if (p.kind == Player::kRemote) w = {0, 0, 0, false, false, false};
  p.progressMode = w.progress;
  p.resetMode = w.reset;
  p.launchMode = w.launch;
  // The car reads the same two words as its wreck and scoring modes: how a
  // hit wrecks it and whether its damage is credited.
  p.wreckMode = w.launch;
  p.scoringMode = w.progress;
  p.bonusesEnabled = w.bonuses;
  p.nitroEnabled = w.nitro;
  p.nitroRegenerates = w.regenerates;
  // Other rules leave the start slot alone here, for AssignGridPositions to set.
  if (race.rulesKind == GR_STUNT) p.startSlot = race.stuntStartPosition;
  p.automaticGearbox = !manualTransmission;
  p.forceAutomatic = false;
  // Called with false as well, so the flag is also cleared outside a derby.
  if (p.kind == Player::kAi) p.SetDerbyFlag(race.rulesKind == GR_DERBY);
}

// The cup order is reversed on the grid, the leader getting the highest ranked slot. Places 2, 0,
// -1, 1 give start slots 1, 3, 4, 2. Without cupPlace the slots 1 to n are shuffled, and draw must
// then be callable for two or more participants.
void AssignGridPositions(std::span<Player* const> participants, const std::function<int32_t(int slot)>& cupPlace,
                         const std::function<uint32_t()>& draw) {
  const int n = int(participants.size());
  if (cupPlace) {
    // The ranked slots by their place, the leader first; a slot without a
    // place (which would start at -1) goes behind them.
    std::vector<std::pair<int32_t, int>> ranked;
    std::vector<int> unranked;
    for (int i = 0; i < n; ++i) {
      const int32_t place = cupPlace(i);
      if (place >= 0) ranked.push_back({place, i});
      else unranked.push_back(i);
    }
    // Pairs compare by place and then by index, so of two participants with the same place the
    // earlier one gets the higher slot.
    std::stable_sort(ranked.begin(), ranked.end());
    const int k = int(ranked.size());
    for (int r = 0; r < k; ++r) participants[size_t(ranked[size_t(r)].second)]->startSlot = k - r;
    for (size_t u = 0; u < unranked.size(); ++u) participants[size_t(unranked[u])]->startSlot = k + 1 + int(u);
    return;
  }
  std::vector<int32_t> grid(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) grid[size_t(i)] = i + 1;
  // A Fisher-Yates shuffle, which keeps each slot number used exactly once. It takes n - 1 draws,
  // so four participants advance the random sequence by three, and one participant by none.
  for (int last = n - 1; last >= 1; --last) std::swap(grid[size_t(last)], grid[draw() % uint32_t(last + 1)]);
  for (int i = 0; i < n; ++i) participants[size_t(i)]->startSlot = grid[size_t(i)];
}

// Resets all slots, so it has to run before AddAiPlayers, whose opponents it would otherwise wipe.
// A skin of 0 or less becomes 1.
void SetupSinglePlayer(RaceData& race, int32_t charType, std::u16string_view name) {
  for (PlayerInfo& info : race.playerInfo) info = PlayerInfo{};
  PlayerInfo& p = race.playerInfo[0];
  p.Type = PLAYERTYPE_LOCAL;
  p.CharType = charType;
  p.Car = race.preRace.Car;
  p.CarSkin = race.preRace.CarSkin > 0 ? race.preRace.CarSkin : 1;
  SetName(p, name, kPlayerNameUnits - 1);
}

// Expects the local players in the first slots without a gap, as the search stops at the first
// slot that is not local. Opponents beyond the last slot are dropped.
void AddAiPlayers(RaceData& race, int32_t count) {
  if (race.rulesKind == GR_TEST) return;
  int slot = 0;
  while (slot < kMaxRacePlayers && race.playerInfo[slot].Type == PLAYERTYPE_LOCAL) ++slot;
  const bool stunt = race.rulesKind == GR_STUNT;
  const std::vector<int32_t> stuntCars = stunt ? StuntOpponentCars() : std::vector<int32_t>{};
  for (int32_t i = 0; i < count && slot < kMaxRacePlayers; ++i, ++slot) {
    PlayerInfo& p = race.playerInfo[slot];
    // CreatePlayers builds no Player for a simulated slot; it holds just the opponent's data.
    p.Type = stunt ? PLAYERTYPE_SIMULATED : PLAYERTYPE_AI;
    SetName(p, AiDriverName(i), kAiNameLength);
    // Counts from the opponent's number, not the slot: without a list, opponent 6 gets 34 + 6 % 5
    // = 35.
    if (stunt)
      p.Car = stuntCars.empty() ? kFirstStuntCar + i % kStuntCars : stuntCars[size_t(i) % stuntCars.size()];
  }
}

// Gives 1 to profiles, wrapping round: slot 9 with one local player and 7 profiles gives 2. The
// second modulo keeps the result in range when the slot lies below the local count.
int32_t AiProfileNumber(int32_t slot, int32_t locals, int32_t profiles) {
  if (profiles <= 0) profiles = kAiNames;
  return ((slot - locals) % profiles + profiles) % profiles + 1;
}

std::vector<std::unique_ptr<Player>> CreatePlayers(RaceData& race, RaceSession& session, const PlayerFactories& make) {
  std::vector<std::unique_ptr<Player>> players;
  // The local players are counted before the main loop because AiProfileNumber needs the full
  // total at the first computer driver.
  int32_t locals = 0;
  for (const PlayerInfo& info : race.playerInfo)
    if (info.Type == PLAYERTYPE_LOCAL) ++locals;
  GameAiDrivers* ai = GameAiDrivers::Instance();
  const int32_t classIndex = std::max(race.preRace.Class - 1, 0);
  int localIndex = 0;
  for (int slot = 0; slot < kMaxRacePlayers; ++slot) {
    const PlayerInfo& info = race.playerInfo[slot];
    std::unique_ptr<Player> p;
    if (info.Type == PLAYERTYPE_LOCAL) {
      p = make.makeLocal ? make.makeLocal(slot + 1) : std::make_unique<Player>(slot + 1);
      // A player made with its own device keeps it.
      if (InputController* device = make.controller ? make.controller(localIndex) : nullptr) p->input = device;
      p->controlsLocked = true;
      // Party players share one machine's turns: their colours follow
      // their slots.
      const int index = race.preRace.Mode == GM_PARTY ? slot : localIndex;
      // Index 0 gives colour 64, 1 gives 66 and 2 gives 67; 65 is passed over.
      p->colour = index == 0 ? 64 : 65 + index;
      ++localIndex;
    } else if (info.Type == PLAYERTYPE_AI && ai) {
      p = ai->CreateAiPlayer(slot + 1, AiProfileNumber(slot, locals, make.aiProfiles), classIndex);
    } else if (info.Type == PLAYERTYPE_REMOTE) {
      if (make.makeRemote)
        p = make.makeRemote(slot + 1, session);
      else if (GameNetworkSession* network = GameNetworkSession::Instance())
        p = network->CreateRemoteParticipant(slot + 1, session);
    }
    // A slot that yields no player is skipped, so a player's index in the result can differ from
    // its slot; the number it was made with stays slot + 1.
    if (!p) continue;
    ConfigureParticipantForRules(*p, race, make.manualTransmission);
    session.AddParticipant(*p);
    if (p->kind == Player::kLocal) session.AddViewParticipant(*p);
    p->wideName.assign(info.Name, std::find(std::begin(info.Name), std::end(info.Name), u'\0'));
    // A computer driver keeps the car and skin it was created with.
    if (p->kind != Player::kAi) {
      p->carIndex = info.Car;
      p->skin = race.rulesKind == GR_STUNT ? 1 : info.CarSkin;
      p->networkId = info.NetworkId;
    }
    ApplyCarUpgrades(*p, race, slot, make.garage, make.upgradeLevels, make.cupAiLevel);
    // Moving the pointer does not move the Player, so the reference given to the session stays
    // valid for as long as the caller keeps the returned list.
    players.push_back(std::move(p));
  }
  return players;
}

// A fixed choice answers directly; otherwise mode and player type form the property name, such as
// SingleRacePlayer. A missing property, or one that is not a float, gives 0, the same as no
// upgrades.
float UpgradeLevel(int32_t mode, int32_t carUpgrades, int32_t playerType, const PropertyDb* levels) {
  switch (carUpgrades) {
    case UPGRADE_NONE:
      return 0.0f;
    case UPGRADE_50:
      return 0.5f;
    case UPGRADE_100:
      return 1.0f;
    default:
      break;
  }
  std::string name = mode == GM_SINGLE_RACE      ? "SingleRace"
                     : mode == GM_INSTANT_ACTION ? "InstantAction"
                     : mode == GM_SPLITSCREEN    ? "SplitScreen"
                                                 : "";
  if (playerType == PLAYERTYPE_LOCAL) name += "Player";
  if (playerType == PLAYERTYPE_AI) name += "AI";
  if (!levels || name.empty() || !levels->HasProperty(name.c_str())) return 0.0f;
  if (levels->GetPropertyType(name.c_str()) != PROPTYPE_FLOAT) return 0.0f;
  return levels->GetFloat(name.c_str());
}

void ApplyCarUpgrades(Player& participant, const RaceData& race, int slot, const Garage* garage,
                      const PropertyDb* levels, std::optional<float> cupAiLevel) {
  // Reset first, so that each early return leaves the default tuning.
  participant.tuning = CarTuning{};
  if (race.rulesKind == GR_STUNT || slot < 0 || slot >= kMaxRacePlayers || !garage) return;
  const int32_t mode = race.preRace.Mode;
  const PlayerInfo& info = race.playerInfo[slot];
  // A career or test car: the computer drivers at the cup race's level;
  // the player's from the profile's garage, which the career hands over.
  if (mode == GM_CAREER || mode == GM_TEST) {
    // A computer driver without a cup level, or a remote player, keeps the default tuning in these
    // modes.
    if (participant.kind == Player::kAi && cupAiLevel)
      participant.tuning = garage->GetCarPerformanceAtUpgradeLevel(info.Car, *cupAiLevel);
    else if (participant.kind == Player::kLocal)
      participant.tuning = garage->GetCarPerformanceFromProfile(info.Car);
    return;
  }
  participant.tuning =
      garage->GetCarPerformanceAtUpgradeLevel(info.Car, UpgradeLevel(mode, info.CarUpgrades, participant.kind, levels));
}

// Wraps in both directions: 7 gives phrase 1071 again and -1 gives 1077.
std::u16string AiDriverName(int32_t n) {
  const PhraseTable* phrases = PhraseTable::Instance();
  const int32_t index = kFirstAiName + ((n % kAiNames) + kAiNames) % kAiNames;
  return phrases ? std::u16string(phrases->Get(index)) : std::u16string(PhraseTable::kNoText);
}

}  // namespace vv
