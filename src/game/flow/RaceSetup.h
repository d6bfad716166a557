#pragma once

// The race set-up's pieces that read the level and shape the field: the
// resolved race settings of a level, each participant's rules words, the
// starting grid and the computer drivers' names. The mode switch calls
// them while it builds a race.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <memory>
#include <optional>
#include <vector>

#include "script/Lua.h"

namespace vv {

class Garage;
class InputController;
class PropertyDb;
class Player;
class RaceSession;
struct RaceData;

inline constexpr int32_t kMaxLaps = 10;  // the lap table's rows

// From `Levels[level]` of the state: the rules kind (the pre-race choice
// unless it is 0 and the level names one), the stunt type and start
// position, the derby type (default wrecking), the laps (the level's when
// the pre-race value is below 1; then at most 10, at least 1), the weather
// (the level's, else 1) and the nitro regeneration.
void ReadLevelSettings(lua_State* L, int32_t level, RaceData& race);

// The stunt tutorials' file names, one for each stunt kind (index kind - 1),
// from the rows of "Data.Stunt.Stunt[i]" of the database `root`; a database
// with fewer rows, or a row without a text "TutorialFile", leaves those
// kinds without a tutorial (an empty name).
void ReadTutorialFileNames(PropertyDb* root, std::span<std::string> names);

// The participant's six rules words (progress, reset and launch modes,
// bonuses, nitro, nitro regeneration) by the resolved rules kind, the stunt
// start position, and its gearbox (automatic unless manual transmission is
// set). A remote participant gets 0 in all six words.
void ConfigureParticipantForRules(Player& participant, const RaceData& race, bool manualTransmission);

// Start slots 1..n. In a cup (`cupPlace` gives a slot's 0-based place in
// the standings, -1 when it has none) the leader starts last among the
// ranked slots and unranked slots start behind them in slot order;
// otherwise a Fisher-Yates shuffle with `draw` from the last place down.
void AssignGridPositions(std::span<Player* const> participants, const std::function<int32_t(int slot)>& cupPlace,
                         const std::function<uint32_t()>& draw);

// Phrase 1071 + (n mod 7), or the phrase table's fallback text.
std::u16string AiDriverName(int32_t n);

// Every slot cleared and slot 0 the local player: the pre-race car and skin
// (skin 1 when none), the character type given (the profile's in test
// mode, else 0) and the player's name.
void SetupSinglePlayer(RaceData& race, int32_t charType, std::u16string_view name);
// `count` computer drivers in the slots after the local players (none
// under test rules): simulated drivers with the cars 34 to 38 in a stunt
// event, or in turn the car rows the property database's
// "Data.Stunt.OpponentCars" names (a database without those rows); names
// from AiDriverName, at most 15 characters.
void AddAiPlayers(RaceData& race, int32_t count);
// The profile (1-based) of the computer driver in `slot` behind `locals`
// local players, cycling through `profiles` (7 when none are counted).
int32_t AiProfileNumber(int32_t slot, int32_t locals, int32_t profiles);

// The slot's `CarUpgrades` choices.
enum CarUpgradeChoice : int32_t { UPGRADE_DEFAULT = 0, UPGRADE_NONE = 1, UPGRADE_50 = 2, UPGRADE_100 = 3 };

// The upgrade level (0..1) of a slot outside the career: none, half or
// full as chosen, or by default the float of `levels` named after the mode
// ("SingleRace", "InstantAction", "SplitScreen", else nothing) and the
// driver ("Player" for a local human, "AI" for a computer driver, else
// nothing); 0 when there is no such entry.
float UpgradeLevel(int32_t mode, int32_t carUpgrades, int32_t playerType, const PropertyDb* levels);

// The participant's car tuning: cleared, and none in a stunt event; in a
// career or test race a computer driver's car at the cup race's level
// (`cupAiLevel`, none outside a cup) and the player's left to the career's
// garage; otherwise the garage's tuning of the slot's car at its upgrade
// level. `levels` is the table "Settings.UpgradeLevels" (may be null).
void ApplyCarUpgrades(Player& participant, const RaceData& race, int slot, const Garage* garage,
                      const PropertyDb* levels, std::optional<float> cupAiLevel = std::nullopt);

// What CreatePlayers needs of the game: the input device of each local
// player (by its local index), the gearbox setting, the AI profile count.
struct PlayerFactories {
  std::function<InputController*(int localIndex)> controller;
  bool manualTransmission = false;
  int32_t aiProfiles = 7;
  const Garage* garage = nullptr;
  const PropertyDb* upgradeLevels = nullptr;  // "Settings.UpgradeLevels"
  // The cup race's computer-driver upgrade level (career and test races).
  std::optional<float> cupAiLevel;
  // Makes a local player of a player number (tests and replays give their
  // own; null: a plain player).
  std::function<std::unique_ptr<Player>(int32_t playerNumber)> makeLocal;
  // Makes the participant of a remote player's slot in the race (null:
  // the installed network session's).
  std::function<std::unique_ptr<Player>(int32_t playerNumber, RaceSession& race)> makeRemote;
};
// The participants of the slots, in slot order, each with its car's
// upgrades: a local slot gets a player
// with its controls locked until the countdown, an AI slot the computer
// driver the AI makes (none without it), a remote slot the participant the
// network makes for the race (none offline); other slots none.
// Each is set up for the rules and named, added to the session, and a
// local human also to its views. The session does not own them.
std::vector<std::unique_ptr<Player>> CreatePlayers(RaceData& race, RaceSession& session, const PlayerFactories& make);

}  // namespace vv
