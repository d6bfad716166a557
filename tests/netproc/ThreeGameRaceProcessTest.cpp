// Three game processes race each other on 127.0.0.1: a host started with
// "-host -num_players=3" and two "-join" games, a computer driver at each
// machine's wheel, on the one-lap sprint, each writing its results log
// ("-exportstats"). Once through the impairment relay, which loses a fifth
// of the datagrams in every direction, duplicates and reorders a tenth and
// delays each by up to 40 ms; once straight over the loopback. Either way
// the three logs must hold the same results before the host has spent
// four minutes of processor time (a loaded machine stretches the wall
// time, which is only reported).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GameProcess.h"
#include "NetProcScripts.h"
#include "NetRelay.h"
#include "RaceTrace.h"
#include "NetTestUtil.h"
#include "RelayedPeers.h"
#include "ResultsLog.h"

namespace vv::test {
namespace {

using Clock = std::chrono::steady_clock;
namespace p = platform;

// The processor time a game may spend until all three logs hold the
// race's results; the wall clock's bound is only the outer one.
constexpr auto kBound = std::chrono::minutes(4);
constexpr auto kWallBound = std::chrono::minutes(20);

// What a game says on standard error about its links and its group: a
// link lost and why, a peer another member lost, a host given up, a
// migration, a peer cut off, this machine leaving.
bool SaysOfItsPeers(const std::string& line) {
  static const char* const kPhrases[] = {"link to peer", "lost peer", "stands for host", "hosts the session",
                                         "removed from the session", "cut off", "leaving"};
  return std::any_of(std::begin(kPhrases), std::end(kPhrases),
                     [&](const char* phrase) { return line.find(phrase) != std::string::npos; });
}

// For failure messages: how far a game's race trace got, its longest gap
// between the race's clock lines (a frame that stalled), and what the game
// said of its peers.
std::string RaceTraceSummary(const std::string& path, const std::string& output) {
  std::ifstream in(path);
  std::string line, last, notable, start = "no start";
  int events = 0;
  bool over = false;
  // How far the race clock fell behind the shared clock at its worst, from
  // the start's and the clock lines' shared and race times.
  std::optional<long long> zero;
  long long behind = 0;
  // The clock lines come about once a race second, each stamped with the
  // monotonic clock: the longest step between two is the slowest stretch
  // of frames, and the race time it ended at.
  std::optional<long long> lastMonotonic;
  long long longestGap = 0, gapAt = 0;
  while (std::getline(in, line)) {
    if (line.rfind("start ", 0) == 0 || line.rfind("clock ", 0) == 0) {
      unsigned long long shared = 0;
      long long race = 0, monotonic = 0;
      const int read = std::sscanf(line.c_str(), "%*s %llu %lld %lld", &shared, &race, &monotonic);
      if (read >= 2) {
        if (!zero) zero = (long long)shared - race;
        behind = std::max(behind, (long long)shared - race - *zero);
      }
      if (read == 3) {
        if (lastMonotonic && monotonic - *lastMonotonic > longestGap) {
          longestGap = monotonic - *lastMonotonic;
          gapAt = race;
        }
        lastMonotonic = monotonic;
      }
    }
    if (line.rfind("start ", 0) == 0) start = line;
    if (line.rfind("event ", 0) == 0) ++events;
    if (line.rfind("over", 0) == 0) over = true;
    if (line.rfind("clock", 0) != 0 && line.rfind("car", 0) != 0 && line.rfind("event", 0) != 0) notable += "  " + line + "\n";
    last = line;
  }
  std::istringstream said(output);
  while (std::getline(said, line))
    if (SaysOfItsPeers(line)) notable += "  said: " + line + "\n";
  return start + ", " + std::to_string(events) + " laps and finishes, " + (over ? "over" : "not over") +
         ", the race clock at most " + std::to_string(behind) + " ms behind the shared one, its clock lines " +
         std::to_string(longestGap) + " ms apart at most (by race time " + std::to_string(gapAt) +
         "), last line: " + last + "\n" + notable;
}

// Whether a game's process has ended (it stays for its waiter to reap).
bool Ended(const GameProcess& game) {
  siginfo_t info{};
  if (::waitid(P_PID, id_t(game.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid == game.Pid();
}

std::string Seconds(Clock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
  return text;
}

// A game the test stops (SIGSTOP) once its race runs: the process is there
// but silent, as a machine whose power failed.
constexpr size_t kNoneStopped = 99;

void RaceThreeGames(bool relayed, const std::vector<std::string>& hostEnv = {}, size_t stopped = kNoneStopped) {
  const uint16_t lan = FreeUdpPort();
  std::array<std::unique_ptr<GameProcess>, 3> games = {std::make_unique<GameProcess>("host"),
                                                       std::make_unique<GameProcess>("joiner 1"),
                                                       std::make_unique<GameProcess>("joiner 2")};
  tools::NetRelay relay;
  if (relayed) {
    ASSERT_TRUE(relay.Open(3, 20261216));
  }
  for (size_t i = 0; i < games.size(); ++i) {
    games[i]->SetPorts(FreeUdpPort(), lan);
    if (relayed) relay.SetPeer(int(i), {p::HostToNet32(0x7f000001u), p::HostToNet16(games[i]->GamePort())});
  }
  games[0]->SetScript(kSprintScript);
  if (relayed) {
    relay.SetImpairment(LossyLinks());
    relay.Start();
  }
  // Where the others reach game i: its relay front port, or its own.
  auto reachAt = [&](size_t i) { return relayed ? relay.FrontPort(int(i)) : games[i]->GamePort(); };

  const auto start = Clock::now();
  for (size_t i = 0; i < games.size(); ++i) {
    std::vector<std::string> args = {"-password=p", "-exportstats=results.xml"};
    if (i == 0) {
      args.insert(args.end(), {"-host", "-num_players=3"});
    } else {
      args.push_back("-join=127.0.0.1:" + std::to_string(reachAt(0)));
    }
    if (relayed) {
      // The front port is the game's only address: an address that names
      // its own socket would let the others reach it around the relay.
      args.push_back("-public_addr=127.0.0.1:" + std::to_string(reachAt(i)));
      args.push_back("-private_addr=none");
    }
    std::vector<std::string> env = {"VELVANE_COMPUTER_DRIVES=1", "VELVANE_RACE_TRACE=" + games[i]->Dir() + "/race.txt"};
    if (i == 0) env.insert(env.end(), hostEnv.begin(), hostEnv.end());
    ASSERT_TRUE(games[i]->Start(args, env));
  }
  // A command-line joiner whose join failed quits, and the host would wait
  // for its third player until its guard: a game gone first ends the wait.
  WaitWhileChildRuns(
      games[0]->Pid(), {kBound, kWallBound},
      [&] {
        if (games[0]->FindLine("lobby: race start")) return true;
        return std::any_of(games.begin() + 1, games.end(), [](auto& game) { return Ended(*game); });
      },
      &MainThreadCpuTime);
  for (auto& game : games) {
    if (game != games[0] && Ended(*game) && !game->FindLine("lobby: race start")) {
      std::string reports;
      for (auto& each : games) reports += each->Report();
      FAIL() << game->Name() << " ended before the race started\n" << reports;
    }
    const std::optional<std::string> line = game->WaitForLine("lobby: race start", {kBound, kWallBound});
    if (line == "lobby: race start, level 23, participants 3") continue;
    // Which game is missing shows in the others' traces as much as in its own.
    std::string reports;
    for (auto& each : games) reports += each->Report();
    FAIL() << game->Name() << " started no race of three: " << line.value_or("no race start") << "\n" << reports;
  }
  const auto raceStarted = Clock::now();
  // When each game came to its menus and into the session: a joiner gives
  // up a host that has not hosted within its join time-out of its own join.
  std::string arrivals;
  for (size_t i = 0; i < games.size(); ++i) {
    arrivals += (i ? ", " : "") + games[i]->Name();
    for (const char* line : {"first frame presented", i == 0 ? "lobby: hosted" : "lobby: joined"})
      if (const auto at = games[i]->LineSeenAt(line)) arrivals += " " + std::string(line) + " " + Seconds(*at - start);
  }
  std::printf("%s\n", arrivals.c_str());

  // The race, its end and its results on every machine (but a stopped one).
  std::array<std::optional<LoggedRace>, 3> logs;
  auto allLogged = [&] {
    bool all = true;
    for (size_t i = 0; i < games.size(); ++i) {
      if (i == stopped) continue;
      if (!logs[i]) logs[i] = ReadResultsLog(games[i]->Dir() + "/Savegame/results.xml");
      all = all && logs[i].has_value();
    }
    return all;
  };
  auto wallLeft = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kWallBound - (Clock::now() - start));
    return std::max(left, std::chrono::milliseconds(1));
  };
  if (stopped < games.size()) {
    // Stopped once its car moves in its own race and in the others'.
    const std::string trace = games[stopped]->Dir() + "/race.txt";
    ASSERT_TRUE(WaitWhileChildRuns(games[stopped]->Pid(), {kBound, wallLeft()}, [&] {
      return TraceLines(trace, "car").size() >= 2;
    })) << games[stopped]->Report();
    ASSERT_EQ(kill(games[stopped]->Pid(), SIGSTOP), 0);
    std::printf("%s stopped %s after the games\n", games[stopped]->Name().c_str(), Seconds(Clock::now() - start).c_str());
  }
  const pid_t judged = stopped == 0 ? games[1]->Pid() : games[0]->Pid();
  WaitWhileChildRuns(judged, {kBound, wallLeft()}, allLogged);
  const auto logged = Clock::now();
  allLogged();
  std::string races;
  for (auto& game : games)
    races += game->Name() + "'s race: " + RaceTraceSummary(game->Dir() + "/race.txt", game->Output());
  if (stopped < games.size()) kill(games[stopped]->Pid(), SIGCONT);
  for (auto& game : games) game->Kill();
  relay.Stop();

  std::printf("%s: the race started %s after the games, the logs held the results %s after the games\n",
              relayed ? "through the relay" : "straight", Seconds(raceStarted - start).c_str(),
              Seconds(logged - start).c_str());
  if (relayed) {
    const tools::RelayCounts c = relay.Counts();
    std::printf("relay: received %llu, forwarded %llu, dropped %llu, duplicated %llu, reordered %llu, unknown %llu\n",
                (unsigned long long)c.received, (unsigned long long)c.forwarded, (unsigned long long)c.dropped,
                (unsigned long long)c.duplicated, (unsigned long long)c.reordered, (unsigned long long)c.unknownSource);
    // Every datagram between the games crossed it, spoilt.
    EXPECT_GT(c.forwarded, 1000u);
    EXPECT_GT(c.dropped, 0u);
    EXPECT_GT(c.duplicated, 0u);
  }
  for (size_t i = 0; i < games.size(); ++i)
    ASSERT_TRUE(logs[i] || i == stopped) << games[i]->Name() << " logged no results\n" << races << games[i]->Report();

  const size_t first = stopped == 0 ? 1 : 0;
  if (stopped < games.size()) {
    // The stopped machine's player is retired: the others finish and agree.
    for (size_t i = 0; i < games.size(); ++i) {
      if (i == stopped) continue;
      SCOPED_TRACE(games[i]->Name());
      EXPECT_EQ(logs[i]->playerIds.size(), 3u) << logs[i]->results;
      EXPECT_GE(logs[i]->finished, 2) << logs[i]->results;
      EXPECT_EQ(logs[i]->results, logs[first]->results);
    }
    std::printf("%s", logs[first]->results.c_str());
    if (::testing::Test::HasFailure()) std::printf("%s", races.c_str());
    return;
  }
  for (size_t i = 0; i < games.size(); ++i) {
    SCOPED_TRACE(games[i]->Name());
    EXPECT_EQ(logs[i]->playerIds.size(), 3u);
    EXPECT_EQ(logs[i]->resultIds, logs[i]->playerIds) << logs[i]->results;
    EXPECT_EQ(logs[i]->entries, 3) << logs[i]->results;
    EXPECT_EQ(logs[i]->finished, 3) << logs[i]->results;
    EXPECT_EQ(logs[i]->positions, (std::set<std::string>{"1", "2", "3"})) << logs[i]->results;
    EXPECT_EQ(logs[i]->playerIds, logs[0]->playerIds);
    EXPECT_EQ(logs[i]->results, logs[0]->results);
  }
  std::printf("%s", logs[0]->results.c_str());
  // Whatever failed, each game's race and what it said of its peers, once.
  if (::testing::Test::HasFailure()) std::printf("%s", races.c_str());
}

TEST(ThreeGameRaceProcess, ThroughTheLossyRelayAllThreeLogTheSameResults) { RaceThreeGames(true); }

TEST(ThreeGameRaceProcess, StraightOverTheLoopbackAllThreeLogTheSameResults) { RaceThreeGames(false); }

// A member stopped mid-race (its process there but silent): the host and
// the other member give it up and race to their results.
TEST(ThreeGameRaceProcess, AMemberStoppedMidRaceThroughTheLossyRelayLeavesTheOthersToTheirResults) {
  RaceThreeGames(true, {}, 2);
}

// A loaded host whose race's first frame takes eight seconds (past the
// connections' time-out) while two members stream their cars to it: both
// keep it, and the three race to the same results.
TEST(ThreeGameRaceProcess, AHostWhoseFirstRaceFrameStallsKeepsBothMembers) {
  RaceThreeGames(false, {"VELVANE_SLOW_RACE_FRAME_MS=8000"});
}

}  // namespace
}  // namespace vv::test
