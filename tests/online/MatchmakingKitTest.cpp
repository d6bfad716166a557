/*
 * Checks the matchmaking kit's availability check over loopback UDP, and the limits on its key
 * names, service addresses and master numbers. FakeLobby receives the kit's requests, and
 * KitWithClock points a kit at it with a clock the test moves by hand. A test sets the time, polls
 * the kit and reads at the lobby what was sent; a poll gives 0 while the check is undecided and
 * the result afterwards.
 */
#include "platform/matchmaking/MatchmakingKit.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/Sockets.h"

namespace vv::platform {
namespace {

using Bytes = std::vector<unsigned char>;
// Address and port are both stored in network order. Port 0 lets the system choose when binding.
Ipv4Endpoint Local(uint16_t port) { return {HostToNet32(0x7f000001u), HostToNet16(port)}; }

// A UDP socket on 127.0.0.1 standing for the lobby: it reads what comes
// and answers only when told.
struct FakeLobby {
  FakeLobby() {
    s = UdpSocket(false, false);
    BindIpv4(s, Local(0));
    // Has to follow the bind, since only then does the socket have a real port for `at`.
    LocalEndpoint(s, &at);
  }
  ~FakeLobby() { CloseSocket(s); }
  // The datagrams waiting, each with where it came from.
  std::vector<std::pair<Bytes, Ipv4Endpoint>> Read() {
    std::vector<std::pair<Bytes, Ipv4Endpoint>> got;
    PollEntry e{s, true};
    // Goes on until a poll finds nothing ready, so one call returns all datagrams that were
    // waiting.
    while (PollSockets(&e, 1, 10) == 1) {
      Bytes b(2048);
      Ipv4Endpoint from;
      const int n = RecvFromEndpoint(s, b.data(), int(b.size()), &from);
      if (n < 0) break;
      b.resize(size_t(n));
      got.push_back({b, from});
      e.readable = false;
    }
    return got;
  }
  SocketHandle s;
  Ipv4Endpoint at;
};

struct KitWithClock {
  explicit KitWithClock(const FakeLobby& lobby)
      : kit(KitSocketCalls::Direct(), HostLookup::SystemResolver, [this] { return now; }) {
    // `at` holds the port in network order, while SetLobby takes it in host order.
    kit.SetLobby("127.0.0.1", NetToHost16(lobby.at.port));
    kit.SetServiceAddress(MatchmakingKit::kAvailabilityHost, "127.0.0.1");
  }
  // Declared before `kit` so that it is set before the kit is built with a clock that reads it.
  // That clock holds `this`, so the object must stay where it is.
  int64_t now = 1000;
  MatchmakingKit kit;
};

TEST(MatchmakingKit, ASilentServerGetsThreeRequestsOneSecondApartThenTemporarilyUnavailable) {
  FakeLobby lobby;
  KitWithClock k(lobby);
  k.kit.StartAvailabilityCheck("velvane2pc");
  std::vector<int64_t> sentAt;
  for (int64_t t = 0; t <= 6000; t += 100) {
    k.now = 1000 + t;
    const int result = k.kit.PollAvailabilityCheck();
    // Reading after each poll dates a request by the step that sent it.
    for (auto& [bytes, from] : lobby.Read()) {
      lobby::AvailabilityRequest r;
      ASSERT_TRUE(lobby::ReadAvailabilityRequest(bytes.data(), bytes.size(), &r));
      EXPECT_EQ(r.game, "velvane2pc");
      sentAt.push_back(t);
    }
    // The result must hold too: polls from 5000 to 6000 all give the same value.
    EXPECT_EQ(result, t < 5000 ? 0 : int(lobby::kTemporarilyUnavailable)) << t;
  }
  // The first goes at the start; each later one at the poll that passes
  // its second.
  EXPECT_EQ(sentAt, (std::vector<int64_t>{0, 1000, 2000}));
}

TEST(MatchmakingKit, OnlyTheAskedServerWithTheRequestsNonceAnswers) {
  FakeLobby lobby, stranger;
  KitWithClock k(lobby);
  k.kit.StartAvailabilityCheck("velvane2pc");
  // No poll has happened yet, so the request found here was sent by the start itself.
  auto sent = lobby.Read();
  ASSERT_EQ(sent.size(), 1u);
  lobby::AvailabilityRequest request;
  ASSERT_TRUE(lobby::ReadAvailabilityRequest(sent[0].first.data(), sent[0].first.size(), &request));
  auto answer = [&](SocketHandle from, uint32_t nonce, uint8_t value) {
    const Bytes b = lobby::WriteAvailabilityAnswer({nonce, value});
    SendToEndpoint(from, b.data(), int(b.size()), sent[0].second);
    // Gives the datagram time to reach the kit before the single poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return k.kit.PollAvailabilityCheck();
  };
  // Right nonce from the wrong socket, then the right socket with a wrong nonce: both leave the
  // check undecided.
  EXPECT_EQ(answer(stranger.s, request.nonce, 1), 0);
  EXPECT_EQ(answer(lobby.s, request.nonce + 1, 1), 0);
  const Bytes garbage = {0xFE, 0xFD, 0x0A, 1};
  // The garbage arrives ahead of the real answer, so one poll has to get past it to return 2.
  SendToEndpoint(lobby.s, garbage.data(), int(garbage.size()), sent[0].second);
  EXPECT_EQ(answer(lobby.s, request.nonce, 2), 2);
  // The answer stays; a cancel keeps it.
  k.kit.CancelAvailabilityCheck();
  EXPECT_EQ(k.kit.PollAvailabilityCheck(), 2);
}

TEST(MatchmakingKit, KeyNamesAndServiceAddressesAreBounded) {
  MatchmakingKit kit(KitSocketCalls::Direct());
  EXPECT_TRUE(kit.RegisterKeyName(101, "hostkey"));
  EXPECT_STREQ(kit.KeyName(101), "hostkey");
  EXPECT_FALSE(kit.RegisterKeyName(0, "zero"));
  EXPECT_FALSE(kit.RegisterKeyName(255, "past"));
  EXPECT_FALSE(kit.RegisterKeyName(102, std::string(64, 'k').c_str()));
  // A refused name leaves the key without one, and a key out of range also reads as an empty
  // string.
  EXPECT_STREQ(kit.KeyName(102), "");
  EXPECT_STREQ(kit.KeyName(-5), "");
  EXPECT_TRUE(kit.SetServiceAddress(MatchmakingKit::kNatServer1, "10.1.2.3"));
  EXPECT_FALSE(kit.SetServiceAddress(MatchmakingKit::kNatServer1, "10.1.2.3:5"));
  EXPECT_FALSE(kit.SetServiceAddress(MatchmakingKit::kNatServer2, "lobby.example"));
  // The refused value with a port did not overwrite the earlier address.
  EXPECT_STREQ(kit.ServiceAddress(MatchmakingKit::kNatServer1), "10.1.2.3");
  const int n = MatchmakingKit::MasterNumber("velvane2pc", 20);
  EXPECT_GE(n, 0);
  EXPECT_LT(n, 20);
  // The number lies from 0 to 19 and does not depend on the case of the name.
  EXPECT_EQ(n, MatchmakingKit::MasterNumber("VELVANE2PC", 20));
}

}  // namespace
}  // namespace vv::platform
