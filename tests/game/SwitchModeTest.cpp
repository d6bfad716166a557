// The mode switch: a race built from the pre-race choices on the demo
// loop, run by the main loop's frames and torn down again, several times
// in one process; the race seed; the front end's visits; and the event
// choice of instant action.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FlowRaceFixture.h"
#include "InGameMenuPlayer.h"
#include "ScriptTestUtil.h"
#include "TempDir.h"
#include "ai/AiDrivers.h"
#include "ai/driver/AiPlayer.h"
#include "ai/trackdata/AiTrackData.h"
#include "ai/trackdata/AiTrackSectors.h"
#include "car/Garage.h"
#include "career/Career.h"
#include "career/CupManager.h"
#include "career/HighScoreManager.h"
#include "career/PcSaveDevice.h"
#include "career/PlayerProfile.h"
#include "core/MersenneTwister.h"
#include "core/MessageQueue.h"
#include "core/PropertyDbFile.h"
#include "core/QfsManager.h"
#include "game/GameFrontEnd.h"
#include "game/GameHighScores.h"
#include "game/GameInGameFlow.h"
#include "game/GameProfile.h"
#include "game/flow/EventChoice.h"
#include "game/flow/GameFlow.h"
#include "game/flow/RaceSetup.h"
#include "game/flow/SavingMark.h"
#include "core/MessageIds.h"
#include "game/race/LocalRaceSession.h"
#include "game/race/Player.h"
#include "game/GameMessages.h"
#include "game/GameNetworkService.h"
#include "game/race/TrackSectors.h"
#include "game/rules/GameRules.h"
#include "game/rules/RaceRules.h"
#include "gui/GuiFrontEnd.h"
#include "game/GameMessages.h"
#include "world/RouteSectorSearch.h"

namespace vv::test {
namespace {

class SwitchModeTest : public FlowRaceTest {
 protected:
  // Builds the race of cup 1 of class C that the career's menus choose.
  PreRace& BuildCareerCupRace() {
    game->ResetRaceData();
    PreRace& pre = game->Race().preRace;
    pre.Mode = GM_CAREER;
    pre.Class = 1;
    pre.Cup = 1;
    game->SwitchMode(GameFlow::kModeRace);
    return pre;
  }

