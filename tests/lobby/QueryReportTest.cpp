// Query and reporting and browsing against a started velvane-lobby: a
// hosting game's kit reports through a UDP socket of its own on
// 127.0.0.1, another kit browses.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "LobbyDatagram.h"
#include "LobbyKits.h"
#include "LobbyProcess.h"
#include "LobbyTestDatabase.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/MatchmakingKit.h"

namespace vv::lobby {
namespace {

namespace p = platform;
using Bytes = std::vector<unsigned char>;
using test::Browser;
using test::Host;

p::Ipv4Endpoint Local(uint16_t port) { return test::Loopback(port); }

class QueryReportTest : public testing::Test {
 protected:
  test::TempFolder folder_;
};

TEST_F(QueryReportTest, AReportedGameIsListedBrowsedUpdatedAndGoneAtOnceOnStop) {
  test::LobbyProcess lobby({"--data", folder_.path}, folder_.path);
  ASSERT_TRUE(lobby.Ok());
  Host host(lobby.Port("udp-availability"));
  Browser browser(lobby.Port("tcp-browsing"));
  EXPECT_EQ(browser.List(""), 0);
  ASSERT_TRUE(host.List());
  // The address the master saw is the host's socket.
  EXPECT_EQ(host.seenAs, host.at);

  ASSERT_EQ(browser.List("gamever='VN14' and numplayers < maxplayers"), 1);
  EXPECT_EQ(browser.events, (std::vector<int>{0, 4}));
  EXPECT_EQ(browser.browser->GetState(), p::ServerBrowser::kDisconnected);
  p::BrowserServer* s = browser.browser->Server(0);
  EXPECT_TRUE(s->HasBasicKeys());
  EXPECT_FALSE(s->HasFullKeys());
  EXPECT_STREQ(s->KeyText("hostname"), "Bob's game");
  EXPECT_EQ(s->KeyInt("hostkey"), -1234);
  // Only the keys asked for; a missing one reads "" and 0.
  EXPECT_STREQ(s->KeyText("gamever"), "");
  EXPECT_EQ(s->KeyInt("maxplayers"), 0);
  EXPECT_EQ(s->PublicAddress(), host.at.address);
  EXPECT_EQ(s->PublicPort(), p::NetToHost16(host.at.port));
  EXPECT_TRUE(s->HasPrivateAddress());
  EXPECT_EQ(s->PrivatePort(), p::NetToHost16(host.at.port));
  EXPECT_TRUE(s->Direct());
  EXPECT_EQ(browser.browser->OwnPublicAddress(), p::HostToNet32(0x7f000001u));

  // Every key of one server.
  ASSERT_EQ(browser.browser->UpdateServer(s), 0);
  browser.Run();
  EXPECT_TRUE(s->HasFullKeys());
  EXPECT_STREQ(s->KeyText("gamever"), "VN14");
  EXPECT_EQ(s->KeyInt("maxplayers"), 8);
  EXPECT_EQ(browser.browser->GetState(), p::ServerBrowser::kConnected);

  // A changed state is reported at once, but not more than once a second.
  host.keys[2].second = "8";
  host.kit.Reporting().StateChanged();
  host.Pump(300);
  EXPECT_EQ(browser.List("numplayers < maxplayers"), 1);
  host.now += 1000;
  host.Pump(300);
  EXPECT_EQ(browser.List("numplayers < maxplayers"), 0);
  EXPECT_EQ(browser.List("numplayers = maxplayers"), 1);

  // A bad filter is an error (kind 5) and fails the work call.
  browser.browser->ClearList();
  browser.events.clear();
  ASSERT_EQ(browser.browser->ListServers({1}, "numplayers < (maxplayers"), 0);
  EXPECT_EQ(browser.Run(), 1);
  EXPECT_EQ(browser.events, (std::vector<int>{5}));

  host.kit.Reporting().Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(browser.List(""), 0);
  EXPECT_EQ(lobby.Stop(SIGTERM), 0);
}

// Raw datagrams from a socket of their own.
struct Sender {
  Sender() {
    s = p::UdpSocket(false, false);
    p::BindIpv4(s, Local(0));
  }
  ~Sender() { p::CloseSocket(s); }
  Bytes Ask(uint16_t port, const Bytes& datagram) { return test::AskFrom(s, port, datagram); }
  p::SocketHandle s;
};

TEST_F(QueryReportTest, HeartbeatsAndStopsFromAnotherSourceNeverTouchAListing) {
  test::LobbyProcess lobby({"--data", folder_.path}, folder_.path);
  ASSERT_TRUE(lobby.Ok());
  const uint16_t udp = lobby.Port("udp-availability");
  Host host(udp);
  Browser browser(lobby.Port("tcp-browsing"));
  ASSERT_TRUE(host.List());
  const uint32_t instance = host.kit.Reporting().Instance();

  // Another port with the host's instance key: it is challenged at its
  // own address, and even answered right it lists a game of its own there.
  Sender other;
  Heartbeat forged{instance, 1, kGameName, {{}, {{1, "forged"}, {8, "0"}, {10, "8"}}}};
  const Bytes heartbeat = WriteHeartbeat(forged);
  ChallengeDatagram c;
  const Bytes challenge = other.Ask(udp, heartbeat);
  ASSERT_TRUE(ReadChallenge(challenge.data(), challenge.size(), &c));
  EXPECT_EQ(c.instance, instance);
  // A wrong answer: add-error for that source; the host hears nothing.
  const Mac digest = HeartbeatDigest(heartbeat.data(), heartbeat.size());
  AddErrorDatagram error;
  const Bytes refused = other.Ask(udp, WriteAnswer({instance, 1, digest, AnswerMac("wrong", c.challenge, instance, 1, digest)}));
  ASSERT_TRUE(ReadAddError(refused.data(), refused.size(), &error));
  EXPECT_EQ(error.code, kAddErrorWrongKey);
  // A forged stop with the host's instance key, keyed right over a
  // challenge the forger saw: nothing is removed.
  other.Ask(udp, WriteStop({instance, StopMac(kGameKey, c.challenge, instance)}));
  host.Pump(300);
  EXPECT_EQ(host.addError, 0);
  ASSERT_EQ(browser.List("", {1, 8}), 1);
  EXPECT_STREQ(browser.browser->Server(0)->KeyText("hostname"), "Bob's game");
  EXPECT_EQ(browser.browser->Server(0)->PublicPort(), p::NetToHost16(host.at.port));

  // Garbage on the port changes nothing either.
  for (const Bytes& g : {Bytes{0xFE, 0xFD, kQrHeartbeat}, Bytes{0xFE, 0xFD, kQrAnswer, 1, 2, 3},
                         Bytes{0xFE, 0xFD, kQrStop}, Bytes(1400, 0xFE)})
    EXPECT_TRUE(other.Ask(udp, g).empty());
  EXPECT_EQ(browser.List(""), 1);
  EXPECT_EQ(lobby.Stop(SIGTERM), 0);
}

TEST_F(QueryReportTest, AReportWithTheWrongGameKeyFiresAddErrorAndIsNotListed) {
  test::LobbyProcess lobby({"--data", folder_.path}, folder_.path);
  ASSERT_TRUE(lobby.Ok());
  Host host(lobby.Port("udp-availability"), "NotOurs");
  Browser browser(lobby.Port("tcp-browsing"));
  for (int i = 0; i < 40 && !host.addError; ++i) host.Pump(200);
  EXPECT_EQ(host.addError, kAddErrorWrongKey);
  EXPECT_FALSE(host.kit.Reporting().Listed());
  EXPECT_EQ(browser.List(""), 0);
}

TEST_F(QueryReportTest, AListingWithoutHeartbeatsGoesAfterItsTimeout) {
  test::LobbyProcess lobby({"--data", folder_.path, "--listing-timeout-ms", "3000"}, folder_.path);
  ASSERT_TRUE(lobby.Ok());
  Host host(lobby.Port("udp-availability"));
  Browser browser(lobby.Port("tcp-browsing"));
  ASSERT_TRUE(host.List());
  // Heartbeats every 15 s of the host's clock keep it listed past the
  // timeout...
  auto last = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    host.now += 15000;
    // Before the heartbeat leaves: the lobby counts from when it heard it.
    last = std::chrono::steady_clock::now();
    host.Pump(500);
  }
  EXPECT_EQ(browser.List(""), 1);
  // ...and without them it goes, not before its time (the lobby's clock is
  // the system's, a few milliseconds off this one at most).
  while (browser.List("") != 0 && std::chrono::steady_clock::now() - last < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(browser.List(""), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - last, std::chrono::milliseconds(2900));
  // An update of the gone server fails.
  ASSERT_EQ(browser.browser->AddServer("127.0.0.1", p::NetToHost16(host.at.port)), 0);
  browser.events.clear();
  browser.Run();
  EXPECT_EQ(browser.events, (std::vector<int>{2}));
}

TEST_F(QueryReportTest, AnIgnoredHostReportsButIsNeitherListedNorUpdated) {
  p::SocketHandle probe = p::UdpSocket(false, false);
  p::Ipv4Endpoint free;
  ASSERT_TRUE(p::BindIpv4(probe, Local(0)) && p::LocalEndpoint(probe, &free));
  p::CloseSocket(probe);
  const uint16_t port = p::NetToHost16(free.port);
  test::LobbyProcess lobby({"--data", folder_.path, "--ignore-host", "127.0.0.1:" + std::to_string(port)},
                           folder_.path);
  ASSERT_TRUE(lobby.Ok());
  Host ignored(lobby.Port("udp-availability"), kGameKey, port);
  Host other(lobby.Port("udp-availability"));
  ASSERT_TRUE(ignored.List() && other.List());
  Browser browser(lobby.Port("tcp-browsing"));
  ASSERT_EQ(browser.List("hostkey=-1234"), 1);
  EXPECT_EQ(browser.browser->Server(0)->PublicPort(), p::NetToHost16(other.at.port));
  ASSERT_EQ(browser.browser->AddServer("127.0.0.1", port), 0);
  browser.events.clear();
  browser.Run();
  EXPECT_EQ(browser.events, (std::vector<int>{2}));
}

TEST_F(QueryReportTest, TwoProcessesOnOnePostgresListEachOthersGamesAndPassCookies) {
  if (!test::TestPostgres()) GTEST_SKIP() << test::kNoPostgres;
  test::PostgresDatabase db;
  ASSERT_TRUE(db.Ok());
  test::LobbyProcess first({"--db", db.Conninfo()}, folder_.path);
  test::LobbyProcess second({"--db", db.Conninfo()}, folder_.path);
  ASSERT_TRUE(first.Ok() && second.Ok());
  Host host(first.Port("udp-availability"));
  Browser browser(second.Port("tcp-browsing"));
  ASSERT_TRUE(host.List());
  ASSERT_EQ(browser.List("hostkey=-1234"), 1);
  // The cookie goes in through the second; the first, which holds the
  // listing, sends it from the port the host reports to.
  ASSERT_EQ(browser.browser->SendNatCookie("127.0.0.1", p::NetToHost16(host.at.port), 0xC00C1Eu), 0);
  browser.browser->Think();
  test::AwaitCookie(host, browser);
  EXPECT_EQ(host.cookies, (std::vector<uint32_t>{0xC00C1Eu}));
  // Stopped through the first: gone from the second at once.
  host.kit.Reporting().Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(browser.List(""), 0);
  // A stopped server: the browser's listing fails.
  EXPECT_EQ(second.Stop(), 0);
  browser.browser->ClearList();
  browser.events.clear();
  browser.browser->ListServers({1}, "");
  browser.Run();
  EXPECT_EQ(browser.events, (std::vector<int>{5}));
}

// A base port whose five neighbours are free now.
uint16_t FreeBasePort() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const uint16_t base = uint16_t(20000 + p::SystemRandom32() % 30000);
    bool free = true;
    for (uint16_t i = 0; i < 5 && free; ++i) {
      p::SocketHandle t = p::TcpListener(Local(uint16_t(base + i)), 1);
      p::SocketHandle u = p::UdpSocket(false, false);
      free = t != p::kNoSocket && p::BindIpv4(u, Local(uint16_t(base + i)));
      p::CloseSocket(t);
      p::CloseSocket(u);
    }
    if (free) return base;
  }
  return 0;
}

