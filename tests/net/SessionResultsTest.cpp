// The session's listeners in a running session: the results tally books
// each race on the host and clients wait for it, the race status follows
// the in-race host's rules, and the results log of every machine records a
// tournament of two races alike.

#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "PropertyDbTestUtil.h"
#include "SessionMachine.h"
#include "core/PropertyDbFile.h"
#include "game/flow/RaceData.h"
#include "game/rules/RaceRules.h"
#include "net/peer/NetworkUpdateThread.h"
#include "net/peer/ResultsLog.h"
#include "net/peer/SessionResults.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedRaceStatus.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using net::Session;
using test::SessionMachine;

// One machine's race: the game's race data and the rules of a lap race
// between the host's player (number 1) and the joiner's (number 2).
struct MachineRace {
  RaceData data{};
  std::unique_ptr<RaceRules> rules;

  // The machine's listeners read this race from now on.
  void Attach(SessionMachine& m) {
    m.session->SetResultsGame({.race = [this] { return &data; }, .rules = [this] { return rules.get(); },
                               .levelName = [](int32_t level) { return "Level " + std::to_string(level); },
                               .carName = [](int32_t car) { return "Car " + std::to_string(car); }});
  }
  void Begin(SessionMachine& m, int32_t laps) {
    data = RaceData{};
    data.rulesKind = GR_RACE;
    data.playerInfo[0].PeerId = data.playerInfo[0].NetworkId = 1;
    data.playerInfo[1].PeerId = data.playerInfo[1].NetworkId = 2;
    RulesEnvironment env;
    env.race = &data;
    env.queue = &m.messages;
    rules = std::make_unique<RaceRules>(env);
    rules->Begin(2, laps);
  }
  RacePlayerRecord& Record(int32_t number) { return static_cast<RacePlayerRecord&>(*rules->FindRecord(number)); }
  // Both finished: `winner` first in `time`, the other a second later.
  void Finish(int32_t winner, int32_t time, int32_t winnerPoints, int32_t otherPoints) {
    for (int32_t n = 1; n <= 2; ++n) {
      RacePlayerRecord& r = Record(n);
      r.finished = 1;
      r.position = n == winner ? 1 : 2;
      r.finishTime = n == winner ? time : time + 1000;
      r.bestLap = n == winner ? time / 3 : time / 3 + 500;
      data.postRace.PlayerPosition[n - 1] = r.position;
      data.postRace.FinishTime[n - 1] = r.finishTime;
      data.postRace.RacePoints[n - 1] = n == winner ? winnerPoints : otherPoints;
    }
    data.postRace.FastestLapId = winner;
  }
};