  // The profile, holding the demo career's structure, and the cup manager.
  PlayerProfile& InstallCareer() {
    GameProfile::Release();
    GameProfile::Install<PlayerProfile>();
    auto& profile = static_cast<PlayerProfile&>(*GameProfile::Acquire());
    profile.ReadCareerStructure(L);
    GameCareer::Install<CupManager>();
    return profile;
  }
};

TEST_F(SwitchModeTest, ATwoLapRaceIsBuiltRunAndTornDown) {
  BuildRace(1);
  ASSERT_EQ(game->GetMode(), GameFlow::kModeRace);
  ASSERT_NE(game->Session(), nullptr);
  ASSERT_EQ(game->RacePlayers().size(), 1u);
  ASSERT_NE(currentRules, nullptr);
  EXPECT_TRUE(Seen(1003));  // race loaded
  const Player& player = *game->RacePlayers()[0];
  EXPECT_EQ(player.kind, Player::kLocal);
  EXPECT_EQ(player.startSlot, 1);
  EXPECT_EQ(game->Participants().size(), 1u);
  EXPECT_EQ(Player::race.gameMode, GM_DEVELOPER);
  EXPECT_EQ(Player::race.rulesKind, GR_RACE);
  StartRace();
  bool counted = false, started = false;
  for (int frame = 0; frame < 12000 && !Seen(msg::kRaceOver); ++frame) {
    Frame();
    counted = counted || game->Session()->raceTime < 0;
    started = started || game->Session()->raceTime > 0;
  }
  EXPECT_TRUE(counted && started);
  ASSERT_TRUE(Seen(msg::kRaceOver));
  std::vector<int32_t> laps;
  for (const Message& m : messages)
    if (m.id == msg::kLapDone && m.argument == player.playerNumber) laps.push_back(m.data.AsInt());
  EXPECT_EQ(laps, (std::vector<int32_t>{1, 2}));
  EXPECT_GT(game->Race().postRace.FinishTime[0], 0);
  EXPECT_EQ(game->Race().postRace.Result, RESULT_FINISHED);
  EXPECT_EQ(game->Race().postRace.PlayerPosition[0], 1);

  game->TeardownMode();
  EXPECT_EQ(game->GetMode(), GameFlow::kModeNone);
  EXPECT_EQ(game->PreviousMode(), GameFlow::kModeRace);
  EXPECT_EQ(game->Session(), nullptr);
  EXPECT_EQ(currentRaceSession, nullptr);
  EXPECT_EQ(currentRules, nullptr);
  EXPECT_TRUE(game->Participants().empty());
  // The scripts start again from a new state with the same globals.
  EXPECT_EQ(GlobalNames(host_->State()), startGlobals);
}

TEST_F(SwitchModeTest, OneSeedGivesTheSameRaceFrameByFrameAndTheSamePostRace) {
  struct Run {
    std::vector<uint64_t> hashes;
    PostRace post;
  };
  const auto run = [&] {
    Run r;
    game->SetRaceSeed(3);
    BuildRace(2);
    StartRace();
    messages.clear();
    for (int frame = 0; frame < 12000 && !Seen(msg::kRaceOver); ++frame) {
      Frame();
      r.hashes.push_back(HashCars());
    }
    EXPECT_TRUE(Seen(msg::kRaceOver));
    r.post = game->Race().postRace;
    game->TeardownMode();
    return r;
  };
  const Run first = run(), second = run();
  ASSERT_EQ(first.hashes.size(), second.hashes.size());
  for (size_t f = 0; f < first.hashes.size(); ++f) ASSERT_EQ(first.hashes[f], second.hashes[f]) << "frame " << f;
  EXPECT_EQ(std::memcmp(&first.post, &second.post, sizeof(PostRace)), 0);
  EXPECT_EQ(first.post.Result, RESULT_FINISHED);
}

// Offline the stunt events' seeds come from the race seed, not the clock:
// the same race seed gives the same seeds, each event (every reset) a new
// one.
TEST_F(SwitchModeTest, TheStuntSeedsFollowFromTheRaceSeed) {
  std::vector<uint32_t> seeds[3];
  const uint32_t raceSeeds[3] = {11, 11, 12};
  for (int run = 0; run < 3; ++run) {
    game->SetRaceSeed(raceSeeds[run]);
    BuildRace(1);
    ASSERT_NE(currentRules, nullptr);
    const std::function<uint32_t()> source = currentRules->Environment().stuntSeed;
    ASSERT_TRUE(source);
    for (int i = 0; i < 3; ++i) seeds[run].push_back(source());
    game->TeardownMode();
  }
  EXPECT_EQ(seeds[0], seeds[1]);
  EXPECT_NE(seeds[0], seeds[2]);
  EXPECT_EQ(std::set<uint32_t>(seeds[0].begin(), seeds[0].end()).size(), 3u);
}

TEST_F(SwitchModeTest, BuildAndTeardownCyclesWithTheFrontEndBetween) {
  for (int cycle = 0; cycle < 3; ++cycle) {
    game->SwitchMode(GameFlow::kModeFrontEnd);
    EXPECT_TRUE(game->PreStart());
    // The scripts reach the queue through `Event` while the menus run.
    test::RunScript(*host_->GetState(), "hasEvent = Event ~= nil");
    EXPECT_EQ(Global("hasEvent"), "true");
    game->TeardownMode();
    EXPECT_EQ(game->PreviousMode(), GameFlow::kModeFrontEnd);

    BuildRace(3);
    ASSERT_EQ(game->RacePlayers().size(), 3u) << cycle;
    StartRace();
    for (int frame = 0; frame < 250; ++frame) Frame();
    EXPECT_GT(game->Session()->raceTime, 0);
    game->TeardownMode();
    EXPECT_EQ(GlobalNames(host_->State()), startGlobals) << cycle;
  }
}

// The network update thread serves the network while each mode loads.
struct RecordingNetworkService : GameNetworkService {
  void StartUpdateThread() override { calls += "start "; }
  void StopUpdateThread() override { calls += "stop "; }
  void Tick() override { calls += "tick "; }
  void SetShouldExitSession() override { calls += "exit "; }
  void StoreContentDigest(const uint8_t*) override {}
  static inline std::string calls;
};

TEST_F(SwitchModeTest, EveryModeLoadRunsInsideTheNetworkUpdateThread) {
  RecordingNetworkService::calls.clear();
  GameNetworkService::Install<RecordingNetworkService>();
  {
    Acquired<GameNetworkService> network;
    game->SwitchMode(GameFlow::kModeFrontEnd);
    game->TeardownMode();
    BuildRace(2);
    game->TeardownMode();
  }
  GameNetworkService::Install(nullptr);
  // Each mode loads inside the thread; a race's teardown runs in it too
  // (stopped only while the race session goes), so that no connection
  // times out while nothing ticks the network.
  EXPECT_EQ(RecordingNetworkService::calls, "start stop start stop start stop start stop ");
}

TEST_F(SwitchModeTest, TheRaceSeedDecidesTheGridAndTheRace) {
  const auto run = [&](uint32_t seed, std::vector<int32_t>* grid) {
    game->SetRaceSeed(seed);
    BuildRace(6);
    EXPECT_EQ(game->RaceSeed(), seed);
    grid->clear();
    for (const auto& p : game->RacePlayers()) grid->push_back(p->startSlot);
    StartRace();
    std::vector<uint64_t> hashes;
    for (int frame = 0; frame < 300; ++frame) {
      Frame();
      hashes.push_back(HashCars());
    }
    game->TeardownMode();
    return hashes;
  };
  std::vector<int32_t> grids[2];
  const std::vector<uint64_t> first = run(7, &grids[0]);
  const std::vector<uint64_t> second = run(7, &grids[1]);
  EXPECT_EQ(grids[0], grids[1]);
  ASSERT_EQ(first.size(), second.size());
  for (size_t f = 0; f < first.size(); ++f) ASSERT_EQ(first[f], second[f]) << "frame " << f;
  std::vector<int32_t> sorted = grids[0];
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));

