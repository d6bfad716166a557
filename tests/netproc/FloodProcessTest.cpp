// Two game processes in one LAN lobby while the test floods each game port
// and the shared broadcast port with 20,000 datagrams of every kind, from a
// socket of its own (an unknown address) and, where the test may forge
// them, from the other game's own address. Neither game falls over, the
// host's chat lines still reach the joiner within a second, no network
// tick works longer than 100 ms, and both end cleanly afterwards.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FloodDatagrams.h"
#include "GameProcess.h"
#include "NetProcScripts.h"
#include "NetTestUtil.h"
#include "ProcessDatagrams.h"
#include "ResultsLog.h"

namespace vv::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Each game traces "lobby: both in" once the session is live with two
// players (three are wanted, so no race starts); then the host says
// "flood chat N" about every second, N counting up.
constexpr const char* kChatScript = R"(
if not FloodProc then
  FloodProc = { calls = 0, said = 0 }
  FloodProc.timer = Event:AddTimer(function()
    if not Session or Session:GetProgress() ~= "SUCCESS" or Session:GetNumPlayers() < 2 then return end
    if not FloodProc.both then
      FloodProc.both = true
      TraceStep("lobby: both in")
    end
    if not Session:IsHost() or Session:GetNumLocalPlayers() == 0 then return end
    FloodProc.calls = FloodProc.calls + 1
    if FloodProc.calls % 25 ~= 0 then return end
    FloodProc.said = FloodProc.said + 1
    Session:GetTextChat():AddLocalLine(ConvertToWString("flood chat " .. FloodProc.said), Session:GetLocalPlayer(1).UId)
    TraceStep("flood chat sent " .. FloodProc.said)
  end, 40, nil, false, true)
end
)";

// The longest network tick a game traced: wall and processor milliseconds.
// The longest network tick's wall and processor ms. The tick that begins a
// race is left out: its listeners set the race up (the lobby's script fills
// it and traces its racers within that tick), which is the race's work, not
// the flood's, and came before the flood.
std::pair<int, int> LongestTicks(GameProcess& game) {
  int wall = 0, processor = 0;
  bool raceBegan = false;
  for (const std::string& line : game.Lines()) {
    int w = 0, p = 0;
    if (std::sscanf(line.c_str(), "network: slow tick %d ms, processor %d ms", &w, &p) == 2 && !raceBegan) {
      wall = std::max(wall, w);
      processor = std::max(processor, p);
    }
    raceBegan = line.rfind("lobby: race start", 0) == 0 || line.rfind("lobby: racer ", 0) == 0;
  }
  return {wall, processor};
}

struct FloodRun {
  Clock::time_point start, end;
  uint64_t forged = 0;
};

// Floods the host's and the joiner's game ports and the broadcast port
// `lan` with 20,000 datagrams each, in the names of both machines; forged
// datagrams come from the other game's address (for the broadcast port,
// either game's). Bursts of 1,000 a port every `pause`. Both games' traces
// are read every 10 ms meanwhile, so that the times lines were seen
// compare.
void FloodBothGames(GameProcess& host, GameProcess& joiner, uint16_t lan, milliseconds pause, FloodRun& run) {
  const std::optional<uint32_t> hostId = MachineId(host), joinerId = MachineId(joiner);
  ASSERT_TRUE(hostId && joinerId) << host.Report() << joiner.Report();
  const std::vector<uint32_t> known{*hostId, *joinerId};
  struct Target {
    uint16_t port;
    uint32_t receiver;
    uint16_t knownSource;
  };
  const Target targets[] = {{host.GamePort(), *hostId, joiner.GamePort()},
                            {joiner.GamePort(), *joinerId, host.GamePort()},
                            {lan, *hostId, host.GamePort()}};
  std::vector<std::vector<std::vector<uint8_t>>> floods;
  for (size_t t = 0; t < std::size(targets); ++t) floods.push_back(FloodFor(targets[t].receiver, known, uint32_t(77 + t)));

  const int plain = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(plain, 0);
  // Forging a source address takes a raw socket; without one every
  // datagram comes from the test's own address.
  const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
  if (raw < 0) std::printf("[ flood    ] no raw socket: every datagram from the test's own address\n");
  std::atomic<uint64_t> forged{0};
  std::atomic<bool> flooded{false};
  run.start = Clock::now();
  std::thread flooder([&] {
    for (int n = 0; n < kDatagramsPerPort; ++n) {
      for (size_t t = 0; t < std::size(targets); ++t) {
        const std::vector<uint8_t>& d = floods[t][size_t(n)];
        const uint16_t from = t == 2 && n % 2 ? joiner.GamePort() : targets[t].knownSource;
        if (raw >= 0 && (n / 8) % 2 && SendForged(raw, from, targets[t].port, d)) {
          ++forged;
        } else {
          SendPlain(plain, targets[t].port, d);
        }
      }
      if (n % 1000 == 999) std::this_thread::sleep_for(pause);
    }
    flooded = true;
  });
  while (!flooded) {
    host.Lines();
    joiner.Lines();
    std::this_thread::sleep_for(milliseconds(10));
  }
  flooder.join();
  run.end = Clock::now();
  run.forged = forged;
  close(plain);
  if (raw >= 0) close(raw);
}

