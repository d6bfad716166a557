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
#include <optional>
#include <string>
#include <vector>

#include "GameProcess.h"
#include "NetProcScripts.h"
#include "NetTestUtil.h"

namespace vv::test {
namespace {

using std::chrono::milliseconds;

// A race over at its frame 200 (each game's own end; the network race ends
// it for both), then Enter twice on the results, as a player would.
const std::vector<std::string> kRaceToResults = {"VELVANE_AUTOSTART=1", "VELVANE_RACE_OVER_AT_FRAME=200",
                                                 "VELVANE_KEYS=f800:enter,f1200:enter"};

// The wall clock bounds a race between two sanitized games on a busy
// machine; the processor time guards a hang.
constexpr HangLimits kRaceLimits{std::chrono::minutes(6), std::chrono::minutes(12)};

std::vector<std::string> JoinArgs(const GameProcess& host) {
  return {"-join=127.0.0.1:" + std::to_string(host.GamePort()), "-password=p"};
}

TEST(LobbyProcess, AJoinerSharesTheHostsLobbyItsChatLineReachesTheHostAndTheStartTakesBothIntoARace) {
  const uint16_t lan = FreeUdpPort();
  GameProcess host("host"), joiner("joiner");
  host.SetPorts(FreeUdpPort(), lan);
  joiner.SetPorts(FreeUdpPort(), lan);
  host.SetScript(kSprintScript);
  joiner.SetScript(kHelloScript);
  // Both start at once: the joiner repeats its request until the host is up.
  ASSERT_TRUE(host.Start({"-host", "-password=p", "-num_players=2"}, kRaceToResults));
  ASSERT_TRUE(joiner.Start(JoinArgs(host), kRaceToResults));
  // Both traces are read at each poll, so that the times the lines were
  // seen compare.
  WaitWhileChildRuns(joiner.Pid(), kGameStartLimits, [&] {
    host.Lines();
    return joiner.FindLine("lobby: join").has_value();
  });
  ASSERT_EQ(joiner.FindLine("lobby: join"), "lobby: joined") << joiner.Report() << host.Report();
  ASSERT_TRUE(host.FindLine("lobby: hosted")) << host.Report();
  // From the moment both games were in their menus.
  const auto ready = std::max(*host.LineSeenAt("lobby: hosted"), *joiner.LineSeenAt("main loop"));
  EXPECT_LT(*joiner.LineSeenAt("lobby: joined") - ready, milliseconds(5000)) << joiner.Report() << host.Report();

  EXPECT_TRUE(host.WaitForLine("lobby: chat PLAYER: hello from the joiner", kGameStartLimits)) << host.Report();
  // Both are ready at once: the host starts the race for the two of them,
  // each filling it from the session.
  for (GameProcess* game : {&host, &joiner})
    EXPECT_EQ(game->WaitForLine("lobby: race start", kGameStartLimits), "lobby: race start, level 23, participants 2")
        << game->Report();
  // Through the race and its results back to the lobby, the session alive
  // on both machines with both players (leaving the results must not reset
  // the host's session), which quits a game started from the command line.
  for (GameProcess* game : {&host, &joiner}) {
    EXPECT_EQ(game->WaitForLine("lobby: race end", kRaceLimits), "lobby: race end, SUCCESS, players 2")
        << game->Report();
    EXPECT_EQ(game->WaitForExit(kRaceLimits), 0) << game->Report();
  }
}

// Quitting while the session lives, by the game's own quit (the script
// posts it without leaving the session first) or by SIGTERM: the session,
// its voice and its peer group go before the network's memory, and the
// sanitizers find nothing to report at the exit.
TEST(LobbyProcess, AHostAndAJoinerQuittingInTheLobbyEndCleanly) {
  for (const bool byScript : {true, false}) {
    SCOPED_TRACE(byScript ? "quit by the script" : "SIGTERM");
    const uint16_t lan = FreeUdpPort();
    GameProcess host("host"), joiner("joiner");
    host.SetPorts(FreeUdpPort(), lan);
    joiner.SetPorts(FreeUdpPort(), lan);
    host.SetScript(LobbyOfTwoScript(byScript));
    joiner.SetScript(LobbyOfTwoScript(byScript));
    // Three players wanted: the host never starts a race.
    ASSERT_TRUE(host.Start({"-host", "-password=p", "-num_players=3"}));
    ASSERT_TRUE(joiner.Start(JoinArgs(host)));
    for (GameProcess* game : {&host, &joiner})
      ASSERT_TRUE(game->WaitForLine("lobby: both in", kGameStartLimits)) << game->Report();
    if (!byScript) {
      for (GameProcess* game : {&host, &joiner}) ASSERT_EQ(kill(game->Pid(), SIGTERM), 0);
    }
    for (GameProcess* game : {&host, &joiner}) {
      EXPECT_EQ(game->WaitForExit(kGameStartLimits), 0) << game->Report();
      EXPECT_TRUE(game->FindLine("shutdown: network manager")) << game->Report();
    }
  }
}

}  // namespace
}  // namespace vv::test
