// The race set-up's level settings, participants' rules words, starting
// grid and computer drivers' names.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "PropertyDbTestUtil.h"
#include "ScriptTestUtil.h"
#include "car/Garage.h"
#include "core/PropertyDb.h"
#include "game/GameAiDrivers.h"
#include "game/flow/RaceData.h"
#include "game/race/LocalRaceSession.h"
#include "game/flow/RaceSetup.h"
#include "game/race/Player.h"
#include "game/rules/DerbyRules.h"

namespace vv {
namespace {

// Levels: 1 a race of 3 laps, 2 a derby without a type or laps, 3 a level
// asking for 25 laps, 4 a stunt with its start position, 5 a stunt whose
// numbers no int holds.
constexpr const char* kLevels =
    "Levels = {"
    " { Rules = 1, Laps = 3, Weather = 2, NitroRegen = true },"
    " { Rules = 3 },"
    " { Rules = 1, Laps = 25 },"
    " { Rules = 2, StuntType = 5, StartPosition = 4 },"
    " { Rules = 2, StuntType = 1e12, StartPosition = 0/0, Weather = -1e12 },"
    "}";

TEST(RaceSetup, LevelSettingsResolveThePreRaceChoices) {
  ScriptState state("unnamed");
  test::RunScript(state, kLevels);
  const struct {
    int32_t level, preRules, preLaps, preDerby;
    int32_t rules, laps, derby, weather, regen, stuntType, stuntStart;
  } cases[] = {
      {1, 0, 0, 0, GR_RACE, 3, 0, 2, 1, 0, 0},        // Laps 0 takes the level's
      {1, 0, 5, 0, GR_RACE, 5, 0, 2, 1, 0, 0},        // a pre-race count stays
      {1, GR_DERBY, 0, 0, GR_DERBY, 3, DERBY_WRECKING, 2, 1, 0, 0},
      {2, 0, 0, 0, GR_DERBY, 1, DERBY_WRECKING, 1, 0, 0, 0},  // derby type defaults to wrecking
      {2, 0, 0, DERBY_LMS, GR_DERBY, 1, DERBY_LMS, 1, 0, 0, 0},
      {3, 0, 0, 0, GR_RACE, kMaxLaps, 0, 1, 0, 0, 0},  // 25 laps would overrun the lap table
      {4, 0, 0, 0, GR_STUNT, 1, 0, 1, 0, 5, 4},
      {5, 0, 0, 0, GR_STUNT, 1, 0, 0, 0, 0, 0},        // out of range: 0
      {9, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0},               // no such level
  };
  for (const auto& c : cases) {
    RaceData race{};
    race.preRace.Rules = c.preRules;
    race.preRace.Laps = c.preLaps;
    race.preRace.DerbyType = c.preDerby;
    race.preRace.Weather = 3;
    ReadLevelSettings(state.State(), c.level, race);
    EXPECT_EQ(race.rulesKind, c.rules) << c.level;
    EXPECT_EQ(race.preRace.Laps, c.laps) << c.level;
    EXPECT_EQ(race.derbyType, c.derby) << c.level;
    EXPECT_EQ(race.preRace.Weather, c.weather) << c.level;
    EXPECT_EQ(race.nitroRegeneration, c.regen) << c.level;
    EXPECT_EQ(race.stuntType, c.stuntType) << c.level;
    EXPECT_EQ(race.stuntStartPosition, c.stuntStart) << c.level;
  }
  EXPECT_EQ(lua_gettop(state.State()), 0);
}

TEST(RaceSetup, RulesWordsByKind) {
  const struct {
    int32_t kind;
    int32_t progress, reset, launch;
    bool bonuses, nitro, regen;
  } cases[] = {
      {GR_STUNT, 0, 0, 2, false, false, false},      {GR_DERBY, 3, 2, 3, true, true, false},
      {GR_HUNTER_PREY, 4, 2, 0, true, false, false}, {GR_PONGRACE, 2, 1, 1, true, true, false},
      {GR_TEST, 0, 1, 1, false, true, true},         {GR_RACE, 1, 1, 1, true, true, true},
  };
  for (const auto& c : cases) {
    RaceData race{};
    race.rulesKind = c.kind;
    race.nitroRegeneration = 1;
    race.stuntStartPosition = 6;
    for (int32_t kind : {Player::kLocal, Player::kRemote}) {
      Player p(1);
      p.kind = kind;
      ConfigureParticipantForRules(p, race, kind == Player::kRemote);
      const bool remote = kind == Player::kRemote;
      EXPECT_EQ(p.progressMode, remote ? 0 : c.progress) << c.kind;
      EXPECT_EQ(p.resetMode, remote ? 0 : c.reset) << c.kind;
      EXPECT_EQ(p.launchMode, remote ? 0 : c.launch) << c.kind;
      // What the car sees of them: how a hit wrecks it, whether its damage
      // is credited.
      EXPECT_EQ(p.wreckMode, p.launchMode) << c.kind;
      EXPECT_EQ(p.scoringMode, p.progressMode) << c.kind;
      EXPECT_EQ(p.bonusesEnabled, !remote && c.bonuses) << c.kind;
      EXPECT_EQ(p.nitroEnabled, !remote && c.nitro) << c.kind;
      EXPECT_EQ(p.nitroRegenerates, !remote && c.regen) << c.kind;
      EXPECT_EQ(p.startSlot, c.kind == GR_STUNT ? 6 : 1) << c.kind;
      EXPECT_EQ(p.automaticGearbox, !remote);
    }
  }
}

// In a cup the leader starts last among the ranked, and a slot without a
// place starts behind them instead of at -1; otherwise the grid is a
// shuffle of 1..n that the draws decide.
TEST(RaceSetup, GridFromTheCupOrShuffled) {
  std::vector<std::unique_ptr<Player>> owned;
  std::vector<Player*> players;
  for (int i = 0; i < 5; ++i) {
    owned.push_back(std::make_unique<Player>(i + 1));
    players.push_back(owned.back().get());
  }
  const int32_t places[] = {1, 0, -1, 2, 3};
  AssignGridPositions(players, [&](int slot) { return places[slot]; }, {});
  std::vector<int32_t> slots;
  for (Player* p : players) slots.push_back(p->startSlot);
  EXPECT_EQ(slots, (std::vector<int32_t>{3, 4, 5, 2, 1}));

  const auto shuffled = [&](uint32_t seed) {
    uint32_t state = seed;
    AssignGridPositions(players, {}, [&] { return state = state * 1664525u + 1013904223u; });
    std::vector<int32_t> grid;
    for (Player* p : players) grid.push_back(p->startSlot);
    return grid;
  };
  const std::vector<int32_t> a = shuffled(1), b = shuffled(1), c = shuffled(7);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  std::vector<int32_t> sorted = a;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST(RaceSetup, AiNamesWithoutPhrasesFallBack) { EXPECT_EQ(AiDriverName(9), u"NO_TEXT"); }

}  // namespace
}  // namespace vv

namespace vv {
namespace {

// One local player and seven computer drivers: profiles 1 to 7; with two
// local players the third slot takes profile 1. In a stunt event the
// drivers are simulated and drive the cars 34 to 38.
TEST(RaceSetup, PlayersAndComputerDrivers) {
  for (int32_t slot = 1; slot < 8; ++slot) EXPECT_EQ(AiProfileNumber(slot, 1, 7), slot);
  EXPECT_EQ(AiProfileNumber(2, 2, 7), 1);
  EXPECT_EQ(AiProfileNumber(1, 2, 0), 7);

  RaceData race{};
  race.preRace.Car = 3;
  race.preRace.CarSkin = 0;
  race.rulesKind = GR_STUNT;
  SetupSinglePlayer(race, 2, u"A name longer than the sixteen units");
  EXPECT_EQ(race.playerInfo[0].Type, PLAYERTYPE_LOCAL);
  EXPECT_EQ(race.playerInfo[0].CarSkin, 1);
  EXPECT_EQ(race.playerInfo[0].Car, 3);
  EXPECT_EQ(race.playerInfo[0].Name[kPlayerNameUnits - 1], u'\0');
  AddAiPlayers(race, 7);
  for (int i = 1; i < 8; ++i) {
    EXPECT_EQ(race.playerInfo[i].Type, PLAYERTYPE_SIMULATED) << i;
    EXPECT_EQ(race.playerInfo[i].Car, 34 + (i - 1) % 5) << i;
    EXPECT_EQ(std::u16string(race.playerInfo[i].Name), u"NO_TEXT");
  }
  race.rulesKind = GR_TEST;
  SetupSinglePlayer(race, 0, u"x");
  AddAiPlayers(race, 3);
  EXPECT_EQ(race.playerInfo[1].Type, PLAYERTYPE_UNKNOWN);
}

// A database that names the stunt opponents' cars gives them those rows in
// turn; a row its car list lacks is skipped, and a list with none left, or
// that is no list of whole numbers, leaves the rows 34 to 38.
TEST(RaceSetup, StuntOpponentsDriveTheCarsTheDatabaseNames) {
  const struct {
    const char* list;
    std::vector<int32_t> cars;  // the seven opponents'
  } cases[] = {
      {"int{2, 0}", {2, 0, 2, 0, 2, 0, 2}},
      {"int{1, 3, -1, 2}", {1, 2, 1, 2, 1, 2, 1}},
      {"int{5}", {34, 35, 36, 37, 38, 34, 35}},
      {"float{1, 2}", {34, 35, 36, 37, 38, 34, 35}},
  };
  for (const auto& c : cases) {
    const std::string source = std::string(R"(Velvane2 = { Cars = { Car = tableref{"Velvane2.Cars.A", "Velvane2.Cars.B", "Velvane2.Cars.C"},
  A = { Price = int(1) }, B = { Price = int(2) }, C = { Price = int(3) } } }
Data = { Stunt = { OpponentCars = )") + c.list + " } }";
    test::LoadDbSource(source.c_str());
    RaceData race{};
    race.rulesKind = GR_STUNT;
    SetupSinglePlayer(race, 0, u"x");
    AddAiPlayers(race, 7);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(race.playerInfo[i].Car, c.cars[size_t(i - 1)]) << c.list << " " << i;
    FreePropertyDb();
  }
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

class MakesComputerDrivers : public GameAiDrivers {
 public:
  std::unique_ptr<Player> CreateAiPlayer(int32_t number, int32_t profile, int32_t classIndex) override {
    auto p = std::make_unique<Player>(number);
    p->kind = Player::kAi;
    p->local = true;
    profiles.push_back(profile);
    classes.push_back(classIndex);
    return p;
  }
  void LoadTrackData(RaceTrack&) override {}
  void UnloadTrackData() override {}
  void SetRaceState(const RaceState&) override {}
  void RefreshCars(std::span<Player* const>) override {}
  void ClearSectorFlags() override {}
  static inline std::vector<int32_t> profiles, classes;
};

// Two local players and two computer drivers: the locals get their
// devices, locked controls and views; the drivers their profiles after the
// locals and the class; every participant its rules words and name.
TEST(RaceSetup, CreatePlayersFromTheSlots) {
  // Counted afresh each run (a repeated run keeps the statics).
  MakesComputerDrivers::profiles.clear();
  MakesComputerDrivers::classes.clear();
  GameAiDrivers::Install<MakesComputerDrivers>();
  GameAiDrivers::Acquire();
  RaceData race{};
  race.rulesKind = GR_DERBY;
  race.preRace.Class = 2;
  const char16_t* names[] = {u"Ann", u"Bo", u"Cy", u"Di"};
  const int32_t types[] = {PLAYERTYPE_LOCAL, PLAYERTYPE_LOCAL, PLAYERTYPE_AI, PLAYERTYPE_AI};
  for (int i = 0; i < 4; ++i) {
    race.playerInfo[i].Type = types[i];
    std::u16string_view(names[i]).copy(race.playerInfo[i].Name, 15);
    race.playerInfo[i].Car = 5 + i;
    race.playerInfo[i].CarSkin = 2;
  }
  race.playerInfo[5].Type = PLAYERTYPE_SIMULATED;  // no participant
  InputController* devices[2] = {reinterpret_cast<InputController*>(0x10), reinterpret_cast<InputController*>(0x20)};
  std::vector<std::unique_ptr<Player>> players;  // outlive the session, as in a race
  {
    LocalRaceSession session;
    PlayerFactories make;
    make.controller = [&](int index) { return devices[index]; };
    players = CreatePlayers(race, session, make);
    ASSERT_EQ(players.size(), 4u);
    EXPECT_EQ(session.GetParticipantCount(), 4);
    EXPECT_EQ(session.GetViewParticipantCount(), 2);
    EXPECT_EQ(players[1]->input, devices[1]);
    EXPECT_TRUE(players[0]->controlsLocked);
    EXPECT_EQ(players[0]->colour, 64);
    EXPECT_EQ(players[1]->colour, 66);
    EXPECT_EQ(players[1]->carIndex, 6);
    EXPECT_EQ(MakesComputerDrivers::profiles, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(MakesComputerDrivers::classes, (std::vector<int32_t>{1, 1}));
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(players[i]->playerNumber, int32_t(i + 1));
      EXPECT_EQ(players[i]->wideName, names[i]);
      EXPECT_EQ(players[i]->progressMode, 3);
    }
    for (auto& p : players) p->input = nullptr;
  }
  // In party games the colours follow the slots.
  race.preRace.Mode = GM_PARTY;
  std::swap(race.playerInfo[1], race.playerInfo[2]);
  {
    LocalRaceSession session;
    players = CreatePlayers(race, session, PlayerFactories{});
    ASSERT_EQ(players.size(), 4u);
    EXPECT_EQ(players[0]->colour, 64);
    EXPECT_EQ(players[2]->colour, 67);
  }
  GameAiDrivers::Release();
  GameAiDrivers::Install(nullptr);
}

// A remote player's slot gets what the network makes for the race: a
// participant without a view, with the slot's car, skin and network id;
// offline (nothing made) the slot stays empty.
TEST(RaceSetup, RemoteSlotsTakeTheNetworksParticipant) {
  RaceData race{};
  race.rulesKind = GR_RACE;
  race.playerInfo[0].Type = PLAYERTYPE_LOCAL;
  race.playerInfo[1].Type = PLAYERTYPE_REMOTE;
  race.playerInfo[1].Car = 7;
  race.playerInfo[1].CarSkin = 3;
  race.playerInfo[1].NetworkId = 42;
  std::vector<std::unique_ptr<Player>> players;
  LocalRaceSession session;
  PlayerFactories make;
  std::vector<std::pair<int32_t, RaceSession*>> asked;
  make.makeRemote = [&](int32_t number, RaceSession& in) {
    asked.emplace_back(number, &in);
    auto p = std::make_unique<Player>(number);
    p->kind = Player::kRemote;
    p->local = false;
    return p;
  };
  players = CreatePlayers(race, session, make);
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(asked, (std::vector<std::pair<int32_t, RaceSession*>>{{2, &session}}));
  EXPECT_EQ(session.GetParticipantCount(), 2);
  EXPECT_EQ(session.GetViewParticipantCount(), 1);
  EXPECT_EQ(players[1]->carIndex, 7);
  EXPECT_EQ(players[1]->skin, 3);
  EXPECT_EQ(players[1]->networkId, 42);

  std::vector<std::unique_ptr<Player>> offlinePlayers;  // outlive their session
  LocalRaceSession offline;
  offlinePlayers = CreatePlayers(race, offline, PlayerFactories{});
  EXPECT_EQ(offlinePlayers.size(), 1u);
}

// The default upgrade level comes from the mode's and the driver's entry;
// a missing entry, or one that is no number, gives a stock car.
TEST(RaceSetup, UpgradeLevelsByChoiceModeAndDriver) {
  test::LoadDbSource(R"(Settings = {
  UpgradeLevels = {
    SingleRacePlayer = float(0.25),
    SingleRaceAI = float(0.75),
    SingleRace = float(0.9),
    InstantActionPlayer = int(1),
    Player = float(0.4),
  },
})");
  const PropertyDb* levels = GetPropertyDb()->GetTable("Settings.UpgradeLevels");
  ASSERT_NE(levels, nullptr);
  const struct {
    int32_t mode, choice, type;
    float level;
  } cases[] = {
      {GM_SINGLE_RACE, UPGRADE_NONE, PLAYERTYPE_LOCAL, 0.0f},   {GM_SINGLE_RACE, UPGRADE_50, PLAYERTYPE_AI, 0.5f},
      {GM_SPLITSCREEN, UPGRADE_100, PLAYERTYPE_LOCAL, 1.0f},    {GM_SINGLE_RACE, UPGRADE_DEFAULT, PLAYERTYPE_LOCAL, 0.25f},
      {GM_SINGLE_RACE, UPGRADE_DEFAULT, PLAYERTYPE_AI, 0.75f},  {GM_SINGLE_RACE, UPGRADE_DEFAULT, PLAYERTYPE_REMOTE, 0.9f},
      {GM_SPLITSCREEN, UPGRADE_DEFAULT, PLAYERTYPE_LOCAL, 0.0f}, {GM_INSTANT_ACTION, UPGRADE_DEFAULT, PLAYERTYPE_LOCAL, 0.0f},
      {GM_DEVELOPER, UPGRADE_DEFAULT, PLAYERTYPE_LOCAL, 0.4f},  {GM_DEVELOPER, UPGRADE_DEFAULT, PLAYERTYPE_REMOTE, 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(UpgradeLevel(c.mode, c.choice, c.type, levels), c.level) << c.mode << " " << c.choice << " " << c.type;
  EXPECT_FLOAT_EQ(UpgradeLevel(GM_SINGLE_RACE, UPGRADE_DEFAULT, PLAYERTYPE_LOCAL, nullptr), 0.0f);
  FreePropertyDb();
}

class UniformGarage : public Garage {
 public:
  void LoadData() override {}
  int GetNumCars() const override { return 0; }
  int GetCarIndex(int) const override { return 0; }
  char GetCarClass(int) const override { return 'a'; }
  CarTuning GetCarPerformanceAtUpgradeLevel(int car, float level) const override {
    lastCar = car;
    return CarTuning::Uniform(level);
  }
  // The player's installed upgrades.
  CarTuning GetCarPerformanceFromProfile(int) const override { return CarTuning::Uniform(0.625f); }
  mutable int lastCar = -1;
};

// The slot's car is tuned at its level; a stunt car starts cleared whatever
// it had, and the player's career car has the upgrades of its garage.
TEST(RaceSetup, CarUpgradesBySlotAndMode) {
  UniformGarage garage;
  RaceData race{};
  race.playerInfo[2].Car = 7;
  race.playerInfo[2].CarUpgrades = UPGRADE_50;
  const struct {
    int32_t mode, rules;
    float level;
  } cases[] = {{GM_SINGLE_RACE, GR_RACE, 0.5f}, {GM_SINGLE_RACE, GR_STUNT, 0.0f}, {GM_CAREER, GR_RACE, 0.625f}};
  for (const auto& c : cases) {
    race.preRace.Mode = c.mode;
    race.rulesKind = c.rules;
    Player p(3);
    p.tuning = CarTuning::Uniform(0.3f);
    ApplyCarUpgrades(p, race, 2, &garage, nullptr);
    for (const float f : p.tuning.factor) EXPECT_FLOAT_EQ(f, c.level) << c.mode << " " << c.rules;
  }
  EXPECT_EQ(garage.lastCar, 7);
  // A career's computer driver races at the cup race's level, the player
  // with the upgrades of the profile's garage; outside a cup no computer
  // driver is tuned.
  race.preRace.Mode = GM_CAREER;
  race.rulesKind = GR_RACE;
  const struct {
    int32_t kind;
    std::optional<float> cup;
    float level;
  } career[] = {{Player::kAi, 0.75f, 0.75f}, {Player::kLocal, 0.75f, 0.625f}, {Player::kAi, std::nullopt, 0.0f}};
  for (const auto& c : career) {
    Player p(3);
    p.kind = c.kind;
    ApplyCarUpgrades(p, race, 2, &garage, nullptr, c.cup);
    EXPECT_FLOAT_EQ(p.tuning[kTuneBrakes], c.level) << c.kind;
  }
}

}  // namespace
}  // namespace vv