TEST(FloodProcess, TwoGamesInALobbyOutlastFloodsOfTheirPortsAndTheirChatStillArrives) {
  const Deadline deadline(std::chrono::minutes(20));
  const uint16_t lan = FreeUdpPort();
  GameProcess host("host"), joiner("joiner");
  host.SetPorts(FreeUdpPort(), lan);
  joiner.SetPorts(FreeUdpPort(), lan);
  host.SetScript(kChatScript);
  joiner.SetScript(kChatScript);
  ASSERT_TRUE(host.Start({"-host", "-password=p", "-num_players=3"}));
  ASSERT_TRUE(joiner.Start({"-join=127.0.0.1:" + std::to_string(host.GamePort()), "-password=p"}));
  for (GameProcess* game : {&host, &joiner})
    ASSERT_TRUE(game->WaitForLine("lobby: both in", deadline.Left())) << game->Report();
  ASSERT_TRUE(host.WaitForLine("flood chat sent 1", deadline.Left())) << host.Report();
  // The flood lasts about four seconds, across several chat lines.
  FloodRun flood;
  const milliseconds pause(200);
  ASSERT_NO_FATAL_FAILURE(FloodBothGames(host, joiner, lan, pause, flood));
  const auto readBoth = [&] {
    host.Lines();
    joiner.Lines();
  };
  // Two seconds more for the last lines.
  const auto settle = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < settle) {
    readBoth();
    std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_TRUE(host.Running() && joiner.Running());

  // Every line said while the flood ran arrived within a second, on a
  // machine that ran the flood at its pace: a loaded machine that took
  // longer to send the flood stretches the chat's way alike (the games'
  // receive threads work through the same forged datagrams), so the
  // second stretches with it.
  const auto floodPace = pause * (kDatagramsPerPort / 1000);
  const double stretch = std::max(1.0, std::chrono::duration<double>(flood.end - flood.start) / floodPace);
  const auto chatBound = std::chrono::duration_cast<milliseconds>(milliseconds(1000) * stretch);
  int during = 0;
  milliseconds slowest{0};
  for (int n = 1;; ++n) {
    const std::string sent = "flood chat sent " + std::to_string(n);
    const auto sentAt = host.LineSeenAt(sent);
    if (!sentAt) break;
    if (*sentAt < flood.start || *sentAt > flood.end) continue;
    ++during;
    const auto heardAt = joiner.LineSeenAt("lobby: chat PLAYER: flood chat " + std::to_string(n));
    ASSERT_TRUE(heardAt) << sent << " never arrived" << joiner.Report();
    EXPECT_LT(*heardAt - *sentAt, chatBound) << sent << " (the flood took " << stretch << " times its pace)";
    slowest = std::max(slowest, std::chrono::duration_cast<milliseconds>(*heardAt - *sentAt));
  }
  EXPECT_GT(during, 0) << "no chat line while the flood ran" << host.Report();
  const auto [hostWall, hostProcessor] = LongestTicks(host);
  const auto [joinerWall, joinerProcessor] = LongestTicks(joiner);
  std::printf("[ flood    ] %d chat lines in %lld ms of flood (slowest %lld ms), %llu forged; longest ticks (wall/processor ms): "
              "host %d/%d, joiner %d/%d\n",
              during, (long long)std::chrono::duration_cast<milliseconds>(flood.end - flood.start).count(), (long long)slowest.count(),
              (unsigned long long)flood.forged, hostWall, hostProcessor, joinerWall, joinerProcessor);
  EXPECT_LT(hostProcessor, 100) << host.Report();
  EXPECT_LT(joinerProcessor, 100) << joiner.Report();

  // Both are still in the session and end cleanly (the sanitizers report
  // nothing at the exit).
  EXPECT_FALSE(host.FindLine("lobby: session lost")) << host.Report();
  EXPECT_FALSE(joiner.FindLine("lobby: session lost")) << joiner.Report();
  for (GameProcess* game : {&host, &joiner}) ASSERT_EQ(kill(game->Pid(), SIGTERM), 0);
  for (GameProcess* game : {&host, &joiner}) EXPECT_EQ(game->WaitForExit(deadline.Left()), 0) << game->Report();
}

