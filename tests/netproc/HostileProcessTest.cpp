// A hostile machine on the loopback against two games in a LAN lobby. It
// captures the join request a third game sends (the same for every copy
// of the game), then floods the host with it under fresh machine ids, from
// one socket a hundred times a second and from eight more ten times a
// second each, while it sends the joiner (the watcher) datagrams in the
// host's name from an address of its own: race events (a crash-bonus text
// whose data word is an address nobody owns, the finish and the outs of
// the watcher's own players), hellos with the smallest nonce, acks and a
// reliable block holding an own id. Neither game falls over or changes:
// the host keeps its session and its member and never counts a stranger,
// the host's chat still reaches the joiner, and both end cleanly under the
// sanitizers.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FloodDatagrams.h"
#include "GameProcess.h"
#include "NetTestUtil.h"
#include "ProcessDatagrams.h"
#include "core/LittleEndian.h"
#include "net/transport/DatagramHeader.h"
#include "net/transport/NetRecordCatalogue.h"

namespace vv::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Both games trace "lobby: both in" once the session is live with two
// players, and "lobby: players N" whenever the count changes after; the
// host says "hostile chat N" about every half second.
constexpr const char* kWatchScript = R"(
if not HostileProc then
  HostileProc = { calls = 0, said = 0 }
  HostileProc.timer = Event:AddTimer(function()
    if not Session or Session:GetProgress() ~= "SUCCESS" then return end
    local players = Session:GetNumPlayers()
    if not HostileProc.both then
      if players < 2 then return end
      HostileProc.both = true
      HostileProc.players = players
      TraceStep("lobby: both in")
    end
    if players ~= HostileProc.players then
      HostileProc.players = players
      TraceStep("lobby: players " .. players)
    end
    if not Session:IsHost() or Session:GetNumLocalPlayers() == 0 then return end
    HostileProc.calls = HostileProc.calls + 1
    if HostileProc.calls % 12 ~= 0 then return end
    HostileProc.said = HostileProc.said + 1
    Session:GetTextChat():AddLocalLine(ConvertToWString("hostile chat " .. HostileProc.said), Session:GetLocalPlayer(1).UId)
    TraceStep("hostile chat sent " .. HostileProc.said)
  end, 40, nil, false, true)
end
)";

// The join request (record 7, 87 bytes) a game started with -join sends
// to a socket of the test's; empty when none came.
std::vector<uint8_t> CaptureJoinRequest(const Deadline& deadline) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&at), &length) != 0)
    return {};
  GameProcess capture("capture");
  capture.SetPorts(FreeUdpPort(), FreeUdpPort());
  std::vector<uint8_t> request;
  if (capture.Start({"-join=127.0.0.1:" + std::to_string(ntohs(at.sin_port))})) {
    while (request.empty() && Clock::now() < deadline.end && capture.Running()) {
      pollfd waiting{s, POLLIN, 0};
      if (poll(&waiting, 1, 100) <= 0) {
        capture.Lines();
        continue;
      }
      uint8_t d[2048];
      const ssize_t n = recv(s, d, sizeof d, 0);
      const size_t at7 = net::kDatagramHeaderSize;
      if (n >= ssize_t(at7 + 87) && d[at7] == net::kRecordJoinRequest && d[at7 + 1] == 85)
        request.assign(d + at7, d + at7 + 87);
    }
    capture.Kill();
  }
  close(s);
  return request;
}

// A datagram from `sender` to `receiver` holding `records`, at `sendTime`.
std::vector<uint8_t> Datagram(uint32_t sender, uint32_t receiver, uint32_t sendTime,
                              const std::vector<uint8_t>& records, uint8_t flags = 0) {
  net::DatagramHeader header;
  header.h = uint16_t(net::kHeaderBytesInH + records.size());
  header.sender = sender;
  header.receiver = receiver;
  std::copy(net::kProtocolMagic, net::kProtocolMagic + 4, header.magic);
  header.sendTime = sendTime;
  header.flags = flags;
  std::vector<uint8_t> d(net::kDatagramHeaderSize);
  net::WriteDatagramHeader(header, d.data());
  d.insert(d.end(), records.begin(), records.end());
  return d;
}

// A race event record (113) carrying a logged event: id, category 0x20,
// argument, time, data word.
std::vector<uint8_t> RaceEvent(int32_t id, int32_t argument, uint32_t data) {
  std::vector<uint8_t> r = {113, 36};
  for (uint32_t word : {uint32_t(id), 0x20u, uint32_t(argument), 100u, data, 0u, 0u, 0u, 0u}) AppendLE32(r, word);
  return r;
}

