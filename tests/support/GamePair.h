#pragma once

// Two game processes that meet over the loopback, a host and a joiner, for
// the process tests of network play. Each has a game port of its own; on
// one LAN they share a broadcast port (a search from one reaches the
// other), apart (online play through a lobby) each has its own. A test
// gives each game its script, arguments and environment, waits for trace
// lines, and on a failure reads both games' traces and outputs.
//
//   GamePair games;
//   ASSERT_TRUE(games.StartHost(kScript, {"-host", "-password=p", "-num_players=2"}));
//   ASSERT_TRUE(games.StartJoiner(kScript, games.LanJoinArgs()));
//   ASSERT_TRUE(games.Traced(games.joiner, "lobby: joined", kGameStartLimits));
//
// Needs tests/net on the include path (for the free ports).

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GameProcess.h"
#include "NetTestUtil.h"

namespace vv::test {

class GamePair {
 public:
  enum Network { kOneLan, kApart };

  explicit GamePair(Network network = kOneLan, std::string hostName = "host", std::string joinerName = "joiner")
      : host(std::move(hostName)), joiner(std::move(joinerName)) {
    const uint16_t lan = FreeUdpPort();
    host.SetPorts(FreeUdpPort(), network == kOneLan ? lan : FreeUdpPort());
    joiner.SetPorts(FreeUdpPort(), network == kOneLan ? lan : FreeUdpPort());
  }

  // Starts `game` with `script` (none when empty) after the menus' main
  // script, these arguments and these extra environment entries.
  static bool Start(GameProcess& game, const std::string& script, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {}) {
    if (!script.empty()) game.SetScript(script);
    return game.Start(args, env);
  }
  bool StartHost(const std::string& script, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}) {
    return Start(host, script, args, env);
  }
  bool StartJoiner(const std::string& script, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {}) {
    return Start(joiner, script, args, env);
  }

  // A LAN join of the host at its game port, with the password the process
  // tests' hosts are given ("-password=p").
  std::vector<std::string> LanJoinArgs() const {
    return {"-join=127.0.0.1:" + std::to_string(host.GamePort()), "-password=p"};
  }

  // Both games' traces and outputs, for failure messages.
  std::string Report() { return host.Report() + joiner.Report(); }

  // Waits for a line of `game`'s trace starting with `prefix` (as
  // GameProcess::WaitForLine); the line goes to `line` when given. When it
  // does not come, the failure carries both games' reports.
  ::testing::AssertionResult Traced(GameProcess& game, const std::string& prefix, const HangLimits& limits,
                                    std::string* line = nullptr) {
    const std::optional<std::string> found = game.WaitForLine(prefix, limits);
    if (!found) return ::testing::AssertionFailure() << game.Name() << " traced no \"" << prefix << "\"\n" << Report();
    if (line) *line = *found;
    return ::testing::AssertionSuccess();
  }
  // Waits as Traced, and the line must be `expected` word for word.
  ::testing::AssertionResult TracedAs(GameProcess& game, const std::string& prefix, const std::string& expected,
                                      const HangLimits& limits) {
    std::string line;
    ::testing::AssertionResult traced = Traced(game, prefix, limits, &line);
    if (!traced || line == expected) return traced;
    return ::testing::AssertionFailure() << game.Name() << " traced \"" << line << "\", not \"" << expected << "\"\n"
                                         << Report();
  }

  // Waits as GameProcess::WaitForLine, reading the other game's trace too
  // at each poll, so that the times the two games' lines were seen compare.
  std::optional<std::string> WaitReadingBoth(GameProcess& game, const std::string& prefix, const HangLimits& limits) {
    GameProcess& other = &game == &host ? joiner : host;
    WaitWhileChildRuns(
        game.Pid(), limits,
        [&] {
          other.Lines();
          return game.FindLine(prefix).has_value();
        },
        &MainThreadCpuTime);
    return game.FindLine(prefix);
  }

  GameProcess host, joiner;
};

}  // namespace vv::test