  // Another seed shuffles another grid (one of a few, for a shuffle may
  // repeat).
  bool differs = false;
  for (uint32_t seed = 8; seed < 12 && !differs; ++seed) {
    std::vector<int32_t> grid;
    game->SetRaceSeed(seed);
    BuildRace(6);
    for (const auto& p : game->RacePlayers()) grid.push_back(p->startSlot);
    game->TeardownMode();
    differs = grid != grids[0];
  }
  EXPECT_TRUE(differs);
  // Unset, the seed is the program generator's next word.
  MersenneTwister ahead = MersenneTwister::Program();
  BuildRace(1);
  EXPECT_EQ(game->RaceSeed(), ahead.Next());
}

TEST_F(SwitchModeTest, DerbyFlagUpgradesOnTheEditorsMessageAndTheRaceEventsRoute) {
  BuildRace(3, GR_DERBY);
  ASSERT_EQ(game->RacePlayers().size(), 3u);
  for (const auto& p : game->RacePlayers())
    if (p->kind == Player::kAi) {
      EXPECT_TRUE(static_cast<AiPlayer&>(*p).derby);
    }
  // The editor changed the cars' upgrades.
  for (int i = 0; i < kMaxRacePlayers; ++i) game->Race().playerInfo[i].CarUpgrades = UPGRADE_50;
  Send(EVENT_EDITOR_UPDATECARSETTINGS, 0);
  for (const auto& p : game->RacePlayers()) EXPECT_EQ(p->tuning[kTuneBrakes], 0.5f) << p->playerNumber;
  // A race event reaches the participant it names; a network message every
  // participant.
  auto& local = static_cast<PursuitPlayer&>(*game->RacePlayers()[0]);
  local.heard.clear();
  Send(6039, 2);
  Send(6039, 1);
  Send(7023, 0);
  EXPECT_EQ(local.heard, (std::vector<int32_t>{6039, 7023}));
}

TEST_F(SwitchModeTest, ACareerCupRaceComesFromTheClassTableAndItsLeaderStartsLast) {
  GameCareer::Install<CupManager>();
  {
    Acquired<GameCareer> career;
    const PreRace& pre = BuildCareerCupRace();
    // The demo class's cup: one race of level 1 over 2 laps, its money.
    EXPECT_EQ(pre.Level, 1);
    EXPECT_EQ(pre.Laps, 2);
    EXPECT_EQ(game->Race().awards.RaceWinnings[0], 1000);
    const CareerProgress& progress = GameProfile::Instance()->Career();
    EXPECT_EQ(progress.activeSelection, 1);
    EXPECT_EQ(progress.currentClass, 1);
    // The player and seven computer drivers, the cup's standings leader
    // (the player, before any points) at the back.
    ASSERT_EQ(game->RacePlayers().size(), 8u);
    for (const auto& p : game->RacePlayers()) EXPECT_EQ(p->startSlot, 9 - p->playerNumber);
    game->TeardownMode();
  }
  GameCareer::Install(nullptr);
}