// What the watcher is sent in its host's name, from the test's address.
std::vector<std::vector<uint8_t>> InTheHostsName(uint32_t host, uint32_t watcher, int n) {
  std::vector<uint8_t> records;
  for (const auto& r : {RaceEvent(6018, 1, 0xDEADBEEFu), RaceEvent(6018, 1, 0x00000008u), RaceEvent(6027, 1, 5000),
                        RaceEvent(6029, 2, 0), RaceEvent(6030, 1, 0)})
    records.insert(records.end(), r.begin(), r.end());
  std::vector<uint8_t> ownId = {net::kRecordReliableBlock, 1, uint8_t(n), net::kRecordOwnId, 8};
  for (int i = 0; i < 8; ++i) ownId.push_back(uint8_t(i == 0 ? 9 : 0));
  ownId.push_back(0);
  const std::vector<uint8_t> hello = {net::kRecordHello, 8, 0, 0, 0, 0, 1, 0, 0, 0};
  const std::vector<uint8_t> acks = {net::kRecordAck, 1, uint8_t(n), net::kRecordAck, 1, uint8_t(n + 1)};
  const uint32_t times[] = {0u, uint32_t(n) * 997u, 0x7FFFFFFFu, 0xFFFFFFF0u};
  std::vector<std::vector<uint8_t>> out;
  for (uint32_t t : times) {
    out.push_back(Datagram(host, watcher, t, records));
    out.push_back(Datagram(host, watcher, t, ownId));
    out.push_back(Datagram(host, watcher, t, acks));
    out.push_back(Datagram(host, watcher, t, hello, net::kFlagHandshake));
  }
  return out;
}

TEST(HostileProcess, AWatcherAndAHostOutlastForgedRaceEventsDatagramsInTheHostsNameAndAFloodOfJoins) {
  const Deadline deadline(std::chrono::minutes(4), std::chrono::minutes(4));
  const uint16_t lan = FreeUdpPort();
  GameProcess host("host"), joiner("joiner");
  host.SetPorts(FreeUdpPort(), lan);
  joiner.SetPorts(FreeUdpPort(), lan);
  host.SetScript(kWatchScript);
  joiner.SetScript(kWatchScript);
  ASSERT_TRUE(host.Start({"-host", "-password=p", "-num_players=3"}));
  ASSERT_TRUE(joiner.Start({"-join=127.0.0.1:" + std::to_string(host.GamePort()), "-password=p"}));
  for (GameProcess* game : {&host, &joiner})
    ASSERT_TRUE(game->WaitForLine("lobby: both in", deadline.Left())) << game->Report();
  ASSERT_TRUE(host.WaitForLine("hostile chat sent 1", deadline.Left())) << host.Report();
  const std::vector<uint8_t> request = CaptureJoinRequest(deadline);
  ASSERT_EQ(request.size(), 87u) << "no join request captured";
  const std::optional<uint32_t> hostId = MachineId(host), joinerId = MachineId(joiner);
  ASSERT_TRUE(hostId && joinerId) << host.Report() << joiner.Report();

  // Six seconds of attack; both traces are read every 10 ms meanwhile.
  std::atomic<bool> done{false};
  std::atomic<uint64_t> sent{0};
  const auto attackStart = Clock::now();
  std::thread attacker([&] {
    std::vector<int> sockets;
    for (int i = 0; i < 9; ++i) sockets.push_back(socket(AF_INET, SOCK_DGRAM, 0));
    uint32_t machine = 0x5EED0000u;
    for (int n = 0; Clock::now() - attackStart < std::chrono::seconds(6); ++n) {
      for (size_t i = 0; i < sockets.size(); ++i) {
        if (i > 0 && n % 10 != int(i)) continue;
        if (SendPlain(sockets[i], host.GamePort(), JoinUnder(*hostId, ++machine, request.data()))) ++sent;
      }
      if (n % 5 == 0)
        for (const auto& d : InTheHostsName(*hostId, *joinerId, n))
          if (SendPlain(sockets[0], joiner.GamePort(), d)) ++sent;
      std::this_thread::sleep_for(milliseconds(10));
    }
    for (int s : sockets) close(s);
    done = true;
  });
  while (!done) {
    host.Lines();
    joiner.Lines();
    std::this_thread::sleep_for(milliseconds(10));
  }
  attacker.join();
  EXPECT_GT(sent.load(), 1000u);

  // A chat line said after the attack still reaches the joiner.
  int said = 0;
  while (host.FindLine("hostile chat sent " + std::to_string(said + 1))) ++said;
  const std::string next = std::to_string(said + 1);
  ASSERT_TRUE(host.WaitForLine("hostile chat sent " + next, deadline.Left())) << host.Report();
  EXPECT_TRUE(joiner.WaitForLine("lobby: chat PLAYER: hostile chat " + next, deadline.Left())) << joiner.Report();
  // Every line said while the attack ran arrived too.
  for (int n = 1; n <= said; ++n) {
    const auto saidAt = host.LineSeenAt("hostile chat sent " + std::to_string(n));
    if (!saidAt || *saidAt < attackStart) continue;
    EXPECT_TRUE(joiner.FindLine("lobby: chat PLAYER: hostile chat " + std::to_string(n))) << n;
  }

  for (GameProcess* game : {&host, &joiner}) {
    SCOPED_TRACE(game->Name());
    ASSERT_TRUE(game->Running()) << game->Report();
    EXPECT_FALSE(game->FindLine("lobby: session lost")) << game->Report();
    EXPECT_FALSE(game->FindLine("lobby: players")) << game->Report();
    EXPECT_EQ(game->Output().find("leaving the network session"), std::string::npos) << game->Report();
  }
  for (GameProcess* game : {&host, &joiner}) ASSERT_EQ(kill(game->Pid(), SIGTERM), 0);
  for (GameProcess* game : {&host, &joiner}) EXPECT_EQ(game->WaitForExit(deadline.Left()), 0) << game->Report();
}

}  // namespace
}  // namespace vv::test