class SessionResults : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vv_session_results_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    oldDir = fs::current_path();
    // The logs go to "Savegame/" under the working folder, made when missing.
    fs::current_path(dir);
    test::LoadDbSource("GameFlow = { PreRace = { Countdown = int(3) } } Settings = { Races = { } }");
    host = std::make_unique<SessionMachine>("-exportstats=host.xml");
    joiner = std::make_unique<SessionMachine>("-exportstats=joiner.xml");
    all = {host.get(), joiner.get()};
    ReplicationScope::Use use(host->context.replication);
    ASSERT_TRUE(host->session->Host());
    host->State().MaxPublicSlots.Set(4);
    for (uint32_t laps : {3u, 2u}) {
      ASSERT_TRUE(host->session->AddRace());
      ReplicatedRaceInfo* race = host->session->GetRace(host->session->GetNumRaces());
      race->EventType.Set(Session::GAMETYPE_RACE);
      race->LapsOrTimeLimit.Set(laps);
      race->StageNr.Set(laps + 4);
    }
    hostRace.Attach(*host);
    joinerRace.Attach(*joiner);
    host->Primary()->Name.Set(u"Ada");
    host->Primary()->SetReady(true);
  }
  void TearDown() override {
    // The rules listen on the machines' queues.
    hostRace.rules.reset();
    joinerRace.rules.reset();
    joiner.reset();
    host.reset();
    ReplicationScope::MakeCurrent(nullptr);
    FreePropertyDb();
    fs::current_path(oldDir);
    fs::remove_all(dir);
  }
  void Join() {
    ASSERT_TRUE(test::JoinAndReady(*host, *joiner, all));
    ReplicationScope::Use use(joiner->context.replication);
    joiner->Primary()->Name.Set(u"Bo");
    ASSERT_TRUE(test::TickAll(all, [&] { return host->session->FindPlayerByPeerId(2) &&
                                                host->session->FindPlayerByPeerId(2)->Name.Get() == u"Bo"; },
                              3000));
  }
  // The host starts the next race; both machines' games begin it.
  void StartRace(int32_t laps) {
    const int begins = joiner->raceBegins;
    {
      ReplicationScope::Use use(host->context.replication);
      ASSERT_TRUE(host->session->StartRace());
    }
    ASSERT_TRUE(test::TickAll(all, [&] { return joiner->raceBegins > begins; }, 5000));
    hostRace.Begin(*host, laps);
    joinerRace.Begin(*joiner, laps);
  }
  void EndRace(SessionMachine& m) {
    ReplicationScope::Use use(m.context.replication);
    m.session->OnNetworkRaceEnd();
  }
  ReplicatedRaceStatus& Status(SessionMachine& m) {
    return *dynamic_cast<ReplicatedRaceStatus*>(m.State().RaceStatus.Get());
  }
  ReplicatedRaceInfo& Race(SessionMachine& m, int32_t i) {
    return *dynamic_cast<ReplicatedRaceInfo*>(m.State().Races.Get(i));
  }
  bool Settled() { return !(host->session->Flags() & Session::kFlagRaceEnded) &&
                          !(joiner->session->Flags() & Session::kFlagRaceEnded); }

  fs::path dir, oldDir;
  std::unique_ptr<SessionMachine> host, joiner;
  std::vector<SessionMachine*> all;
  MachineRace hostRace, joinerRace;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every Results element of a log, printed.
std::vector<std::string> ResultsOf(const fs::path& path) {
  tinyxml2::XMLDocument doc;
  std::vector<std::string> out;
  if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) return out;
  for (auto* c = doc.RootElement()->FirstChildElement("Competition"); c; c = c->NextSiblingElement("Competition"))
    for (auto* r = c->FirstChildElement("Race"); r; r = r->NextSiblingElement("Race"))
      if (auto* results = r->FirstChildElement("Results")) {
        tinyxml2::XMLPrinter printer;
        results->Accept(&printer);
        out.push_back(printer.CStr());
      }
  return out;
}

TEST_F(SessionResults, TheRaceStatusFollowsTheInRaceHostsRules) {
  Join();
  StartRace(3);
  hostRace.Record(1).lap = 1;
  ASSERT_TRUE(test::TickAll(all, [&] { return Status(*joiner).Value1.Get() == 2; }, 3000));
  EXPECT_EQ(Status(*joiner).Value2.Get(), 3u);
  EXPECT_EQ(Status(*joiner).Value3.Get(), 0u);
  hostRace.Record(1).finished = 1;
  ASSERT_TRUE(test::TickAll(all, [&] { return Status(*joiner).Value1.Get() == 3; }, 3000));
  EXPECT_EQ(Status(*host).Value1.Get(), 3u);
}