// The demo career's first cup, race after race through the game flow as the
// environment's career hook sets the races up: the cup advances, the
// profile keeps the cup in progress between the races, and once the cup
// ends the profile holds its standing and the money.
TEST_F(SwitchModeTest, ACareerCupRunsThroughTheGameFlowIntoTheProfile) {
  PlayerProfile& profile = InstallCareer();
  {
    Acquired<GameCareer> career;
    const int32_t levels[2] = {1, 21};
    for (int race = 0; race < 2; ++race) {
      ASSERT_TRUE(GuiFrontEnd::SetupCareerRace());
      const PreRace& pre = game->Race().preRace;
      EXPECT_EQ(pre.Class, 1);
      EXPECT_EQ(pre.Cup, 1);
      EXPECT_EQ(pre.Car, 0);  // class C's car
      game->SwitchMode(GameFlow::kModeRace);
      EXPECT_EQ(pre.Level, levels[race]);
      EXPECT_EQ(career->CurrentRace(), race + 1);
      ASSERT_EQ(game->RacePlayers().size(), 8u);
      const int32_t money = profile.Career().money;
      // Every car crosses the line where it stands; the race is left for
      // its results.
      for (int32_t n = 1; n <= 8; ++n)
        if (auto* record = dynamic_cast<RacePlayerRecord*>(currentRules->FindRecord(n))) record->finished = 1;
      currentRules->Finish(false);
      ASSERT_EQ(game->Race().postRace.Result, RESULT_FINISHED);
      Send(2016, 0);
      const int32_t place = game->Race().postRace.PlayerPosition[0];
      ASSERT_GE(place, 1);
      // The race's prize for the place, at least, as the cup's table says.
      const Awards& awards = game->Race().awards;
      EXPECT_EQ(profile.Career().money - money, awards.TotalCashAwarded);
      EXPECT_GE(awards.TotalCashAwarded, awards.RaceWinnings[place - 1]);
      EXPECT_EQ(awards.RaceWinnings[0], 1000);
      // The cup in progress is kept until the cup ends.
      EXPECT_EQ(profile.Career().cup.positions[0][0], race == 0 ? place : 0);
      EXPECT_EQ(profile.Career().savedRace, race + 1);
      EXPECT_EQ(career->IsCupFinished(), race == 1);
      game->TeardownMode();
    }
    const int32_t standing = career->CupPosition(0);
    EXPECT_EQ(profile.GetCupPosition(1, 1), standing);
    EXPECT_EQ(profile.Career().activeSelection, 0);
    EXPECT_EQ(profile.Career().cup.currentRace, 0);
    EXPECT_EQ(profile.Career().racesFinished, 2u);
    // A podium opens the class's event and its second sub-class.
    EXPECT_EQ(profile.IsEventLocked(1, 1), standing > 3);
    // The next cup: the second once the first has its podium, else the
    // first again.
    ASSERT_TRUE(GuiFrontEnd::SetupCareerRace());
    EXPECT_EQ(game->Race().preRace.Cup, standing <= 3 ? 2 : 1);
    EXPECT_FALSE(career->IsCupActive());
  }
  GameCareer::Install(nullptr);
}

