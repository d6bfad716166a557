#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "LobbyKits.h"
#include "LobbyProcess.h"
#include "NatParty.h"
#include "LobbyTestDatabase.h"
#include "LobbyTestStore.h"
#include "NatNegotiationService.h"
#include "platform/matchmaking/MatchmakingKit.h"
#include "platform/matchmaking/NatNegotiationWire.h"
#include "platform/matchmaking/NatNegotiator.h"

namespace vv::lobby {
namespace {

namespace p = platform;
using Bytes = std::vector<unsigned char>;

using test::Local;
using test::Negotiate;
using test::Party;

TEST(NatNegotiationWire, HandMadeBytesAndEveryMalformedDatagram) {
  const Bytes init = {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2, 0x01, 0x44, 0x33,
                      0x22, 0x11, 0x00, 0xC0, 0xA8, 0x01, 0x05, 0x5D, 0x2D};
  NatDatagram d;
  ASSERT_TRUE(ReadNatDatagram(init.data(), init.size(), &d));
  EXPECT_EQ(d.kind, kNatInit);
  EXPECT_EQ(d.cookie, 0x11223344u);
  EXPECT_EQ(d.index, 0);
  EXPECT_EQ(p::FormatIpv4(d.address.address), "192.168.1.5");
  EXPECT_EQ(p::NetToHost16(d.address.port), 23853);
  EXPECT_EQ(WriteNatDatagram(d), init);
  const Bytes ping = {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2, 0x03, 0x44, 0x33, 0x22, 0x11, 0x01};
  ASSERT_TRUE(ReadNatDatagram(ping.data(), ping.size(), &d));
  EXPECT_EQ(d.kind, kNatPing);
  EXPECT_EQ(d.index, 1);
  EXPECT_EQ(WriteNatDatagram(d), ping);

  auto with = [](Bytes b, size_t at, unsigned char value) {
    b[at] = value;
    return b;
  };
  const struct {
    const char* what;
    Bytes bytes;
  } bad[] = {
      {"empty", {}},
      {"magic only", Bytes(init.begin(), init.begin() + 6)},
      {"wrong magic", with(init, 3, 0x67)},
      {"unknown kind", with(init, 6, 0x05)},
      {"kind zero", with(init, 6, 0x00)},
      {"index 2", with(init, 11, 2)},
      {"INIT one byte short", Bytes(init.begin(), init.end() - 1)},
      {"INIT one byte long", [&] { Bytes b = init; b.push_back(0); return b; }()},
      {"PING with an address", with(init, 6, kNatPing)},
      {"CONNECT of a PING's length", with(ping, 6, kNatConnect)},
  };
  for (const auto& c : bad) EXPECT_FALSE(ReadNatDatagram(c.bytes.data(), c.bytes.size(), &d)) << c.what;
}

class NatNegotiationTest : public testing::Test {
 protected:
  void ExpectNegotiated(Party& a, Party& b) {
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(a.remote, b.address);
    EXPECT_EQ(b.remote, a.address);
  }
  test::TempFolder folder_;
};

TEST_F(NatNegotiationTest, TwoGameSocketsNegotiateThroughAStartedLobby) {
  test::LobbyProcess lobby({"--data", folder_.path}, folder_.path);
  ASSERT_TRUE(lobby.Ok());
  Party a, b;
  for (Party* party : {&a, &b}) party->nat.SetServers(Local(lobby.Port("udp-nat1")), Local(lobby.Port("udp-nat2")));
  const uint32_t cookie = p::NatNegotiator::NewCookie();
  ASSERT_EQ(a.Start(cookie, 0), 0);
  // The second party comes a little later: the first waits for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  a.Pump();
  ASSERT_EQ(b.Start(cookie, 1), 0);
  ASSERT_TRUE(Negotiate(a, b));
  ExpectNegotiated(a, b);
  EXPECT_EQ(a.nat.Running(), 0u);

  // Another cookie, cancelled on one side before its partner comes: no
  // callback, and the other side never hears a ping.
  const uint32_t other = cookie + 1;
  ASSERT_EQ(a.Start(other, 1), 0);
  a.Pump();
  a.nat.Cancel(other);
  EXPECT_EQ(a.nat.Running(), 0u);
  for (int i = 0; i < 20; ++i) {
    a.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(lobby.Stop(), 0);
}

TEST_F(NatNegotiationTest, SilentServersGiveOneAndASilentPartnerGivesTwo) {
  int64_t now = 1000;
  auto clock = [&now] { return now; };
  // Bound and never read: the servers say nothing.
  Party silent1, silent2;
  Party a(clock);
  a.nat.SetServers(silent1.address, silent2.address);
  ASSERT_EQ(a.Start(5, 0), 0);
  now += p::NatNegotiator::kPartnerWaitMs - 1;
  a.Pump();
  EXPECT_EQ(a.calls, 0);
  now += 1;
  a.Pump();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(a.result, p::NatNegotiator::kNoPartner);

  // A server names a partner that never pings back.
  Party server;
  Party b(clock);
  b.nat.SetServers(server.address, {});
  ASSERT_EQ(b.Start(6, 1), 0);
  NatDatagram connect{kNatConnect, 6, 1, silent1.address};
  unsigned char buffer[64];
  p::Ipv4Endpoint from;
  while (p::RecvFromEndpoint(silent1.socket, buffer, sizeof buffer, &from) >= 0) {
  }
  // From another address than the server's: ignored.
  const Bytes bytes = WriteNatDatagram(connect);
  b.nat.Parse(bytes.data(), bytes.size(), silent2.address);
  p::PollEntry e{silent1.socket, true};
  EXPECT_EQ(p::PollSockets(&e, 1, 50), 0) << "pinged on a stranger's word";
  b.nat.Parse(bytes.data(), bytes.size(), server.address);
  int pings = 0;
  for (int step = 0; step < 20 && b.calls == 0; ++step) {
    now += p::NatNegotiator::kPingMs;
    b.Pump();
    while (p::RecvFromEndpoint(silent1.socket, buffer, sizeof buffer, &from) >= 0) ++pings;
  }
  EXPECT_EQ(pings, p::NatNegotiator::kPings);
  EXPECT_EQ(b.calls, 1);
  EXPECT_EQ(b.result, p::NatNegotiator::kNoPing);
}

TEST_F(NatNegotiationTest, BadStartsAreRefused) {
  Party server, a;
  EXPECT_EQ(a.Start(1, 0), -1) << "no server";
  a.nat.SetServers(server.address, {});
  EXPECT_EQ(a.Start(1, 2), -1) << "index 2";
  EXPECT_EQ(a.Start(1, 0), 0);
  EXPECT_EQ(a.Start(1, 0), -1) << "the same party twice";
  EXPECT_EQ(a.Start(1, 1), 0);
}

TEST_F(NatNegotiationTest, TheKitSendsInitToBothNatServersThroughItsHook) {
  platform::MatchmakingKit kit(platform::KitSocketCalls::Direct());
  kit.SetLobby("127.0.0.1", 40000);
  ASSERT_TRUE(kit.SetServiceAddress(platform::MatchmakingKit::kNatServer1, "127.0.0.1"));
  ASSERT_TRUE(kit.SetServiceAddress(platform::MatchmakingKit::kNatServer2, "127.0.0.2"));
  std::vector<std::pair<p::Ipv4Endpoint, Bytes>> sent;
  kit.SetNatSendHook([&](int, const void* bytes, int length, int, const void* address, int addressLength) {
    p::Ipv4Endpoint to;
    EXPECT_TRUE(p::SockAddrToEndpoint(address, addressLength, &to));
    const auto* b = static_cast<const unsigned char*>(bytes);
    sent.push_back({to, Bytes(b, b + length)});
    return length;
  });
  Party game;
  ASSERT_EQ(kit.StartNatNegotiation(game.socket, 0xABCDEF01u, 1, nullptr), 0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(p::FormatIpv4(sent[0].first.address), "127.0.0.1");
  EXPECT_EQ(p::NetToHost16(sent[0].first.port), 40001);
  EXPECT_EQ(p::FormatIpv4(sent[1].first.address), "127.0.0.2");
  EXPECT_EQ(p::NetToHost16(sent[1].first.port), 40002);
  NatDatagram init;
  ASSERT_TRUE(ReadNatDatagram(sent[0].second.data(), sent[0].second.size(), &init));
  EXPECT_EQ(init.kind, kNatInit);
  EXPECT_EQ(init.cookie, 0xABCDEF01u);
  EXPECT_EQ(init.index, 1);
  EXPECT_EQ(init.address, game.address);
  kit.ShutdownNatNegotiation();
  EXPECT_EQ(kit.Nat().Running(), 0u);
}

TEST_F(NatNegotiationTest, TwoServerProcessesOnOnePostgresDatabasePairACookie) {
  if (!test::TestPostgres()) GTEST_SKIP() << test::kNoPostgres;
  test::PostgresDatabase db;
  ASSERT_TRUE(db.Ok());
  test::LobbyProcess first({"--db", db.Conninfo()}, folder_.path);
  test::LobbyProcess second({"--db", db.Conninfo()}, folder_.path);
  ASSERT_TRUE(first.Ok() && second.Ok());
  // The lobby pairs across processes only a cookie it handed out: a
  // browser on the second process asks for one for a host listed on the
  // first, as the game does before it negotiates.
  test::Host host(first.Port("udp-availability"));
  ASSERT_TRUE(host.List());
  test::Browser browser(second.Port("tcp-browsing"));
  ASSERT_EQ(browser.List(""), 1);
  const uint32_t cookie = p::NatNegotiator::NewCookie();
  ASSERT_EQ(browser.browser->SendNatCookie("127.0.0.1", p::NetToHost16(host.at.port), cookie), 0);
  test::AwaitCookie(host, browser);
  ASSERT_EQ(host.cookies, (std::vector<uint32_t>{cookie}));
  // Each party reaches a different process; the first waits there until
  // the second's process announces its partner. The first party's clock
  // stands still, so it never repeats its INIT: only the announcement can
  // bring its CONNECT.
  Party a([] { return int64_t(0); }), b;
  a.nat.SetServers(Local(first.Port("udp-nat1")), Local(first.Port("udp-nat2")));
  b.nat.SetServers(Local(second.Port("udp-nat1")), Local(second.Port("udp-nat2")));
  ASSERT_EQ(a.Start(cookie, 0), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  a.Pump();
  ASSERT_EQ(b.Start(cookie, 1), 0);
  ASSERT_TRUE(Negotiate(a, b));
  ExpectNegotiated(a, b);
  EXPECT_EQ(first.Stop(), 0);
  EXPECT_EQ(second.Stop(), 0);
}

// The service alone over a SQLite store: what it sends for each INIT.
TEST_F(NatNegotiationTest, ServiceAnswersEachPartyFromTheSocketItWroteTo) {
  std::string error;
  auto store = OpenSqliteStore(folder_.path, &error);
  ASSERT_TRUE(store && store->Migrate(LobbyMigrations())) << error;
  struct Sent {
    int server;
    p::Ipv4Endpoint to;
    NatDatagram d;
  };
  std::vector<Sent> sent;
  int64_t now = 0;
  NatNegotiationService service(
      *store,
      [&](int server, const p::Ipv4Endpoint& to, const Bytes& bytes) {
        NatDatagram d;
        EXPECT_TRUE(ReadNatDatagram(bytes.data(), bytes.size(), &d));
        sent.push_back({server, to, d});
      },
      [&now] { return now; });
  const p::Ipv4Endpoint a = Local(5000), b = Local(6000);
  auto init = [&](int server, uint32_t cookie, uint8_t index, const p::Ipv4Endpoint& from) {
    const Bytes bytes = WriteNatDatagram({kNatInit, cookie, index, Local(1)});
    service.Receive(server, bytes.data(), bytes.size(), from);
  };
  init(0, 9, 0, a);
  init(1, 9, 0, a);
  // Not an INIT, or the same index again from elsewhere: no pairing.
  const Bytes ping = WriteNatDatagram({kNatPing, 9, 1, {}});
  service.Receive(0, ping.data(), ping.size(), b);
  init(0, 10, 1, b);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(service.Waiting(), 3u);
  init(1, 9, 1, b);
  // Both of a's sockets and b's one answer, each with the other's address.
  ASSERT_EQ(sent.size(), 3u);
  for (const Sent& s : sent) {
    EXPECT_EQ(s.d.kind, kNatConnect);
    EXPECT_EQ(s.d.cookie, 9u);
    EXPECT_EQ(s.d.address, s.to == a ? b : a);
    EXPECT_EQ(s.d.index, s.to == a ? 0 : 1);
  }
  EXPECT_EQ(sent[2].server, 1);
  EXPECT_EQ(service.Waiting(), 1u);
  // A repeated INIT (its CONNECT was lost) is answered at once.
  sent.clear();
  init(0, 9, 0, a);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].d.address, b);
  // The lone party of cookie 10 is forgotten after its time.
  now += NatNegotiationService::kWaitMs + 1;
  service.Expire();
  EXPECT_EQ(service.Waiting(), 0u);
}

// Only a cookie the lobby handed out reaches the store: parties of any
// other wait (and pair) in memory; a vouched cookie's parties are stored,
// those that came before the vouch too.
TEST_F(NatNegotiationTest, OnlyVouchedCookiesReachTheStore) {
  std::string error;
  auto store = OpenSqliteStore(folder_.path, &error);
  ASSERT_TRUE(store && store->Migrate(LobbyMigrations())) << error;
  int connects = 0;
  NatNegotiationService service(*store, [&](int, const p::Ipv4Endpoint&, const Bytes&) { ++connects; });
  auto init = [&](uint32_t cookie, uint8_t index, const p::Ipv4Endpoint& from) {
    const Bytes bytes = WriteNatDatagram({kNatInit, cookie, index, Local(1)});
    service.Receive(0, bytes.data(), bytes.size(), from);
  };
  auto stored = [&](uint32_t cookie, uint8_t index) {
    LobbyStore::NatParty row;
    return store->FindNatParty(cookie, index, &row) == 1;
  };
  init(7, 0, Local(5000));
  init(7, 1, Local(6000));
  EXPECT_EQ(connects, 2) << "a pair in memory";
  EXPECT_FALSE(stored(7, 0) || stored(7, 1));

  init(8, 0, Local(5001));
  service.Vouch(8);
  EXPECT_TRUE(stored(8, 0)) << "heard before the vouch";
  init(8, 1, Local(6001));
  EXPECT_TRUE(stored(8, 1));
  EXPECT_EQ(connects, 4);

  // One address's flood of made-up cookies holds only its own places: a
  // party from elsewhere is still heard.
  for (uint32_t cookie = 100; cookie < 100 + 4 * NatNegotiationService::kMaxWaitingPerAddress; ++cookie)
    init(cookie, 0, Local(uint16_t(7000 + cookie % 100), 0x7f000002u));
  EXPECT_EQ(service.Waiting(), NatNegotiationService::kMaxWaitingPerAddress);
  init(9, 0, Local(5002));
  init(9, 1, Local(6002));
  EXPECT_EQ(connects, 6);
  for (uint32_t cookie = 100; cookie < 100 + 4 * NatNegotiationService::kMaxWaitingPerAddress; cookie += 7)
    EXPECT_FALSE(stored(cookie, 0));
}

// Three server processes' NAT services, each on a store of its own on
// one PostgreSQL database, inline (no worker lanes); what they send.
class NatAcrossProcesses : public NatNegotiationTest {
 protected:
  void SetUp() override {
    if (!test::TestPostgres()) GTEST_SKIP() << test::kNoPostgres;
    ASSERT_TRUE(db_.Open(true, folder_.path)) << db_.error;
    std::string error;
    for (auto& store : stores_) {
      store = OpenPostgresStore(db_.pg->Conninfo(), &error);
      ASSERT_TRUE(store) << error;
    }
    auto send = [this](int, const p::Ipv4Endpoint& to, const Bytes& bytes) {
      NatDatagram d;
      EXPECT_TRUE(ReadNatDatagram(bytes.data(), bytes.size(), &d));
      sent_.push_back({to, d});
    };
    for (int i = 0; i < 3; ++i) {
      services_[i] = std::make_unique<NatNegotiationService>(*stores_[i], send);
      ASSERT_GE(services_[i]->WakeSocket(), 0);
    }
  }
  void Init(int process, uint8_t index, const p::Ipv4Endpoint& from) {
    const Bytes bytes = WriteNatDatagram({kNatInit, kCookie, index, Local(1)});
    services_[process]->Receive(0, bytes.data(), bytes.size(), from);
  }
  // Each process hears and tidies, `between` runs each round, until both
  // parties have their CONNECT (60 s at most).
  template <typename Between>
  void PumpUntilPaired(Between between) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sent_.size() < 2 && std::chrono::steady_clock::now() < end) {
      for (auto& service : services_) {
        service->Wake();
        service->Expire();
      }
      between();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(sent_.size(), 2u);
    for (const Sent& s : sent_) {
      EXPECT_EQ(s.d.kind, kNatConnect);
      EXPECT_EQ(s.d.address, s.to == kHost ? kJoiner : kHost);
    }
  }

  static constexpr uint32_t kCookie = 77;
  const p::Ipv4Endpoint kHost = Local(5000), kJoiner = Local(6000);
  struct Sent {
    p::Ipv4Endpoint to;
    NatDatagram d;
  };
  test::LobbyTestStore db_;
  std::unique_ptr<LobbyStore> stores_[3];
  std::unique_ptr<NatNegotiationService> services_[3];
  std::vector<Sent> sent_;
};

// A process vouches a cookie while its connection to the database is
// down, and the cookie's two parties reach the two other processes, each
// INIT once: only the announcement can pair them. It is kept and sent
// once the connection is back.
TEST_F(NatAcrossProcesses, AnAnnouncementMadeWhileTheStoreWasDownGoesOnceItIsBack) {
  Init(1, 0, kHost);
  Init(2, 1, kJoiner);
  ASSERT_TRUE(test::EndSession(*stores_[0], *db_.store));
  services_[0]->Vouch(kCookie);
  PumpUntilPaired([] {});
}

// A process whose own connection was down while another vouched the
// cookie and stored its party hears none of it; its party INITs once.
// The other's party, repeating its INIT while it waits, announces the
// cookie again.
TEST_F(NatAcrossProcesses, AProcessThatMissedTheAnnouncementsHearsThemAgainFromAWaitingParty) {
  ASSERT_TRUE(test::EndSession(*stores_[1], *db_.store));
  services_[0]->Vouch(kCookie);
  Init(0, 1, kJoiner);
  Init(1, 0, kHost);
  auto lastInit = std::chrono::steady_clock::now();
  PumpUntilPaired([&] {
    // As the kit repeats it: once a second.
    if (std::chrono::steady_clock::now() - lastInit < std::chrono::seconds(1)) return;
    lastInit = std::chrono::steady_clock::now();
    Init(0, 1, kJoiner);
  });
}

}  // namespace
}  // namespace vv::lobby
