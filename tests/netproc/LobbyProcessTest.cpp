// Two game processes in one LAN lobby through the command line: the host
// started with "-host", the joiner with "-join" at the host's address, both
// with one password. The joiner's test script sends a chat line once it is
// in; the lobby traces what each game sees. Both race the host's schedule
// to its results and quit; or they quit in the lobby, by the script or by a
// signal, and still end cleanly.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "GamePair.h"
#include "NetProcScripts.h"
#include "RaceTrace.h"

namespace vv::test {
namespace {

using std::chrono::milliseconds;

// A race over at its frame 200 (each game's own end; the network race ends
// it for both), then Enter on the results until they are left, as a player
// would. Not at fixed frames: how many frames the loads and the waits for
// the other machine take is the machine's, and a press that came after
// the results were left would land on the lobby's first item, READY.
const std::vector<std::string> kRaceToResults = {"VELVANE_AUTOSTART=1", "VELVANE_RACE_OVER_AT_FRAME=200",
                                                 "VELVANE_LEAVE_RESULTS=1"};

// The wall clock bounds a race between two sanitized games on a busy
// machine; the processor time guards a hang.
constexpr HangLimits kRaceLimits{std::chrono::minutes(6), std::chrono::minutes(12)};

// The race's environment with the game's race trace in its folder, which
// says how a race that failed went.
std::vector<std::string> WithRaceTrace(const GameProcess& game) {
  std::vector<std::string> env = kRaceToResults;
  env.push_back("VELVANE_RACE_TRACE=" + game.Dir() + "/race.txt");
  return env;
}

std::string Races(GamePair& games) {
  return "host's race:\n" + NotableLines(games.host.Dir() + "/race.txt") + "joiner's race:\n" +
         NotableLines(games.joiner.Dir() + "/race.txt");
}

TEST(LobbyProcess, AJoinerSharesTheHostsLobbyItsChatLineReachesTheHostAndTheStartTakesBothIntoARace) {
  GamePair games;
  GameProcess &host = games.host, &joiner = games.joiner;
  // Both start at once: the joiner repeats its request until the host is up.
  ASSERT_TRUE(games.StartHost(kSprintScript, {"-host", "-password=p", "-num_players=2"}, WithRaceTrace(host)));
  ASSERT_TRUE(games.StartJoiner(kHelloScript, games.LanJoinArgs(), WithRaceTrace(joiner)));
  // Both traces are read at each poll, so that the times the lines were
  // seen compare.
  ASSERT_EQ(games.WaitReadingBoth(joiner, "lobby: join", kGameStartLimits), "lobby: joined") << games.Report();
  ASSERT_TRUE(host.FindLine("lobby: hosted")) << host.Report();
  // From the moment the host was up and the joiner, in its menus, started
  // its network to ask (its first network tick names its machine): the
  // menus' load before it is the start's, not the join's.
  const auto asking = joiner.LineSeenAt("network: machine id");
  ASSERT_TRUE(asking) << games.Report();
  const auto ready = std::max(*host.LineSeenAt("lobby: hosted"), *asking);
  const auto took = std::chrono::duration_cast<milliseconds>(*joiner.LineSeenAt("lobby: joined") - ready);
  ::testing::Test::RecordProperty("joined_after_ms", int(took.count()));
  std::printf("joined %lld ms after both were ready\n", static_cast<long long>(took.count()));
  // The join goes at the games' network ticks, which follow their frames:
  // the five seconds hold where the games run on time, not on a machine
  // with more work than cores, whose frames (and wall time) stretch.
  if (!MachineOverloaded()) {
    EXPECT_LT(took, milliseconds(5000)) << games.Report();
  }

  EXPECT_TRUE(games.Traced(host, "lobby: chat PLAYER: hello from the joiner", kGameStartLimits));
  // Both are ready at once: the host starts the race for the two of them,
  // each filling it from the session.
  for (GameProcess* game : {&host, &joiner})
    EXPECT_TRUE(
        games.TracedAs(*game, "lobby: race start", "lobby: race start, level 23, participants 2", kGameStartLimits));
  // Through the race and its results back to the lobby, the session alive
  // on both machines with both players (leaving the results must not reset
  // the host's session), which quits a game started from the command line.
  // The host sees neither player ready: the race spent both marks, so it
  // cannot start the next race at once.
  EXPECT_TRUE(games.TracedAs(host, "lobby: race end", "lobby: race end, SUCCESS, players 2, ready 0", kRaceLimits))
      << Races(games);
  EXPECT_TRUE(games.Traced(joiner, "lobby: race end, SUCCESS, players 2", kRaceLimits)) << Races(games);
  for (GameProcess* game : {&host, &joiner}) EXPECT_EQ(game->WaitForExit(kRaceLimits), 0) << games.Report();
}

// A race's first frame that stalls past the connections' time-out (a
// software renderer's first frame on a loaded machine, made eight seconds
// long here on both machines, while no frame ticks the network): neither
// game loses the other, the race is the two of theirs to its end, and both
// come back to one lobby where the joiner is still a member (dropped, it
// would have taken over as host of its own).
TEST(LobbyProcess, AHostAndAJoinerWhoseRacesFirstFrameStallsRaceOnTogether) {
  GamePair games;
  GameProcess &host = games.host, &joiner = games.joiner;
  // The results are left once the race is over, however late that is.
  const std::vector<std::string> env = {"VELVANE_AUTOSTART=1", "VELVANE_RACE_OVER_AT_FRAME=200",
                                        "VELVANE_LEAVE_RESULTS=1", "VELVANE_SLOW_RACE_FRAME_MS=8000"};
  std::vector<std::string> hostEnv = env, joinerEnv = env;
  hostEnv.push_back("VELVANE_RACE_TRACE=" + host.Dir() + "/race.txt");
  joinerEnv.push_back("VELVANE_RACE_TRACE=" + joiner.Dir() + "/race.txt");
  ASSERT_TRUE(games.StartHost(kSprintScript, {"-host", "-password=p", "-num_players=2"}, hostEnv));
  ASSERT_TRUE(games.StartJoiner("", games.LanJoinArgs(), joinerEnv));
  for (GameProcess* game : {&host, &joiner})
    EXPECT_TRUE(
        games.TracedAs(*game, "lobby: race start", "lobby: race start, level 23, participants 2", kGameStartLimits));
  EXPECT_TRUE(games.TracedAs(host, "lobby: race end", "lobby: race end, SUCCESS, players 2, ready 0", kRaceLimits))
      << "host's race:\n" << NotableLines(host.Dir() + "/race.txt") << "joiner's race:\n"
      << NotableLines(joiner.Dir() + "/race.txt");
  EXPECT_TRUE(games.Traced(joiner, "lobby: race end, SUCCESS, players 2", kRaceLimits));
  for (GameProcess* game : {&host, &joiner}) EXPECT_EQ(game->WaitForExit(kRaceLimits), 0) << games.Report();
}

// A host whose whole process stalls for three seconds mid-race (starved on
// a loaded machine; stopped here), shorter than a link's time-out: it keeps
// its session, the race is the two of theirs to its end, and both come
// back to one lobby with both players.
TEST(LobbyProcess, AHostStalledForThreeSecondsMidRaceKeepsItsSessionAndFinishesTheRace) {
  GamePair games;
  GameProcess &host = games.host, &joiner = games.joiner;
  ASSERT_TRUE(games.StartHost(kSprintScript, {"-host", "-password=p", "-num_players=2"}, WithRaceTrace(host)));
  ASSERT_TRUE(games.StartJoiner("", games.LanJoinArgs(), WithRaceTrace(joiner)));
  for (GameProcess* game : {&host, &joiner})
    ASSERT_TRUE(
        games.TracedAs(*game, "lobby: race start", "lobby: race start, level 23, participants 2", kGameStartLimits));
  // Both cars move on the host's screen: its race runs.
  ASSERT_TRUE(WaitWhileChildRuns(host.Pid(), kRaceLimits, [&] {
    return TraceLines(host.Dir() + "/race.txt", "car").size() >= 4;
  })) << games.Report();
  ASSERT_EQ(kill(host.Pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_EQ(kill(host.Pid(), SIGCONT), 0);
  EXPECT_TRUE(games.TracedAs(host, "lobby: race end", "lobby: race end, SUCCESS, players 2, ready 0", kRaceLimits))
      << Races(games);
  EXPECT_TRUE(games.Traced(joiner, "lobby: race end, SUCCESS, players 2", kRaceLimits)) << Races(games);
  for (GameProcess* game : {&host, &joiner}) EXPECT_EQ(game->WaitForExit(kRaceLimits), 0) << games.Report();
}

// Quitting while the session lives, by the game's own quit (the script
// posts it without leaving the session first) or by SIGTERM: the session,
// its voice and its peer group go before the network's memory, and the
// sanitizers find nothing to report at the exit.
TEST(LobbyProcess, AHostAndAJoinerQuittingInTheLobbyEndCleanly) {
  for (const bool byScript : {true, false}) {
    SCOPED_TRACE(byScript ? "quit by the script" : "SIGTERM");
    GamePair games;
    GameProcess &host = games.host, &joiner = games.joiner;
    // Three players wanted: the host never starts a race.
    ASSERT_TRUE(games.StartHost(LobbyOfTwoScript(byScript), {"-host", "-password=p", "-num_players=3"}));
    ASSERT_TRUE(games.StartJoiner(LobbyOfTwoScript(byScript), games.LanJoinArgs()));
    for (GameProcess* game : {&host, &joiner}) ASSERT_TRUE(games.Traced(*game, "lobby: both in", kGameStartLimits));
    if (!byScript) {
      for (GameProcess* game : {&host, &joiner}) ASSERT_EQ(kill(game->Pid(), SIGTERM), 0);
    }
    for (GameProcess* game : {&host, &joiner}) {
      EXPECT_EQ(game->WaitForExit(kGameStartLimits), 0) << games.Report();
      EXPECT_TRUE(game->FindLine("shutdown: network manager")) << games.Report();
    }
  }
}

}  // namespace
}  // namespace vv::test