// A cup resumed from the saved profile (the game started again after the
// cup's first race) goes on with its second race instead of racing the
// first again and counting its points twice.
TEST_F(SwitchModeTest, AResumedCupGoesOnWithItsNextRace) {
  PlayerProfile& profile = InstallCareer();
  {
    Acquired<GameCareer> career;
    ASSERT_TRUE(GuiFrontEnd::SetupCareerRace());
    game->SwitchMode(GameFlow::kModeRace);
    ASSERT_EQ(game->Race().preRace.Level, 1);
    for (int32_t n = 1; n <= 8; ++n)
      if (auto* record = dynamic_cast<RacePlayerRecord*>(currentRules->FindRecord(n))) record->finished = 1;
    currentRules->Finish(false);
    Send(2016, 0);
    game->TeardownMode();
    ASSERT_EQ(profile.Career().cup.currentRace, 1);

    // The game starts again: the cup manager is empty until the profile's
    // load restores the cup.
    career->ClearCup();
    Send(EVENT_SAVEFLOW_LOADPLAYERPROFILE_END, 0);
    ASSERT_TRUE(career->IsCupActive());
    ASSERT_TRUE(GuiFrontEnd::SetupCareerRace());
    game->SwitchMode(GameFlow::kModeRace);
    EXPECT_EQ(game->Race().preRace.Level, 21);
    EXPECT_EQ(career->CurrentRace(), 2);
    game->TeardownMode();
  }
  GameCareer::Install(nullptr);
}

// A profile load that ends while a race runs (a race begun before the
// first visit's load of the saves ended) leaves the race's players as they
// are: the final results still name them and mark the player's row.
TEST_F(SwitchModeTest, AProfileLoadEndingDuringARaceLeavesItsPlayers) {
  BuildRace(2, 0, 1, 0, 0, GM_SINGLE_RACE);
  ASSERT_EQ(game->GetMode(), GameFlow::kModeRace);
  const std::u16string opponent = game->Race().playerInfo[1].Name;
  ASSERT_FALSE(opponent.empty());
  Send(EVENT_SAVEFLOW_LOADPLAYERPROFILE_END, 0);
  EXPECT_EQ(game->Race().playerInfo[0].Type, PLAYERTYPE_LOCAL);
  EXPECT_EQ(std::u16string(game->Race().playerInfo[1].Name), opponent);
  EXPECT_EQ(game->Race().preRace.Mode, GM_SINGLE_RACE);
  game->TeardownMode();
}

// After a race the game saves the profile and the options; the menus' main
// script loads them back at the front end's first visit and then starts the
// game; the best lap is in the table again and nothing is printed.
TEST_F(SwitchModeTest, ARaceIsSavedAndTheFrontEndsFirstVisitLoadsItBack) {
  test::TempDir folder;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  GameProfile::Release();
  GameProfile::Install<PlayerProfile>();
  auto& profile = static_cast<PlayerProfile&>(*GameProfile::Acquire());
  profile.ReadCareerStructure(L);
  SaveDevice::Install<PcSaveDevice>();
  GameHighScores::Install<HighScoreManager>();
  GameCareer::Install<Career>();
  GameFrontEnd::Install<GuiFrontEnd>();
  {
    Acquired<SaveDevice> device;
    Acquired<GameHighScores> scores;
    Acquired<GameCareer> career;
    Acquired<GameFrontEnd> frontEnd;
    auto& table = static_cast<HighScoreManager&>(*scores);
    ASSERT_EQ(game->RaceLevels().front(), 1);
    BuildRace(1, 0, 1, 0, 0, GM_SINGLE_RACE);
    table.InsertRaceTime(0, 61234, 0, u"ANNA", true);
    profile.Career().money = 4321;
    for (int32_t n = 1; n <= 8; ++n)
      if (auto* record = dynamic_cast<RacePlayerRecord*>(currentRules->FindRecord(n))) record->finished = 1;
    currentRules->Finish(false);
    Send(2016, 0);
    bool marked = false;
    for (int frame = 0; frame < 50 && !Seen(EVENT_SAVEFLOW_SAVEPLAYERPROFILE_END); ++frame) {
      game->RunFrame(20, 20);
      marked = marked || SavingMark::Program().Shown();
    }
    EXPECT_TRUE(Seen(EVENT_SAVEFLOW_SAVEPLAYERPROFILE));
    // The screen said it was saving, and still does once the disk is done:
    // a save of a frame or two would pass unseen.
    EXPECT_TRUE(marked);
    EXPECT_TRUE(SavingMark::Program().Shown());
    EXPECT_TRUE(std::filesystem::exists(folder / "Savegame/player001.sav"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Savegame/options.sav"));
    game->TeardownMode();

    // As after a restart.
    profile.Reset();
    table.Reset();
    messages.clear();
    game->SwitchMode(GameFlow::kModeFrontEnd);
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 50 && !game->IsGameStarted(); ++frame) game->RunFrame(20, 20);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Seen(EVENT_SAVEFLOW_LOADPLAYERPROFILE_END));
    EXPECT_EQ(profile.Career().money, 4321);
    EXPECT_EQ(table.Race(0, 0).time, 61234);
    EXPECT_EQ(std::u16string(table.Race(0, 0).name.data()), std::u16string(u"ANNA"));
    // The records are the records page's to show: nothing is printed.
    EXPECT_EQ(said, "");
    game->TeardownMode();
  }
  GameFrontEnd::Install(nullptr);
  GameCareer::Install(nullptr);
  GameHighScores::Install(nullptr);
  SaveDevice::Install(nullptr);
  std::filesystem::current_path(previous);
}

