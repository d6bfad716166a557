// LAN play between real game processes: one hosts a session, another's
// LAN search lists it. The games are driven through the scripts' own
// tables (a test script run after the menus' main script) and report
// through their trace files.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "GameProcess.h"
#include "LanNamespaces.h"
#include "NetTestUtil.h"

namespace vv::test {
namespace {

using std::chrono::milliseconds;

// Hosts a LAN session as the menus' host page does.
constexpr const char* kHostScript = R"(
if not NetProc then
  NetProc = {}
  Network.CreateLanSession()
  if Session:CreateSession() then TestTrace("lan session hosted") end
end
)";

// Searches the LAN and reports the first session listed. A search sends
// five rounds 500 ms apart, so a session listed before its search ends was
// found within 2.5 s; a search that ends empty (the host may not be up
// yet: both games start at once) starts the next.
constexpr const char* kSearchScript = R"(
if not NetProc then
  NetProc = { searches = 0 }
  function NetProc.Search()
    NetProc.searches = NetProc.searches + 1
    SessionList:Refresh()
    TestTrace("lan search " .. NetProc.searches .. " started")
  end
  Network:StartSearchLanSessions()
  NetProc.Search()
  NetProc.timer = Event:AddTimer(function()
    local list = SessionList
    if not list then return end
    if list:GetNumSessions() > 0 then
      list:SetSessionNum(1)
      TestTrace("lan session found in search " .. NetProc.searches .. ", " .. list:GetMaxPublicSlots() ..
                " public slots")
      Event:RemoveTimer(NetProc.timer)
    elseif list:IsRefreshCompleted() then
      NetProc.Search()
    end
  end, 20, nil, false, true)
end
)";

// The search's few seconds after the start.
constexpr HangLimits kSearchLimits{std::chrono::seconds(60), std::chrono::minutes(3)};

// Starts both games at once and expects the searcher to list the host's
// session within one search of the host's being up.
void ExpectSearchFindsHost(GameProcess& host, GameProcess& searcher, const std::vector<std::string>& hostArgs,
                           const std::vector<std::string>& searcherArgs) {
  host.SetScript(kHostScript);
  searcher.SetScript(kSearchScript);
  ASSERT_TRUE(host.Start(hostArgs));
  ASSERT_TRUE(searcher.Start(searcherArgs));
  ASSERT_TRUE(host.WaitForLine("lan session hosted", kGameStartLimits)) << host.Output();
  const std::optional<std::string> found = searcher.WaitForLine("lan session found", kGameStartLimits);
  ASSERT_TRUE(found) << searcher.Output() << host.Output();
  EXPECT_NE(found->find("public slots"), std::string::npos) << *found;
  int foundIn = 0;
  ASSERT_EQ(std::sscanf(found->c_str(), "lan session found in search %d", &foundIn), 1) << *found;
  const std::string search = "lan search " + std::to_string(foundIn) + " started";
  const auto took =
      std::chrono::duration_cast<milliseconds>(*searcher.LineSeenAt("lan session found") - *searcher.LineSeenAt(search));
  ::testing::Test::RecordProperty("found_after_ms", int(took.count()));
  const auto hostUp = host.LineSeenAt("lan session hosted");
  // The search before it began before the host was up (give or take a
  // frame of a busy machine): no whole search missed a running host.
  const auto before = searcher.LineSeenAt("lan search " + std::to_string(foundIn - 1) + " started");
  if (before) {
    EXPECT_LT(*before, *hostUp + milliseconds(1000)) << "a whole search ran past the host";
  }
  EXPECT_TRUE(host.Running());
}

TEST(LanProcess, ASearchFindsAHostedSessionOnTheLoopback) {
  const uint16_t lan = FreeUdpPort();
  GameProcess host("host"), searcher("searcher");
  host.SetPorts(FreeUdpPort(), lan);
  searcher.SetPorts(FreeUdpPort(), lan);
  ExpectSearchFindsHost(host, searcher, {}, {});
}

// Two machines of a real LAN: each game in a namespace of its own, the
// search crossing the veth pair as a broadcast.
TEST(LanProcess, ASearchFindsAHostedSessionAcrossNamespaces) {
  LanNamespaces lan;
  if (!lan.Ready()) GTEST_SKIP() << lan.why;
  GameProcess host("host"), searcher("searcher");
  host.SetPorts(23756, 23757);
  searcher.SetPorts(23756, 23757);
  host.SetNetworkNamespace(lan.names[0]);
  searcher.SetNetworkNamespace(lan.names[1]);
  auto addresses = [&](int i) {
    return std::vector<std::string>{std::string("-private_addr=") + LanNamespaces::kAddresses[i],
                                    std::string("-public_addr=") + LanNamespaces::kAddresses[i]};
  };
  ExpectSearchFindsHost(host, searcher, addresses(0), addresses(1));
}

}  // namespace
}  // namespace vv::test
