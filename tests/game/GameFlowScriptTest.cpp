// The script side of the game object: the "GameFlow.*" property tables
// shared with the race data, the globals and the table `GameFlow`, the
// constants, the level list, and the settings files read at start.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FatalTrap.h"
#include "HostTestUtil.h"
#include "PropertyDbTestUtil.h"
#include "TempDir.h"
#include "core/PropertyDb.h"
#include "game/flow/GameFlow.h"
#include "game/GameReplay.h"
#include "game/flow/SettingsFiles.h"
#include "game/race/GameFlowRaceState.h"
#include "script/ScriptBudget.h"
#include "script/ScriptWideString.h"

namespace vv {
namespace {

// Fixture for the tests that need a live game with its script side. SetUp loads a small database,
// starts the script host, moves into a temporary folder and acquires the game, so a test begins
// with the GameFlow table and the property tables registered. Tests drive the script through Run,
// compare script globals as text through Expect, and reach the same data from C++ through
// game->Race(). TearDown takes all this down again, the game first and the database last.
class GameFlowScriptTest : public test::HostTest {
 protected:
  void SetUp() override {
    test::LoadDbSource("Settings = { UpgradeLevels = { AI = float(0.5) } }\n");
    HostTest::SetUp();
    previous_ = std::filesystem::current_path();
    // The settings paths are relative ("data/settings/..."), so this has to come before
    // LoadSettingsFiles: cars.cfg can be rewritten on load, and that must happen in the temporary
    // folder, not where the tests were started.
    std::filesystem::current_path(dir_.Path());
    game = GameFlow::Acquire();
    game->LoadSettingsFiles();  // registers the script table on the host
    game->RegisterPropertyTables();
  }
  // The game goes while the script host and the database still exist. The old working directory is
  // restored here because dir_ is destroyed only after TearDown, and by then the process must no
  // longer stand in that folder.
  void TearDown() override {
    GameFlow::Release();
    std::filesystem::current_path(previous_);
    HostTest::TearDown();
    UnloadPropertyDatabase();
  }

