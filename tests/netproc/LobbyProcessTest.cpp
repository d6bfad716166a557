// Two game processes in one LAN lobby: the host started with "-host", the
// joiner with "-join" at the host's address, both with one password. The
// joiner's script sends a chat line once it is in; the host's script
// traces the players and the chat lines it has.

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



// Joins from the command line and, once in, says hello.
constexpr const char* kJoinScript = R"(
if not NetProc then
  NetProc = {}
  Network.CreateLanSession()
  Session:JoinSessionFromCommandLine()
  TestTrace("join started")
  NetProc.timer = Event:AddTimer(function()
    local progress = Session and Session:GetProgress()
    if progress ~= NetProc.progress then
      NetProc.progress = progress
      TestTrace("progress " .. tostring(progress))
    end
    if progress == "SUCCESS" then
      TestTrace("joined, players " .. Session:GetNumPlayers())
      Session:GetTextChat():AddLocalLine(NetProcWide("hello from the joiner"), Session:GetLocalPlayer(1).UId)
      Event:RemoveTimer(NetProc.timer)
    elseif progress == "FAILED" or progress == "NET_ERROR" then
      TestTrace("join failed: " .. progress)
      Event:RemoveTimer(NetProc.timer)
    end
  end, 20, nil, false, true)
end
)";

TEST(LobbyProcess, AJoinerSharesTheHostsLobbyAndItsChatLineReachesTheHost) {
  const uint16_t lan = FreeUdpPort();
  GameProcess host("host"), joiner("joiner");
  host.SetPorts(FreeUdpPort(), lan);
  joiner.SetPorts(FreeUdpPort(), lan);
  host.SetScript(std::string(kWideTextScript) + kHostScript);
  joiner.SetScript(std::string(kWideTextScript) + kJoinScript);
  // Both start at once: the joiner repeats its request until the host is up.
  ASSERT_TRUE(host.Start({"-host", "-password=p"}));
  ASSERT_TRUE(joiner.Start({"-join=127.0.0.1:" + std::to_string(host.GamePort()), "-password=p"}));
  ASSERT_TRUE(host.WaitForLine("lan session hosted", kGameStartLimits)) << host.Report();
  ASSERT_TRUE(joiner.WaitForLine("join started", kGameStartLimits)) << joiner.Report();
  const auto joined = [&] { return joiner.FindLine("joined") || joiner.FindLine("join failed"); };
  WaitWhileChildRuns(joiner.Pid(), kGameStartLimits, joined);
  ASSERT_EQ(joiner.FindLine("joined"), "joined, players 2") << joiner.Report() << host.Report();
  // From the moment both were ready.
  const auto ready = std::max(*host.LineSeenAt("lan session hosted"), *joiner.LineSeenAt("join started"));
  EXPECT_LT(*joiner.LineSeenAt("joined") - ready, milliseconds(5000));
  ASSERT_TRUE(host.WaitForLine("players 2", kGameStartLimits)) << host.Report();
  EXPECT_TRUE(host.WaitForLine("chat: hello from the joiner", kGameStartLimits)) << host.Report();
}

}  // namespace
}  // namespace vv::test