// ---- instant action --------------------------------------------------------------

// Class 1 with two cups of a race each, class 2 without cups.
constexpr const char* kClasses =
    "ClassC = { Cups = { { Races = { { Level = 4, Laps = 3 } } }, { Races = { { Level = 6, Laps = 1 } } } } }"
    " ClassB = { Cups = {} }";

TEST(InstantAction, PicksAnUnlockedCarOfTheFirstThreeClassesAndARaceOfItsClass) {
  ScriptState state("unnamed");
  RunScript(state, kClasses);
  const CarChoice cars[] = {{20, 1, true}, {21, 4, false}, {22, 1, false}, {23, 5, false}};
  for (uint32_t word : {0u, 1u, 2u, 7u}) {
    RaceData race{};
    std::vector<uint32_t> draws{word, word, word, word};
    size_t next = 0;
    ChooseInstantAction(state.State(), cars, 99, race, [&] { return draws[next++]; });
    EXPECT_EQ(race.preRace.Car, 22) << word;  // the only open car
    EXPECT_EQ(race.preRace.CarSkin, int32_t(word % 5) + 1);
    EXPECT_EQ(race.preRace.Level, word % 2 ? 6 : 4);
    EXPECT_EQ(race.preRace.Laps, word % 2 ? 1 : 3);
    EXPECT_EQ(next, 4u);
  }
}

TEST(InstantAction, EmptyChoicesFallBackToTheFirstCarAndTheFirstRaceLevel) {
  ScriptState state("unnamed");
  RunScript(state, kClasses);
  const CarChoice locked[] = {{20, 1, true}, {21, 4, false}};
  const CarChoice noCups[] = {{30, 2, false}};
  const struct {
    std::span<const CarChoice> cars;
    int32_t car;
    size_t draws;
  } cases[] = {
      {locked, 20, 1},     // no open car: the first car, the skin drawn
      {{}, 0, 1},          // no car at all
      {noCups, 30, 2},      // a class without cups
  };
  for (const auto& c : cases) {
    RaceData race{};
    race.preRace.Laps = 7;
    size_t draws = 0;
    ChooseInstantAction(state.State(), c.cars, 3, race, [&] { return uint32_t(draws++); });
    EXPECT_EQ(race.preRace.Car, c.car);
    EXPECT_EQ(race.preRace.Level, 3);
    EXPECT_EQ(race.preRace.Laps, 0);  // the level's own
    EXPECT_EQ(draws, c.draws);
  }
}

TEST(InstantAction, ANumberNoIntHoldsReadsAsMissing) {
  ScriptState state("unnamed");
  RunScript(state, "ClassC = { Cups = { { Races = { { Level = 1e12, Laps = 0/0 } } } } }");
  const CarChoice cars[] = {{5, 1, false}};
  RaceData race{};
  ChooseInstantAction(state.State(), cars, 3, race, [] { return 0u; });
  EXPECT_EQ(race.preRace.Level, 3);  // the first race level
  EXPECT_EQ(race.preRace.Laps, 0);   // the level's own
}

