// LAN play between real game processes: one hosts a session from the
// command line ("-host", waiting for a second player), the others' LAN
// searches list it. The searcher is driven through the scripts' own tables (a test
// script run after the menus' main script); both report through their
// trace files.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "GameProcess.h"
#include "NetProcScripts.h"
#include "LanNamespaces.h"
#include "NetTestUtil.h"

namespace vv::test {
namespace {

using std::chrono::milliseconds;

// Starts the host and the searchers at once and expects each searcher to
// list the host's session within one search (2.5 s) of the host's being up,
// give or take a second of a busy machine's frames. Every trace is read at
// each poll, so that the times the lines were seen compare.
void ExpectSearchFindsHost(GameProcess& host, const std::vector<GameProcess*>& searchers,
                           const std::vector<std::string>& hostArgs, const std::vector<std::string>& searcherArgs) {
  ASSERT_TRUE(host.Start(hostArgs));
  for (GameProcess* searcher : searchers) {
    searcher->SetScript(kSearchScript);
    ASSERT_TRUE(searcher->Start(searcherArgs));
  }
  for (GameProcess* searcher : searchers)
    WaitWhileChildRuns(searcher->Pid(), kGameStartLimits, [&] {
      host.Lines();
      for (GameProcess* other : searchers) other->Lines();
      return searcher->FindLine("lan session found").has_value();
    });
  ASSERT_TRUE(host.WaitForLine("lobby: hosted", kGameStartLimits)) << host.Report();
  for (GameProcess* searcher : searchers) {
    const std::optional<std::string> found = searcher->WaitForLine("lan session found", kGameStartLimits);
    ASSERT_TRUE(found) << searcher->Report() << host.Report();
    EXPECT_NE(found->find(", 8 public slots"), std::string::npos) << *found;
    int foundIn = 0;
    ASSERT_EQ(std::sscanf(found->c_str(), "lan session found in search %d", &foundIn), 1) << *found;
    const auto searchStart = *searcher->LineSeenAt("lan search " + std::to_string(foundIn) + " started");
    const auto from = std::max(searchStart, *host.LineSeenAt("lobby: hosted"));
    const auto took = std::chrono::duration_cast<milliseconds>(*searcher->LineSeenAt("lan session found") - from);
    ::testing::Test::RecordProperty(searcher->Name() + "_found_after_ms", int(took.count()));
    EXPECT_LT(took, milliseconds(3500)) << searcher->Report() << host.Report();
  }
}

// A host started with "-host" may not broadcast: it answers each search at
// the searcher's own game port, although on one computer every game shares
// the LAN port. Two searchers at once both find it.
TEST(LanProcess, ASearchFindsAHostedSessionOnTheLoopback) {
  const uint16_t lan = FreeUdpPort();
  GameProcess host("host"), first("searcher"), second("second searcher");
  for (GameProcess* game : {&host, &first, &second}) game->SetPorts(FreeUdpPort(), lan);
  ExpectSearchFindsHost(host, {&first, &second}, {"-host", "-num_players=2"}, {});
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
  std::vector<std::string> hostArgs = addresses(0);
  hostArgs.insert(hostArgs.begin(), {"-host", "-num_players=2"});
  ExpectSearchFindsHost(host, {&searcher}, hostArgs, addresses(1));
}

}  // namespace
}  // namespace vv::test