  // Borrowed: acquired in SetUp and given back in TearDown, so a test must not release or keep it.
  GameFlow* game = nullptr;
  test::TempDir dir_;
  std::filesystem::path previous_;
};

TEST_F(GameFlowScriptTest, ScriptWritesReachTheRaceDataAndBack) {
  // Property tables index arrays from 0 as C++ does: PlayerInfo[3] is playerInfo[3]. The GameFlow
  // functions count players from 1 instead.
  Run("GameFlow.PreRace.Laps = 5  GameFlow.PlayerInfo[3].Type = PLAYERTYPE_AI");
  EXPECT_EQ(game->Race().preRace.Laps, 5);
  EXPECT_EQ(game->Race().playerInfo[3].Type, PLAYERTYPE_AI);
  EXPECT_EQ(game->CountPlayersOfType(PLAYERTYPE_AI), 1);
  game->Race().preRace.Laps = 7;
  // The script reads StuntFinalScore without an index and gets element 0, here 2.5. The db. prefix
  // leads to the same table as the plain GameFlow global.
  game->Race().postRace.StuntFinalScore[0] = 2.5f;
  game->Race().postRace.Result = RESULT_FINISHED;
  Run("laps = GameFlow.PreRace.Laps  score = db.GameFlow.PostRace.StuntFinalScore  result = GameFlow.PostRace.Result");
  Expect({{"laps", "7"}, {"score", "2.5"}, {"result", "2"}});
  // The same tables through the database.
  EXPECT_EQ(GetPropertyDb()->GetTable("GameFlow.PreRace")->GetInt("Laps"), 7);
  // Nothing in this test sets the multiplier, so 1 is the value it has after start-up.
  EXPECT_FLOAT_EQ(GetPropertyDb()->GetTable("GameFlow.PreRace")->GetFloat("NitroMultiplier"), 1.0f);
}

TEST_F(GameFlowScriptTest, ClearRaceZeroesEverythingButTheMultipliers) {
  RaceData& race = game->Race();
  race.preRace.Laps = 3;
  race.preRace.NitroMultiplier = 4;
  // Index 7 is the last of the eight entries, so a clear that stops early would show.
  race.postRace.RacePoints[7] = 9;
  race.playerInfo[5].Name[0] = u'Z';
  race.awards.TotalCashAwarded = 100;
  Run("GameFlow.ClearRace()");
  EXPECT_EQ(race.preRace.Laps, 0);
  // The multiplier goes from 4 back to 1, not to 0 like the other fields.
  EXPECT_EQ(race.preRace.NitroMultiplier, 1.0f);
  EXPECT_EQ(race.preRace.DamageMultiplier, 1.0f);
  EXPECT_EQ(race.postRace.RacePoints[7], 0);
  EXPECT_EQ(race.playerInfo[5].Name[0], 0);
  EXPECT_EQ(race.awards.TotalCashAwarded, 0);
}

TEST_F(GameFlowScriptTest, ConstantsAndGlobals) {
  // Expect compares text, so numbers, booleans and an undefined global ("nil", as for VERSION_US)
  // are all written as strings.
  Expect({{"GM_TOURNAMENT", "9"},
          {"GR_HUNTER_PREY", "4"},
          {"CLASS_EXTRA", "5"},
          {"RESULT_FINISHED", "2"},
          {"STUNT_TOLLWICK", "8"},
          {"STUNT_SOCCER", "14"},
          {"DERBY_END", "4"},
          {"UPGRADE_100", "3"},
          {"FUNNYCAR_CLASS", "101"},
          {"PLAYERTYPE_SIMULATED", "5"},
          {"CHARACTERTYPE_FEMALE", "1"},
          {"VERSION_EUROPE", "true"},
          {"VERSION_US", "nil"},
          {"CompileDate", "Version 0.28  build 2004.09.20"}});
  Run("started = IsGameStarted()  StartGame()  started2 = IsGameStarted()");
  Expect({{"started", "false"}, {"started2", "true"}});
  // Number 8 gives "RoyalFlush" although the script constant with the value 8 is STUNT_TOLLWICK,
  // so one name can't be derived from the other. Numbers outside the table, such as 0 and 15 (one
  // past STUNT_SOCCER), give null, which a caller has to check for.
  EXPECT_STREQ(StuntKindName(8), "RoyalFlush");
  EXPECT_EQ(StuntKindName(15), nullptr);
  EXPECT_EQ(StuntKindName(0), nullptr);
}

TEST_F(GameFlowScriptTest, PaletteColoursAreRedGreenBlueAlpha) {
  uint32_t palette[256] = {};
  // The entry is packed as 0xAARRGGBB: 0x80 is alpha 128, 0xFF red 255, 0x20 green 32 and 0x10
  // blue 16. The script gets them reordered as c[1] to c[4] = red, green, blue, alpha.
  palette[7] = 0x80FF2010u;
  game->SetPalette(palette);
  // Indexes 256 and -1 lie just outside the palette. They still return a table, filled with zeros,
  // so a script can index the result without an error.
  Run("c = GetPaletteColor(7)  r, g, b, a = c[1], c[2], c[3], c[4]"
      "  o = GetPaletteColor(256)  o1, o4 = o[1], o[4]  n = GetPaletteColor(-1)[2]");
  Expect({{"r", "255"}, {"g", "32"}, {"b", "16"}, {"a", "128"}, {"o1", "0"}, {"o4", "0"}, {"n", "0"}});
}

// Player numbers from scripts go unchecked into 8-entry arrays unless the
// game checks them: out of range reads 0 or an empty text.
TEST_F(GameFlowScriptTest, PlayerNumbersOutOfRangeReadZeroOrNothing) {
  RaceData& race = game->Race();
  // Slots 0 and 4 share position 2 and slot 7 holds position 1, which makes three results. Script
  // player numbers are slot + 1, so the winner is player 8. The tie for second goes to the lower
  // slot, player 1 rather than 5, and position 3, which nobody holds, gives 0.
  race.postRace.PlayerPosition[0] = 2;
  race.postRace.PlayerPosition[7] = 1;
  race.postRace.PlayerPosition[4] = 2;
  race.postRace.RacePoints[7] = 10;
  const char16_t name[] = u"Ann";
  // std::end lies past the terminating zero, so the terminator is copied along with the three
  // letters.
  std::copy(std::begin(name), std::end(name), race.playerInfo[7].Name);
  Run("n = GameFlow.GetNumResults()  p8 = GameFlow.GetPlayerPosition(8)  pts = GameFlow.GetPlayerRacePoints(8)"
      "  first = GameFlow.GetPlayerIdByPosition(1)  second = GameFlow.GetPlayerIdByPosition(2)"
      "  none = GameFlow.GetPlayerIdByPosition(3)  name = ConvertFromWString(GameFlow.GetPlayerName(8))");
  Expect({{"n", "3"}, {"p8", "1"}, {"pts", "10"}, {"first", "8"}, {"second", "1"}, {"none", "0"}, {"name", "Ann"}});
  // 0 and 9 are the neighbours of the valid range 1 to 8, 1e10 and -1e10 do not fit a 32-bit
  // integer, and 'x' and nil are no numbers at all.
  for (const char* player : {"0", "9", "-1", "1e10", "-1e10", "'x'", "nil"}) {
    const std::string chunk = std::string("a = GameFlow.GetPlayerPosition(") + player +
                              ") b = GameFlow.GetPlayerRacePoints(" + player +
                              ") c = ConvertFromWString(GameFlow.GetPlayerName(" + player +
                              ")) d = GameFlow.GetPlayerCupPoints(" + player + ")";
    Run(chunk);
    Expect({{"a", "0"}, {"b", "0"}, {"c", ""}, {"d", "0"}});
  }
  // Without a cup only the first race is open.
  Run("l1 = GameFlow.IsCupRaceLocked(1)  l2 = GameFlow.IsCupRaceLocked(2)  active = GameFlow.IsCupActive()");
  Expect({{"l1", "false"}, {"l2", "true"}, {"active", "false"}});
}

// Stands in for the replays and turns each load or save into one line of text. It always reports
// success, and the flag passed to LoadReplay is not recorded.
class RecordingReplay : public GameReplay {
 public:
  bool LoadReplay(const std::string& name, bool) override { return Record("load " + name); }
  bool SaveReplay(const std::string& name) override { return Record("save " + name); }
  bool LoadCarRecording(int position, const std::string& name) override {
    return Record("load car " + std::to_string(position) + " " + name);
  }
  bool SaveCarRecording(int position, const std::string& name) override {
    return Record("save car " + std::to_string(position) + " " + name);
  }
  bool Record(const std::string& call) {
    calls.push_back(call);
    return true;
  }
  // Static because the test never holds the installed object. The list therefore outlives the
  // object and has to be cleared before use.
  static inline std::vector<std::string> calls;
};

// A script's replay name becomes part of a path: only plain names reach
// the replays, and a single-car file of participant 0 loads as SaveReplay
// writes it.
TEST_F(GameFlowScriptTest, ReplayNamesThatCouldLeaveTheFolderAreRefused) {
  GameReplay::Install<RecordingReplay>();
  GameReplay::Acquire();
  RecordingReplay::calls.clear();
  // A lone name means the whole replay; a number before it means one car's recording. Six calls
  // leave five entries because position -1 is refused, while 0 is valid for both saving and
  // loading.
  Run("SaveReplay('best')  LoadReplay('best')  SaveReplay(0, 'lap')  LoadReplay(1, 'lap')"
      "  LoadReplay(0, 'lap')  LoadReplay(-1, 'lap')");
  EXPECT_EQ(RecordingReplay::calls, (std::vector<std::string>{"save best", "load best", "save car 0 lap",
                                                              "load car 1 lap", "load car 0 lap"}));
  RecordingReplay::calls.clear();
  // Refused are an empty name, either slash, ".." anywhere (even inside 'x..y') and nil. The four
  // backslashes become two in the script's source and one in the name itself.
  for (const char* name : {"''", "'../options'", "'a/b'", "'a\\\\b'", "'..'", "'x..y'", "nil"}) {
    Run(std::string("SaveReplay(") + name + ")  LoadReplay(" + name + ")  SaveReplay(1, " + name + ")  LoadReplay(0, " +
        name + ")");
    EXPECT_TRUE(RecordingReplay::calls.empty()) << name;
  }
  // The object is released first; then the installation is withdrawn so that later tests do not
  // get the recorder.
  GameReplay::Release();
  GameReplay::Install(nullptr);
}

TEST_F(GameFlowScriptTest, TheTableComesBackInAFreshScriptState) {
  game->Race().preRace.Laps = 4;
  ASSERT_TRUE(host_->Restart());
  // Restart replaces the script state, so the old L must not be used any more; Run and Expect need
  // the new one.
  L = host_->State();
  // No registration is repeated here: table, functions and constants must come back by themselves.
  // Laps is still 4 because the race data lives in the game, not in the script state.
  Run("laps = GameFlow.PreRace.Laps  GameFlow.ClearRace()  mode = GM_CAREER");
  Expect({{"laps", "4"}, {"mode", "1"}});
  EXPECT_EQ(game->Race().preRace.Laps, 0);
}

// The menus' scripts start anew after a race: what they kept comes back
// in the new state, cut at its limit, until they keep something else.
TEST_F(GameFlowScriptTest, TheKeptMenuTextOutlivesTheScriptState) {
  Run("before = GameFlow.GetKeptMenuText()  GameFlow.KeepMenuText('3 1 1 7 0 0 0')");
  Expect({{"before", ""}});
  ASSERT_TRUE(host_->Restart());
  L = host_->State();
  // The old text is read before the new one replaces it, so one chunk checks both. The 5000
  // letters are longer than the limit, and only the first kMaxKeptMenuText are kept.
  Run("kept = GameFlow.GetKeptMenuText()  GameFlow.KeepMenuText(string.rep('x', 5000))");
  Expect({{"kept", "3 1 1 7 0 0 0"}});
  EXPECT_EQ(game->KeptMenuText(), std::string(GameFlow::kMaxKeptMenuText, 'x'));
  Run("GameFlow.KeepMenuText('')  kept = GameFlow.GetKeptMenuText()");
  Expect({{"kept", ""}});
}

TEST_F(GameFlowScriptTest, ScanLevelsSortsRaceAndDerbyLevels) {
  // Levels are known by their position in this table, counting from 1. Rules 0, 1 or none makes a
  // race level (1, 5, 9) and 3 a derby level (2, 8). Entries 3 (no TrackPath) and 4 (no table) are
  // skipped, and 6 and 7 have Rules that fit neither list, yet the skipped entries still use up
  // their numbers.
  Run("Levels = { { TrackPath = 'a', Rules = 1 }, { TrackPath = 'b', Rules = 3, AIHandicapLevel = 3 },"
      "  { Rules = 1 }, 'text', { TrackPath = 'c' }, { TrackPath = 'd', Rules = 2 },"
      "  { TrackPath = 'e', Rules = -1 }, { TrackPath = 'f', Rules = 3 }, { TrackPath = 'g', Rules = 0 } }");
  game->ScanLevels();
  EXPECT_EQ(game->RaceLevels(), (std::vector<int32_t>{1, 5, 9}));
  EXPECT_EQ(game->DerbyLevels(), (std::vector<int32_t>{2, 8}));
  // Level 8 is the second derby level, hence index 1, and is missing from the race list, hence -1.
  // It has no AIHandicapLevel, which reads as 1; level 2 sets 3.
  game->Race().preRace.Level = 8;
  EXPECT_EQ(game->RaceLevelIndex(), -1);
  EXPECT_EQ(game->DerbyLevelIndex(), 1);
  EXPECT_EQ(game->GetAiHandicapLevel(), 1);
  game->Race().preRace.Level = 2;
  EXPECT_EQ(game->GetAiHandicapLevel(), 3);
}

TEST(CarCounts, MissingOrBadValuesKeepTheirDefaultsAndTheFileIsRewritten) {
  // The defaults are 8 players, 3 cars and 7 AI profiles. A value that is missing, below 1, too
  // large or no number falls back to its default and asks for a rewrite. Text after a number is
  // ignored, the last of two equal keys wins (2, then 6, gives 6), and a key must match whole, so
  // XNumPlayers does not count.
  struct Case {
    const char* text;
    bool rewrite;
    // Compared even when no rewrite is due: the formatted text shows which counts were read, in
    // fixed order and with CRLF line ends.
    const char* rewritten;
  } cases[] = {
      {"NumPlayers=4\r\nNumCars=2\r\nNumAIProfiles=5\r\n", false, "NumPlayers=4\r\nNumCars=2\r\nNumAIProfiles=5\r\n"},
      {"NumPlayers=4\nNumCars=2\n", true, "NumPlayers=4\r\nNumCars=2\r\nNumAIProfiles=7\r\n"},
      {"NumCars = 5 -- five\n", true, "NumPlayers=8\r\nNumCars=5\r\nNumAIProfiles=7\r\n"},
      {"", true, "NumPlayers=8\r\nNumCars=3\r\nNumAIProfiles=7\r\n"},
      {"NumPlayers=0\nNumCars=-1\nNumAIProfiles=0\n", true, "NumPlayers=8\r\nNumCars=3\r\nNumAIProfiles=7\r\n"},
      {"NumPlayers=9\nNumCars=x\nNumAIProfiles=2\n", true, "NumPlayers=8\r\nNumCars=3\r\nNumAIProfiles=2\r\n"},
      {"NumPlayers=2\nNumPlayers=6\nNumCars=1\nNumAIProfiles=1 # one\n", false,
       "NumPlayers=6\r\nNumCars=1\r\nNumAIProfiles=1\r\n"},
      {"XNumPlayers=2\nNumCars=3e99\nNumAIProfiles=4\n", true, "NumPlayers=8\r\nNumCars=3\r\nNumAIProfiles=4\r\n"},
  };
  for (const Case& c : cases) {
    // Made anew for each case so that no count carries over from the one before.
    CarCounts counts;
    EXPECT_EQ(ReadCarCounts(c.text, &counts), c.rewrite) << c.text;
    EXPECT_EQ(FormatCarCounts(counts), c.rewritten) << c.text;
  }
}

// Reset times that are no number, not positive or past an hour are named
// with the file and left to the race, as a missing file is.
TEST_F(GameFlowScriptTest, ResetTimesOutOfRangeAreNamedAndLeftToTheRace) {
  // The times are in milliseconds, so an hour is 3,600,000. 0/0 is not a number in the arithmetic
  // sense and compares false with any limit, so it needs refusing as much as -5 and 1e30 do. Only
  // the 500 survives; the others stay 0, which means not set.
  dir_.Write("data/settings/game.ini",
             "ResetTimeAir = 0/0\nResetTimeJam = -5\nResetTimeOutOfTrack = 1e30\nResetTimeIllegal1 = 'x'\n"
             "ResetTimeIllegal2 = 500\n");
  testing::internal::CaptureStderr();
  ResetTimes times = ReadResetTimes("data/settings/game.ini");
  std::string said = testing::internal::GetCapturedStderr();
  for (float t : {times.air, times.jam, times.outOfTrack, times.illegal1}) EXPECT_EQ(t, 0.0f);
  EXPECT_EQ(times.illegal2, 500.0f);
  // The first text stops after "= " because the way a NaN is printed differs between platforms.
  for (const char* line : {"data/settings/game.ini: ResetTimeAir = ", "data/settings/game.ini: ResetTimeJam = -5 is not",
                           "ResetTimeOutOfTrack = 1e+30 is not a time of 1 ms to an hour",
                           "ResetTimeIllegal1 is missing or no number"})
    EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
  std::filesystem::remove(dir_ / "data/settings/game.ini");
  testing::internal::CaptureStderr();
  times = ReadResetTimes("data/settings/game.ini");
  said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(times.air, 0.0f);
  EXPECT_NE(said.find("data/settings/game.ini not found"), std::string::npos) << said;
}

TEST_F(GameFlowScriptTest, SettingsFilesAreReadAndAnIncompleteCarsCfgRewritten) {
  dir_.Write("data/settings/cars.cfg", "NumCars=4\n");
  dir_.Write("data/settings/game.ini", "ResetTimeAir = 4000\nResetTimeIllegal2 = 250.5\n");
  // SetUp has already loaded the settings once, before these files were written, so they take
  // effect only through this second load.
  game->LoadSettingsFiles();
  EXPECT_EQ(game->GetCarCounts().numPlayers, 8);
  EXPECT_EQ(game->GetCarCounts().numCars, 4);
  EXPECT_EQ(game->GetCarCounts().numAIProfiles, 7);
  EXPECT_EQ(test::ReadWholeFile(dir_ / "data/settings/cars.cfg"), "NumPlayers=8\r\nNumCars=4\r\nNumAIProfiles=7\r\n");
  EXPECT_FLOAT_EQ(game->GetResetTimes().air, 4000.0f);
  EXPECT_FLOAT_EQ(game->GetResetTimes().jam, 0.0f);
  EXPECT_FLOAT_EQ(game->GetResetTimes().illegal2, 250.5f);
  // The car's watchdog takes them in seconds; what game.ini lacks keeps the
  // car's default rather than resetting at once.
  GameFlowRaceState state;
  // 4000 ms becomes 4 s. A time of 0 is replaced by the default of ResetTimes{}; illegal also
  // keeps its default here, although ResetTimeIllegal2 was given.
  const GameRaceState::ResetTimes times = state.GetResetTimes();
  EXPECT_FLOAT_EQ(times.air, 4.0f);
  EXPECT_FLOAT_EQ(times.jam, GameRaceState::ResetTimes{}.jam);
  EXPECT_FLOAT_EQ(times.illegal, GameRaceState::ResetTimes{}.illegal);
  // state was made before these writes and still reports them, so it reads the game's race data at
  // each call and holds no copy.
  game->Race().preRace.Mode = GM_ONLINE_MULTIPLAYER;
  game->Race().rulesKind = GR_DERBY;
  EXPECT_EQ(state.GameKind(), GameRaceState::kGameOnlineMultiplayer);
  EXPECT_EQ(state.RulesKind(), GameRaceState::kRulesDerby);
}

// A game.ini that never ends would hang the start for ever.
TEST_F(GameFlowScriptTest, AGameIniThatNeverEndsStopsTheStartNamingIt) {
  dir_.Write("data/settings/game.ini", "ResetTimeAir = 4000\nwhile true do end\n");
  // Built from kDataScriptBudget so that the expected text follows a change of the budget.
  const std::string fatal = "data/settings/game.ini passes a data script's budget of " +
                            std::to_string(kDataScriptBudget.instructions) + " instructions";
  EXPECT_FATAL(game->LoadSettingsFiles(), fatal.c_str());
}

}  // namespace
}  // namespace vv