// The network's update thread ticks while the main thread makes, fills or
// deletes the rules: a host's race status read there once met a record
// list being filled and crashed.
TEST_F(SessionResults, TheRaceStatusLeavesTheRulesAloneOnTheNetworksUpdateThread) {
  Join();
  StartRace(3);
  hostRace.Record(1).lap = 1;
  int rulesRead = 0;
  host->session->SetResultsGame({.race = [&] { return &hostRace.data; }, .rules = [&] {
                                   ++rulesRead;
                                   return hostRace.rules.get();
                                 },
                                 .levelName = {},
                                 .carName = {}});
  net::SessionTallySource source(*host->session);
  std::optional<std::array<uint32_t, 3>> onThread;
  std::thread([&] {
    const net::NetworkUpdateThreadMark mark;
    onThread = source.RaceStatusFigures();
  }).join();
  EXPECT_FALSE(onThread);
  EXPECT_EQ(rulesRead, 0);
  const auto onMain = source.RaceStatusFigures();
  ASSERT_TRUE(onMain);
  EXPECT_EQ((*onMain)[0], 2u);
  EXPECT_GT(rulesRead, 0);
}

TEST_F(SessionResults, AClientWaitsForTheHostsBookingAndATournamentOfTwoRacesIsLoggedAlike) {
  Join();
  // The first race: the host's player wins.
  StartRace(3);
  hostRace.Finish(1, 83456, 10, 6);
  joinerRace.Finish(1, 83456, 10, 6);
  EndRace(*joiner);
  // The joiner's race is complete, and nothing is booked yet: it waits.
  for (int i = 0; i < 20; ++i) joiner->Tick();
  EXPECT_TRUE(joiner->session->Flags() & Session::kFlagRaceEnded);
  EXPECT_EQ(joiner->resultsDone, 0);
  EndRace(*host);
  ASSERT_TRUE(test::TickAll(all, [&] { return Settled() && joiner->State().NextRace.Get() == 1; }, 5000));
  EXPECT_EQ(joiner->resultsDone, 1);
  EXPECT_EQ(host->resultsDone, 1);
  EXPECT_EQ(Race(*joiner, 0).WinnerName.Get(), u"Ada");
  EXPECT_EQ(Race(*joiner, 0).WinnerTime.Get(), 83456u);
  EXPECT_EQ(Race(*joiner, 0).BestLapName.Get(), u"Ada");
  EXPECT_TRUE(Race(*joiner, 0).Raced.Get());
  EXPECT_TRUE(Status(*joiner).Finished.Get());

  // The second and last race of the schedule: the joiner's player wins,
  // and the schedule starts again with every race unraced.
  StartRace(2);
  hostRace.Finish(2, 61000, 10, 4);
  joinerRace.Finish(2, 61000, 10, 4);
  EndRace(*host);
  EndRace(*joiner);
  ASSERT_TRUE(test::TickAll(all, [&] { return Settled() && !Race(*joiner, 0).Raced.Get(); }, 5000));
  ASSERT_TRUE(test::TickAll(all, [&] { return host->session->FindPlayerByPeerId(1)->TournamentPoints.Get() == 14 &&
                                              joiner->session->FindPlayerByPeerId(2)->TournamentPoints.Get() == 16; },
                            3000));
  EXPECT_EQ(joiner->State().NextRace.Get(), 0u);
  EXPECT_FALSE(Race(*joiner, 1).Raced.Get());
  EXPECT_EQ(Race(*joiner, 1).WinnerName.Get(), u"Bo");

  // Both logs: one competition of two races, with the same results.
  const fs::path hostLog = dir / "Savegame/host.xml", joinerLog = dir / "Savegame/joiner.xml";
  ASSERT_TRUE(fs::exists(hostLog));
  ASSERT_TRUE(fs::exists(joinerLog));
  const std::vector<std::string> results = ResultsOf(hostLog);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results, ResultsOf(joinerLog));
  EXPECT_NE(results[0].find("<FinishTime>1'23''45</FinishTime>"), std::string::npos) << results[0];
  const std::string text = ReadFile(hostLog);
  size_t competitions = 0;
  for (size_t at = text.find("<Competition>"); at != std::string::npos; at = text.find("<Competition>", at + 1))
    ++competitions;
  EXPECT_EQ(competitions, 1u);
  EXPECT_NE(text.find("<Track>Level 7</Track>"), std::string::npos);
  EXPECT_NE(text.find("<Name>Bo</Name>"), std::string::npos);
}

}  // namespace
}  // namespace vv