TEST_F(SwitchModeTest, InstantActionBuildsTheChosenRaceFromTheSeed) {
  game->ResetRaceData();
  game->Race().preRace.Mode = GM_INSTANT_ACTION;
  CarCounts counts;
  counts.numPlayers = 2;
  game->SetCarCounts(counts);
  game->SetRaceSeed(5);
  game->SwitchMode(GameFlow::kModeRace);
  const PreRace first = game->Race().preRace;
  // The demo classes: class C's coupe with one cup of one race (level 1
  // of 2 laps), and class B's five cars with no cup yet (the first race
  // level, of its own 2 laps). The seed picks one of the six cars.
  EXPECT_GE(first.Car, 0);
  EXPECT_LE(first.Car, 5);
  EXPECT_EQ(first.Class, first.Car == 0 ? 1 : 2);
  EXPECT_EQ(first.Level, 1);
  EXPECT_EQ(first.Laps, 2);
  EXPECT_GE(first.CarSkin, 1);
  EXPECT_LE(first.CarSkin, 5);
  EXPECT_EQ(game->RacePlayers().size(), 2u);
  game->TeardownMode();
  game->ResetRaceData();
  game->Race().preRace.Mode = GM_INSTANT_ACTION;
  game->SetRaceSeed(5);
  game->SwitchMode(GameFlow::kModeRace);
  EXPECT_EQ(std::memcmp(&first, &game->Race().preRace, sizeof first), 0);
}

}  // namespace
}  // namespace vv::test

namespace vv::test {
namespace {

// The whole flow through the main loop's frames, three times in one
// process: a developer race asked for in mode 0 (1002) loads (1003),
// starts (2001), counts down (2010, phase 7), goes (2012, phase 8) and
// ends (2013, phase 9); the player leaves for the results (2016) through
// the in-game flow's post-race menu, and the game goes back to the front
// end (1004, 2026, 1014). The front end's exit (3045) is answered here as
// its menus will.
TEST_F(SwitchModeTest, TheWholeRaceFlowRunsThreeTimesThroughTheFrames) {
  InGameMenuPlayer menus;
  const auto answerFrontEndExit = [](const Message& m, void*) {
    if (m.id != 3045) return;
    Message done;
    done.id = 1013;
    done.SetCategory();
    MessageQueue::Instance()->Post(done);
  };
  queue_->AddListener(answerFrontEndExit, EVENTTYPE_MENU, nullptr);
  const std::vector<int32_t> flow = {1002, 1003, 2001, 2010, 2012, 2013, 2016, 1004, 2026, 1014};
  for (int race = 0; race < 3; ++race) {
    messages.clear();
    game->ResetRaceData();
    PreRace& pre = game->Race().preRace;
    pre.Mode = GM_DEVELOPER;
    pre.Level = 1;
    pre.Car = 0;
    CarCounts counts;
    counts.numPlayers = 1;
    game->SetCarCounts(counts);
    Send(EVENT_RACE_BEGIN, 0);
    std::vector<int32_t> phases;
    bool driving = false;
    for (int frame = 0; frame < 20000 && !(Seen(1014) && game->GetMode() == GameFlow::kModeFrontEnd); ++frame) {
      if (!driving && game->GetMode() == GameFlow::kModeRace && !game->RacePlayers().empty()) {
        AimPursuits();
        driving = true;
      }
      menus.Choose(msg::kLeaveForResults);
      if (game->GetMode() == GameFlow::kModeRace) Frame();
      else game->RunFrame(20, 20);
      if (phases.empty() || phases.back() != game->RacePhase()) phases.push_back(game->RacePhase());
    }
    std::vector<int32_t> seen;
    for (const Message& m : messages)
      if (std::find(flow.begin(), flow.end(), m.id) != flow.end() &&
          std::find(seen.begin(), seen.end(), m.id) == seen.end())
        seen.push_back(m.id);
    // A message the handler sends while it handles another is heard first.
    std::sort(seen.begin(), seen.end());
    std::vector<int32_t> expected = flow;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected) << race;
    const auto at = [&](int32_t phase) { return std::find(phases.begin(), phases.end(), phase) - phases.begin(); };
    EXPECT_LT(at(GameFlow::kPhaseCountdown), at(GameFlow::kPhaseRacing)) << race;
    EXPECT_LT(at(GameFlow::kPhaseRacing), at(GameFlow::kPhaseOver)) << race;
    EXPECT_LT(at(GameFlow::kPhaseOver), std::ssize(phases)) << race;
    EXPECT_EQ(game->GetMode(), GameFlow::kModeFrontEnd) << race;
    EXPECT_EQ(game->Race().postRace.Result, RESULT_FINISHED) << race;
    EXPECT_EQ(currentRaceSession, nullptr);
    EXPECT_EQ(currentRules, nullptr);
    // The next race is asked for in mode 0 again.
    game->TeardownMode();
  }
  queue_->RemoveListener(answerFrontEndExit);
}

}  // namespace
}  // namespace vv::test