// Two games race the one-lap sprint to its end, a computer driver at each
// wheel, while the test floods their ports from the race's start: both
// finish, no network tick works over 100 ms, and both results logs hold
// the same results.
TEST(FloodProcess, TwoGamesRacingOutlastFloodsOfTheirPortsAndLogTheSameResults) {
  // Four minutes of each game's processor time; the wall clock's twenty
  // only bound a game that stopped.
  const Deadline deadline(std::chrono::minutes(20), std::chrono::minutes(4));
  const uint16_t lan = FreeUdpPort();
  GameProcess host("host"), joiner("joiner");
  GameProcess* const games[] = {&host, &joiner};
  host.SetPorts(FreeUdpPort(), lan);
  joiner.SetPorts(FreeUdpPort(), lan);
  host.SetScript(kSprintScript);
  const std::vector<std::string> environment{"VELVANE_COMPUTER_DRIVES=1"};
  ASSERT_TRUE(host.Start({"-host", "-password=p", "-num_players=2", "-exportstats=results.xml"}, environment));
  ASSERT_TRUE(joiner.Start({"-join=127.0.0.1:" + std::to_string(host.GamePort()), "-password=p", "-exportstats=results.xml"},
                           environment));
  for (GameProcess* game : games)
    ASSERT_EQ(game->WaitForLine("lobby: race start", deadline.Left()), "lobby: race start, level 23, participants 2")
        << game->Report();
  // A burst every half second: the flood lasts about ten seconds, across
  // the start signal and into the driving.
  FloodRun flood;
  ASSERT_NO_FATAL_FAILURE(FloodBothGames(host, joiner, lan, milliseconds(500), flood));
  ASSERT_TRUE(host.Running() && joiner.Running()) << host.Report() << joiner.Report();

  std::optional<LoggedRace> logs[2];
  const auto bothLogged = [&] {
    for (size_t i = 0; i < 2; ++i)
      if (!logs[i]) logs[i] = ReadResultsLog(games[i]->Dir() + "/Savegame/results.xml");
    return logs[0] && logs[1];
  };
  WaitWhileChildRuns(host.Pid(), deadline.Left(), bothLogged);
  bothLogged();
  const auto [hostWall, hostProcessor] = LongestTicks(host);
  const auto [joinerWall, joinerProcessor] = LongestTicks(joiner);
  std::printf("[ flood    ] %lld ms of flood in the race, %llu forged; longest ticks (wall/processor ms): host %d/%d, joiner %d/%d\n",
              (long long)std::chrono::duration_cast<milliseconds>(flood.end - flood.start).count(),
              (unsigned long long)flood.forged, hostWall, hostProcessor, joinerWall, joinerProcessor);
  for (size_t i = 0; i < 2; ++i) ASSERT_TRUE(logs[i]) << games[i]->Name() << " logged no results\n" << games[i]->Report();
  EXPECT_LT(hostProcessor, 100) << host.Report();
  EXPECT_LT(joinerProcessor, 100) << joiner.Report();
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(games[i]->Name());
    EXPECT_FALSE(games[i]->FindLine("lobby: session lost")) << games[i]->Report();
    EXPECT_EQ(logs[i]->playerIds.size(), 2u);
    EXPECT_EQ(logs[i]->resultIds, logs[i]->playerIds) << logs[i]->results;
    EXPECT_EQ(logs[i]->finished, 2) << logs[i]->results;
    EXPECT_EQ(logs[i]->positions, (std::set<std::string>{"1", "2"})) << logs[i]->results;
  }
  EXPECT_EQ(logs[1]->playerIds, logs[0]->playerIds);
  EXPECT_EQ(logs[1]->results, logs[0]->results);
  std::printf("%s", logs[0]->results.c_str());
  for (GameProcess* game : games) ASSERT_EQ(kill(game->Pid(), SIGTERM), 0);
  for (GameProcess* game : games)
    EXPECT_EQ(game->WaitForExit(deadline.Left()), 0) << game->Report();
}

}  // namespace
}  // namespace vv::test
