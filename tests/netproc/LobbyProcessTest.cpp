// Two game processes in one LAN lobby through the command line: the host
// started with "-host", the joiner with "-join" at the host's address, both
// with one password. The joiner's test script sends a chat line once it is
// in; the lobby traces what each game sees.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "GameProcess.h"
#include "NetProcScripts.h"
#include "NetTestUtil.h"

namespace vv::test {
namespace {

using std::chrono::milliseconds;

TEST(LobbyProcess, AJoinerSharesTheHostsLobbyItsChatLineReachesTheHostAndTheStartTakesBothIntoARace) {
  const uint16_t lan = FreeUdpPort();
  GameProcess host("host"), joiner("joiner");
  host.SetPorts(FreeUdpPort(), lan);
  joiner.SetPorts(FreeUdpPort(), lan);
  joiner.SetScript(kHelloScript);
  // Both start at once: the joiner repeats its request until the host is up.
  ASSERT_TRUE(host.Start({"-host", "-password=p", "-num_players=2"}));
  ASSERT_TRUE(joiner.Start({"-join=127.0.0.1:" + std::to_string(host.GamePort()), "-password=p"}));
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
    EXPECT_EQ(game->WaitForLine("lobby: race start", kGameStartLimits), "lobby: race start, level 1, participants 2")
        << game->Report();
}

}  // namespace
}  // namespace vv::test