TEST_F(QueryReportTest, TwoProcessesWithReusePortServeOnePort) {
  const uint16_t base = FreeBasePort();
  ASSERT_NE(base, 0);
  const std::string listen = "127.0.0.1:" + std::to_string(base);
  test::LobbyProcess first({"--data", folder_.path, "--listen", listen, "--reuse-port"}, folder_.path);
  test::LobbyProcess second({"--data", folder_.path, "--listen", listen, "--reuse-port"}, folder_.path);
  ASSERT_TRUE(first.Ok() && second.Ok());
  EXPECT_EQ(first.Port("udp-availability"), base);
  EXPECT_EQ(second.Port("tcp-browsing"), base);
  // Without the option the port is taken.
  test::LobbyProcess third({"--data", folder_.path, "--listen", listen}, folder_.path);
  EXPECT_FALSE(third.Ok());
  // Each process serves: with one gone, the other answers and lists.
  for (test::LobbyProcess* gone : {&first, &second}) {
    Host host(base);
    ASSERT_TRUE(host.List());
    Browser browser(base);
    EXPECT_EQ(browser.List(""), 1);
    host.kit.Reporting().Stop();
    host.Pump(100);
    EXPECT_EQ(gone->Stop(), 0);
  }
}

}  // namespace
}  // namespace vv::lobby
