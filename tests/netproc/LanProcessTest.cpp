// LAN play between real game processes: one hosts a session from the
// command line ("-host", waiting for a second player), the others' LAN
// searches list it. The searcher is driven through the scripts' own tables (a test
// script run after the menus' main script); both report through their
// trace files.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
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
// list the host's session within one search (five broadcasts 500 ms apart
// on the searcher's clock) of the host's being up: in the search that ran
// when the host came up, or, when that one had sent its last broadcast,
// in the next. Every trace is read at each poll, so that the times the
// lines were seen compare. The searches and answers go at the games'
// network ticks, which follow their frames: where the games run on time
// the session is also listed within 2.5 s of wall time, give or take a
// second of frames; on a machine with more work than cores the frames,
// and with them the wall time, stretch.
void ExpectSearchFindsHost(GameProcess& host, const std::vector<GameProcess*>& searchers,
                           const std::vector<std::string>& hostArgs, const std::vector<std::string>& searcherArgs) {
  ASSERT_TRUE(host.Start(hostArgs));
  for (GameProcess* searcher : searchers) {
    searcher->SetScript(kSearchScript);
    ASSERT_TRUE(searcher->Start(searcherArgs));
  }
  // The guard counts the searcher's main thread, as every wait for a game's
  // trace does: its helper threads (sound mixing, voice pacing, the
  // network's) also run while it waits for a slow host, and would count
  // against a limit meant for its frames.
  for (GameProcess* searcher : searchers)
    WaitWhileChildRuns(
        searcher->Pid(), kGameStartLimits,
        [&] {
          host.Lines();
          for (GameProcess* other : searchers) other->Lines();
          return searcher->FindLine("lan session found").has_value();
        },
        &MainThreadCpuTime);
  ASSERT_TRUE(host.WaitForLine("lobby: hosted", kGameStartLimits)) << host.Report();
  for (GameProcess* searcher : searchers) {
    const std::optional<std::string> found = searcher->WaitForLine("lan session found", kGameStartLimits);
    ASSERT_TRUE(found) << searcher->Report() << host.Report();
    EXPECT_NE(found->find(", 8 public slots"), std::string::npos) << *found;
    int foundIn = 0;
    ASSERT_EQ(std::sscanf(found->c_str(), "lan session found in search %d", &foundIn), 1) << *found;
    const auto hosted = *host.LineSeenAt("lobby: hosted");
    // The search under way when the host came up (0: none had started).
    int runningThen = 0;
    while (const auto started = searcher->LineSeenAt("lan search " + std::to_string(runningThen + 1) + " started")) {
      if (*started > hosted) break;
      ++runningThen;
    }
    EXPECT_LE(foundIn, runningThen + 1) << "the host came up during search " << runningThen << "\n"
                                        << searcher->Report() << host.Report();
    const auto searchStart = *searcher->LineSeenAt("lan search " + std::to_string(foundIn) + " started");
    const auto took = std::chrono::duration_cast<milliseconds>(*searcher->LineSeenAt("lan session found") -
                                                               std::max(searchStart, hosted));
    ::testing::Test::RecordProperty(searcher->Name() + "_found_after_ms", int(took.count()));
    if (!MachineOverloaded()) {
      EXPECT_LT(took, milliseconds(3500)) << searcher->Report() << host.Report();
    }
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

// A game a test starts stays on the loopback whatever network it finds.
// Placed in a namespace of the test's own that has a LAN, with the
// environment the test support gives every game, its searches reach no one
// beyond the loopback and its hosted session answers no one there, while a
// searcher beside it on the loopback finds that session. A listener in the
// other namespace counts every datagram from the first on the LAN port
// (the outsider's own, from its address and its loopback, do not count).
TEST(LanProcess, AGameATestStartsStaysOnTheLoopback) {
  LanNamespaces lan;
  if (!lan.Ready()) GTEST_SKIP() << lan.why;
  std::atomic<bool> stop{false}, listening{false};
  std::atomic<int> arrived{0};
  std::string heard;
  std::thread listener([&] {
    const int ns = ::open(("/var/run/netns/" + lan.names[1]).c_str(), O_RDONLY | O_CLOEXEC);
    const bool inside = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
    if (ns >= 0) ::close(ns);
    const int s = inside ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
    const int on = 1;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(23757);
    const timeval wait{0, 100000};
    if (s < 0 || ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0 ||
        ::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
      if (s >= 0) ::close(s);
      stop = true;
      return;
    }
    listening = true;
    while (!stop) {
      char buffer[2048];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      if (::recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length) < 0) continue;
      char text[INET_ADDRSTRLEN] = "";
      ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
      // The outsider's own searches (from its address and its loopback)
      // are not the first namespace's.
      if (std::string(text) == LanNamespaces::kAddresses[1] || (ntohl(from.sin_addr.s_addr) >> 24) == 127) continue;
      if (arrived++ == 0) heard = text;
    }
    ::close(s);
  });
  // Stopped and joined however the test ends.
  struct Join {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Join() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } join{stop, listener};
  while (!listening && !stop) std::this_thread::sleep_for(milliseconds(10));
  ASSERT_TRUE(listening.load()) << "no listener in the second namespace";

  GameProcess host("host"), searcher("searcher"), outsider("outsider");
  host.SetPorts(23756, 23757);
  searcher.SetPorts(23758, 23757);
  outsider.SetPorts(23756, 23757);
  host.SetNetworkNamespace(lan.names[0], false);
  searcher.SetNetworkNamespace(lan.names[0], false);
  outsider.SetNetworkNamespace(lan.names[1]);
  searcher.SetScript(kSearchScript);
  outsider.SetScript(kSearchScript);
  ASSERT_TRUE(host.Start({"-host", "-num_players=2"}));
  ASSERT_TRUE(host.WaitForLine("lobby: hosted", kGameStartLimits)) << host.Report();
  ASSERT_TRUE(searcher.Start({}));
  const std::string outsideAddress = LanNamespaces::kAddresses[1];
  ASSERT_TRUE(outsider.Start({"-private_addr=" + outsideAddress, "-public_addr=" + outsideAddress}));
  ASSERT_TRUE(searcher.WaitForLine("lan session found", kGameStartLimits)) << searcher.Report() << host.Report();
  // Three whole searches of the outsider, each of five broadcasts, with the
  // host up all the while, unless it found the session before.
  WaitWhileChildRuns(outsider.Pid(), kGameStartLimits, [&] {
    return outsider.FindLine("lan search 4 started").has_value() || outsider.FindLine("lan session found").has_value();
  });
  stop = true;
  listener.join();
  EXPECT_FALSE(outsider.FindLine("lan session found")) << outsider.Report() << host.Report();
  EXPECT_EQ(arrived.load(), 0) << "datagrams from beyond the loopback, the first from " << heard << "\n"
                               << searcher.Report();
}

}  // namespace
}  // namespace vv::test
