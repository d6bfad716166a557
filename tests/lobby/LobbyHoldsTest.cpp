// A started velvane-lobby against one hostile machine on loopback: idle
// connections from one address leave room for a new player, a flood of
// made-up heartbeats or NAT requests writes nothing to the database, and
// the files it keeps are its owner's alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "LobbyDatagram.h"
#include "LobbyKits.h"
#include "LobbyProcess.h"
#include "LobbyServer.h"
#include "LobbyTestDatabase.h"
#include "NatParty.h"
#include "LobbyStore.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/NatNegotiationWire.h"
#include "platform/matchmaking/PresenceClient.h"
#include "platform/matchmaking/QueryReportWire.h"

namespace vv::lobby {
namespace {

namespace p = platform;
using Clock = std::chrono::steady_clock;

// Presence calls whose stream sockets come from `source` (host order) on
// the loopback network.
p::PresenceSocketCalls CallsFrom(uint32_t source) {
  const p::KitSocketCalls kit = p::KitSocketCalls::Direct();
  p::PresenceSocketCalls calls;
  calls.socket = kit.socket;
  calls.connect = [source, direct = kit.connect](int s, const void* address, int length) {
    p::BindIpv4(p::SocketHandle(s), {p::HostToNet32(source), 0});
    return direct(s, address, length);
  };
  calls.send = kit.send;
  calls.recv = kit.recv;
  calls.closeSocket = kit.closeSocket;
  calls.lastError = kit.lastError;
  return calls;
}

// Opens `count` connections to the port and leaves them idle.
std::vector<p::SocketHandle> Hold(uint16_t port, int count) {
  std::vector<p::SocketHandle> held;
  uint8_t address[p::kSockAddrSize];
  p::EndpointToSockAddr(test::Loopback(port), address);
  for (int i = 0; i < count; ++i) {
    const p::SocketHandle s = p::TcpSocket();
    if (s == p::kNoSocket) break;
    p::Connect(s, address, p::kSockAddrSize);  // non-blocking: on its way
    held.push_back(s);
  }
  return held;
}

TEST(LobbyHolds, IdleConnectionsFromOneAddressLeaveANewPlayerLoggingInBeforeTheyTimeOut) {
  test::TempFolder folder;
  test::LobbyProcess lobby({"--data", folder.path, "--hash-cost", "min"}, folder.path);
  ASSERT_TRUE(lobby.Ok());
  // More than the server's slots (512 of each, once), all from 127.0.0.1.
  std::vector<p::SocketHandle> held = Hold(lobby.Port("tcp-presence"), 600);
  const std::vector<p::SocketHandle> browsing = Hold(lobby.Port("tcp-browsing"), 600);
  held.insert(held.end(), browsing.begin(), browsing.end());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  int64_t now = 0;
  p::PresenceClient player(CallsFrom(0x7f000002u), folder.path + "/pins", [&now] { return now; });
  player.SetServer("127.0.0.1", p::HostToNet32(0x7f000001u), lobby.Port("tcp-presence"));
  int made = -1, in = -1;
  const auto start = Clock::now();
  player.NewUser("Ann", "ann@example.com", "pw-ann-1", false, [&](int result, int32_t, const std::string&) {
    made = result;
    player.Connect("Ann", "ann@example.com", kSecretPassword, "pw-ann-1", false,
                   [&](int result2, int32_t, const std::string&) { in = result2; });
  });
  // Well inside the idle time-out: a slot that only its time-out freed
  // would come too late (a loaded machine stretches the rest).
  const auto cap = std::chrono::milliseconds(LobbyServer::kIdleMs / 2);
  while (in < 0 && made <= 0 && Clock::now() - start < cap) {
    now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    player.Process();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto took = Clock::now() - start;
  EXPECT_EQ(made, 0);
  EXPECT_EQ(in, 0);
  EXPECT_LT(took, cap);
  for (p::SocketHandle s : held) p::CloseSocket(s);
}

// A lobby on SQLite in the test's folder or on a PostgreSQL database of
// its own, and a second look at its store.
class LobbyStoreHolds : public testing::TestWithParam<bool> {
 protected:
  bool Start() {
    std::vector<std::string> args = {"--data", folder_.path};
    if (GetParam()) {
      pg_ = std::make_unique<test::PostgresDatabase>();
      if (!pg_->Ok()) return false;
      args = {"--db", pg_->Conninfo()};
    }
    lobby_ = std::make_unique<test::LobbyProcess>(args, folder_.path);
    return lobby_->Ok();
  }
  std::unique_ptr<LobbyStore> OpenStore(std::string* error) {
    return GetParam() ? OpenPostgresStore(pg_->Conninfo(), error) : OpenSqliteStore(folder_.path, error);
  }
  test::TempFolder folder_;
  std::unique_ptr<test::PostgresDatabase> pg_;
  std::unique_ptr<test::LobbyProcess> lobby_;
};

TEST_P(LobbyStoreHolds, AFloodOfUnprovedHeartbeatsMakesNoDatabaseWrite) {
  if (GetParam() && !test::TestPostgres()) GTEST_FAIL() << test::kNoPostgres;
  ASSERT_TRUE(Start());
  test::LobbyProcess& lobby = *lobby_;
  const uint16_t port = lobby.Port("udp-availability");

  // Fresh instance numbers from one socket, never answered.
  p::SocketHandle flood = p::UdpSocket(false, false);
  p::Ipv4Endpoint at;
  ASSERT_TRUE(p::BindIpv4(flood, test::Loopback(0)) && p::LocalEndpoint(flood, &at));
  Heartbeat h;
  h.game = kGameName;
  h.values.keys = {{1, "made up"}, {8, "1"}, {10, "8"}};
  constexpr uint32_t kFlood = 20000;
  unsigned char drain[2048];
  int challenged = 0;
  for (h.instance = 1; h.instance <= kFlood; ++h.instance) {
    const auto bytes = WriteHeartbeat(h);
    p::SendToEndpoint(flood, bytes.data(), int(bytes.size()), test::Loopback(port));
    // Paced a little, so the server's socket takes most of them.
    if (h.instance % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    p::Ipv4Endpoint from;
    while (p::RecvFromEndpoint(flood, drain, sizeof drain, &from) > 0) ++challenged;
  }
  // The server works through what its socket still holds (until half a
  // second passes without a challenge), then a real host is listed.
  for (auto quiet = Clock::now(); Clock::now() - quiet < std::chrono::milliseconds(500);) {
    p::PollEntry e{flood, true};
    if (p::PollSockets(&e, 1, 50) != 1) continue;
    p::Ipv4Endpoint from;
    while (p::RecvFromEndpoint(flood, drain, sizeof drain, &from) > 0) ++challenged;
    quiet = Clock::now();
  }
  test::Host host(port);
  ASSERT_TRUE(host.List()) << host.addError << " " << challenged;
  EXPECT_GT(challenged, 1000);

  std::string error;
  std::unique_ptr<LobbyStore> store = OpenStore(&error);
  ASSERT_TRUE(store) << error;
  const uint32_t address = p::NetToHost32(at.address);
  const uint16_t floodPort = p::NetToHost16(at.port);
  int rows = 0;
  for (uint32_t instance = 1; instance <= kFlood; instance += 97) {
    LobbyStore::Listing l;
    bool found = false;
    ASSERT_TRUE(store->LoadListing({address, floodPort, instance}, &l, &found));
    rows += found;
  }
  EXPECT_EQ(rows, 0);
  std::vector<LobbyStore::Listing> listed;
  ASSERT_TRUE(store->ListedGames(kGameName, &listed));
  EXPECT_EQ(listed.size(), 1u);
  p::CloseSocket(flood);
}

TEST_P(LobbyStoreHolds, AFloodOfUnprovedNatInitsMakesNoDatabaseWrite) {
  if (GetParam() && !test::TestPostgres()) GTEST_FAIL() << test::kNoPostgres;
  ASSERT_TRUE(Start());
  test::LobbyProcess& lobby = *lobby_;

  // Made-up cookies from another address than the players', never handed
  // out by the lobby, to both NAT sockets.
  p::SocketHandle flood = p::UdpSocket(false, false);
  ASSERT_TRUE(p::BindIpv4(flood, test::Local(0, 0x7f000002u)));
  constexpr uint32_t kFlood = 20000;
  for (uint32_t cookie = 1; cookie <= kFlood; ++cookie) {
    const auto bytes = WriteNatDatagram({kNatInit, cookie, uint8_t(cookie & 1), test::Local(1)});
    for (const char* port : {"udp-nat1", "udp-nat2"})
      p::SendToEndpoint(flood, bytes.data(), int(bytes.size()), test::Local(lobby.Port(port)));
    if (cookie % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Two players still negotiate through the lobby meanwhile.
  test::Party a, b;
  for (test::Party* party : {&a, &b})
    party->nat.SetServers(test::Local(lobby.Port("udp-nat1")), test::Local(lobby.Port("udp-nat2")));
  const uint32_t cookie = kFlood + 1;
  ASSERT_EQ(a.Start(cookie, 0), 0);
  ASSERT_EQ(b.Start(cookie, 1), 0);
  ASSERT_TRUE(test::Negotiate(a, b));
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(b.result, 0);

  std::string error;
  std::unique_ptr<LobbyStore> store = OpenStore(&error);
  ASSERT_TRUE(store) << error;
  // Neither the flood nor the pair (they met in memory) wrote a row.
  int rows = 0;
  LobbyStore::NatParty row;
  for (uint32_t c = 1; c <= kFlood; c += 97) rows += store->FindNatParty(c, uint8_t(c & 1), &row) == 1;
  for (uint8_t index : {0, 1}) rows += store->FindNatParty(cookie, index, &row) == 1;
  EXPECT_EQ(rows, 0);
  p::CloseSocket(flood);
}

INSTANTIATE_TEST_SUITE_P(Stores, LobbyStoreHolds, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Postgres" : "Sqlite"; });

TEST(LobbyHolds, TheLobbysFilesAreItsOwnersAlone) {
  test::TempFolder folder;
  ::umask(022);  // as a shell leaves it
  {
    test::LobbyProcess lobby({"--data", folder.path, "--hash-cost", "min"}, folder.path);
    ASSERT_TRUE(lobby.Ok());
    // A player makes an account: the database is written.
    int64_t now = 0;
    p::PresenceClient player(CallsFrom(0x7f000001u), folder.path + "/pins", [&now] { return now; });
    player.SetServer("127.0.0.1", p::HostToNet32(0x7f000001u), lobby.Port("tcp-presence"));
    int made = -1;
    player.NewUser("Ann", "ann@example.com", "pw-ann-1", false,
                   [&](int result, int32_t, const std::string&) { made = result; });
    const auto start = Clock::now();
    while (made < 0 && Clock::now() - start < std::chrono::seconds(10)) {
      player.Process();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(made, 0);
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
      const std::string name = entry.path().filename().string();
      if (name == "pins") continue;  // the player's, not the server's
      struct stat st {};
      ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
      ++checked;
    }
    // lobby.db, its two journal files, presence.key and the ports file.
    EXPECT_GE(checked, 5);
  }
}

}  // namespace
}  // namespace vv::lobby
