// A hostile machine on the loopback against two games in a LAN lobby. It
// captures the join request a third game sends (the same for every copy
// of the game), then floods the host with it under fresh machine ids, from
// one socket a hundred times a second and from eight more ten times a
// second each, while it sends the joiner (the watcher) datagrams in the
// host's name from an address of its own: race events (a crash-bonus text
// whose data word is an address nobody owns, the finish and the outs of
// the watcher's own players), hellos with the smallest nonce, acks and a
// reliable block holding an own id. The same datagrams, and others in the
// joiner's name to the host, also come from the other game's very address
// and port (a raw socket writes the source), without a seal or with a
// wrong one. Neither game falls over or changes: the host keeps its
// session and its member and never counts a stranger, the host's chat
// still reaches the joiner, and both end cleanly under the sanitizers.
// Before the attack, a join request of the old protocol ("VN14") is not
// answered where the same request of this one is.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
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

// The join request (record 7, 119 bytes) a game started with -join sends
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
      constexpr size_t kSize = net::NetConnection::kJoinRecordSize;
      if (n >= ssize_t(at7 + kSize) && d[at7] == net::kRecordJoinRequest && d[at7 + 1] == kSize - 2)
        request.assign(d + at7, d + at7 + kSize);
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

// A raw socket that writes its datagrams' IP header, so that they can come
// from another program's address and port; -1 where this process may not
// have one.
int RawSocket() { return socket(AF_INET, SOCK_RAW, IPPROTO_RAW); }

// Each datagram as it is, and with a made-up seal tag behind it.
std::vector<std::vector<uint8_t>> WithAndWithoutTags(const std::vector<std::vector<uint8_t>>& datagrams, int n) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& d : datagrams) {
    out.push_back(d);
    std::vector<uint8_t> tagged = d;
    StoreLE32(tagged.data() + net::header::kSealCounter, uint32_t(n) * 7919u + 1u);
    for (int i = 0; i < 16; ++i) tagged.push_back(uint8_t(n * 31 + i));
    out.push_back(std::move(tagged));
  }
  return out;
}

// What the host is sent in the joiner's name: keep-alives, acks, the
// joiner's own loss and a hello with the smallest nonce.
std::vector<std::vector<uint8_t>> InTheJoinersName(uint32_t joiner, uint32_t host, int n) {
  const std::vector<uint8_t> keepAlive = {net::kRecordReliableBlock, 1, uint8_t(n), net::kRecordKeepAlive, 0,
                                          net::kRecordConnectionLost, 4, 2, 0, 0, 0, 0};
  const std::vector<uint8_t> acks = {net::kRecordAck, 1, uint8_t(n), net::kRecordAck, 1, uint8_t(n + 1)};
  const std::vector<uint8_t> hello = {net::kRecordHello, 8, 0, 0, 0, 0, 1, 0, 0, 0};
  return {Datagram(joiner, host, uint32_t(n) * 997u, keepAlive), Datagram(joiner, host, uint32_t(n) * 997u, acks),
          Datagram(joiner, host, 0, hello, net::kFlagHandshake)};
}

// The machine id the first game datagram on `s` is addressed to; none
// before the deadline.
std::optional<uint32_t> FirstAnswerTo(int s, const Deadline& deadline) {
  while (Clock::now() < deadline.end) {
    pollfd waiting{s, POLLIN, 0};
    if (poll(&waiting, 1, 100) <= 0) continue;
    uint8_t d[2048];
    const ssize_t n = recv(s, d, sizeof d, 0);
    if (n >= ssize_t(net::kDatagramHeaderSize)) return LoadLE32(d + net::header::kReceiver);
  }
  return std::nullopt;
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
  // Each game's processor time bounds it; the wall clock only the outer
  // bound (at a load of 76 the whole test took past four minutes).
  const Deadline deadline(std::chrono::minutes(20), std::chrono::minutes(4));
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
  ASSERT_EQ(request.size(), net::NetConnection::kJoinRecordSize) << "no join request captured";
  const std::optional<uint32_t> hostId = MachineId(host), joinerId = MachineId(joiner);
  ASSERT_TRUE(hostId && joinerId) << host.Report() << joiner.Report();

  // The same request under the old protocol's magic and then under this
  // one's, each under a machine id of its own, from one socket: only the
  // second is answered (were the first taken, the second would wait its
  // turn behind it, and the answer would go to the first's id).
  {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    std::vector<uint8_t> old = JoinUnder(*hostId, 0x01D00001u, request.data());
    std::copy_n("VN14", 4, old.begin() + net::header::kMagic);
    ASSERT_TRUE(SendPlain(s, host.GamePort(), old));
    ASSERT_TRUE(SendPlain(s, host.GamePort(), JoinUnder(*hostId, 0x0E110002u, request.data())));
    const std::optional<uint32_t> answered = FirstAnswerTo(s, deadline);
    close(s);
    EXPECT_EQ(answered, std::optional<uint32_t>(0x0E110002u)) << host.Report();
  }
  const int raw = RawSocket();
  if (raw < 0) std::printf("no raw socket here: the datagrams from the games' own addresses are not sent\n");

  // 600 rounds of attack, one each 10 ms (six seconds where the test runs
  // on time); both traces are read every 10 ms meanwhile. The rounds are
  // counted, not the seconds: a starved test process that woke a few times
  // in six seconds sent a few dozen datagrams. A round that comes late is
  // sent at once, so the attack keeps its pace where it can.
  constexpr int kRounds = 600;
  std::atomic<bool> done{false};
  std::atomic<uint64_t> sent{0}, forgedSent{0};
  const auto attackStart = Clock::now();
  std::thread attacker([&] {
    std::vector<int> sockets;
    for (int i = 0; i < 9; ++i) sockets.push_back(socket(AF_INET, SOCK_DGRAM, 0));
    uint32_t machine = 0x5EED0000u;
    for (int n = 0; n < kRounds; ++n) {
      for (size_t i = 0; i < sockets.size(); ++i) {
        if (i > 0 && n % 10 != int(i)) continue;
        if (SendPlain(sockets[i], host.GamePort(), JoinUnder(*hostId, ++machine, request.data()))) ++sent;
      }
      if (n % 5 == 0)
        for (const auto& d : InTheHostsName(*hostId, *joinerId, n))
          if (SendPlain(sockets[0], joiner.GamePort(), d)) ++sent;
      if (raw >= 0 && n % 5 == 1) {
        for (const auto& d : WithAndWithoutTags(InTheHostsName(*hostId, *joinerId, n), n))
          if (SendForged(raw, host.GamePort(), joiner.GamePort(), d)) ++forgedSent;
        for (const auto& d : WithAndWithoutTags(InTheJoinersName(*joinerId, *hostId, n), n))
          if (SendForged(raw, joiner.GamePort(), host.GamePort(), d)) ++forgedSent;
      }
      std::this_thread::sleep_until(attackStart + milliseconds(10) * (n + 1));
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
  if (raw >= 0) close(raw);
  EXPECT_GT(sent.load(), 1000u);
  if (raw >= 0) {
    EXPECT_GT(forgedSent.load(), 1000u);
  }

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
