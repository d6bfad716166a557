#include "LobbyServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "LobbyDatagram.h"
#include "LobbyProcess.h"
#include "LobbyTestDatabase.h"

namespace vv::lobby {
namespace {

namespace p = platform;
using Bytes = std::vector<unsigned char>;

p::Ipv4Endpoint Local(uint16_t port) { return {p::HostToNet32(0x7f000001u), p::HostToNet16(port)}; }

// One datagram to the port and its answer; empty when none. Every
// request sent here is answered: the wait is long, since a process just
// started on a loaded machine (its first store query on a new database
// connection) answered after more than a second.
Bytes Ask(uint16_t port, const Bytes& datagram) {
  p::SocketHandle s = p::UdpSocket(false, false);
  p::BindIpv4(s, Local(0));
  Bytes answer = test::AskFrom(s, port, datagram, 15000);
  p::CloseSocket(s);
  return answer;
}

int AskAvailability(uint16_t port, const std::string& game, uint32_t nonce = 77) {
  const Bytes answer = Ask(port, WriteAvailabilityRequest({nonce, game}));
  AvailabilityAnswer a;
  if (!ReadAvailabilityAnswer(answer.data(), answer.size(), &a) || a.nonce != nonce) return 0;
  return a.answer;
}

// A blocking-ish TCP client with a deadline on each read.
struct Client {
  explicit Client(uint16_t port) {
    s = p::TcpSocket();
    uint8_t address[p::kSockAddrSize];
    p::EndpointToSockAddr(Local(port), address);
    p::Connect(s, address, sizeof address);
    p::PollEntry e{s, false, true};
    p::PollSockets(&e, 1, 2000);
  }
  ~Client() { p::CloseSocket(s); }
  void Write(const Bytes& b) { EXPECT_EQ(p::Send(s, b.data(), int(b.size()), 0), int(b.size())); }
  // Bytes until `count` arrived or the second passed; `closed` when the
  // server ended the connection.
  Bytes Read(size_t count, bool* closed = nullptr) {
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      p::PollEntry e{s, true};
      if (p::PollSockets(&e, 1, 100) != 1) continue;
      unsigned char buffer[256];
      const int n = p::Recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) {
        if (closed) *closed = n == 0 || p::LastSocketError() == p::kErrConnectionReset;
        break;
      }
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
  p::SocketHandle s;
};

class LobbyServerTest : public testing::Test {
 protected:
  test::TempFolder folder_;
};

TEST_F(LobbyServerTest, AnswersAvailabilityFromItsTableAndOutlivesGarbage) {
  test::LobbyProcess lobby({"--data", folder_.path}, folder_.path);
  ASSERT_TRUE(lobby.Ok());
  const uint16_t port = lobby.Port("udp-availability");
  EXPECT_EQ(AskAvailability(port, "velvane2pc"), 1);
  EXPECT_EQ(AskAvailability(port, "someother"), 2);
  // Nothing malformed gets an answer or stops the server, on any port:
  // after all of it, the one answer that comes back is the good request's.
  const Bytes garbage[] = {{}, {0xFE}, {0xFE, 0xFD, 0x09, 1, 2}, {0xFE, 0xFD, 0x09, 0, 0, 0, 0, 200, 'a'},
                           {0xFE, 0xFD, 0x0A, 0, 0, 0, 0, 1}, {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2, 1}, Bytes(1500, 0xFE)};
  p::SocketHandle s = p::UdpSocket(false, false);
  p::BindIpv4(s, Local(0));
  for (const Bytes& g : garbage)
    for (const char* name : {"udp-availability", "udp-nat1", "udp-nat2"})
      p::SendToEndpoint(s, g.data(), int(g.size()), Local(lobby.Port(name)));
  const Bytes good = WriteAvailabilityRequest({0xFFFFFFFFu, "velvane2pc"});
  p::SendToEndpoint(s, good.data(), int(good.size()), Local(port));
  std::vector<Bytes> answers;
  p::PollEntry e{s, true};
  while (p::PollSockets(&e, 1, 500) == 1) {
    Bytes b(2048);
    p::Ipv4Endpoint from;
    const int n = p::RecvFromEndpoint(s, b.data(), int(b.size()), &from);
    if (n < 0) break;
    answers.push_back(Bytes(b.begin(), b.begin() + n));
    e.readable = false;
  }
  p::CloseSocket(s);
  EXPECT_EQ(answers, (std::vector<Bytes>{{0xFE, 0xFD, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 1}}));
  EXPECT_EQ(AskAvailability(port, "velvane2pc"), 1);
  EXPECT_TRUE(std::filesystem::exists(folder_.path + "/lobby.db"));
  EXPECT_EQ(lobby.Stop(SIGINT), 0);
}

TEST_F(LobbyServerTest, FramesAreAnsweredUnknownOnesDroppedAndOverlongOnesClose) {
  const std::string stats = folder_.path + "/stats";
  test::LobbyProcess lobby({"--data", folder_.path, "--availability", "3", "--stats-file", stats, "--hash-threads", "1"},
                           folder_.path);
  ASSERT_TRUE(lobby.Ok());
  EXPECT_EQ(AskAvailability(lobby.Port("udp-availability"), "velvane2pc"), 3);
  const Bytes query = WriteFrame(kFrameAvailabilityQuery, {10, 0, 'v', 'e', 'l', 'v', 'a', 'n', 'e', '2', 'p', 'c'});
  const Bytes answer = {2, 0, 0, 0, 0x81, 3};
  for (const char* port : {"tcp-browsing"}) {
    Client c(lobby.Port(port));
    // An unknown type, a bad string and a query sent in two pieces.
    c.Write({3, 0, 0, 0, 0x55, 1, 2});
    c.Write(WriteFrame(kFrameAvailabilityQuery, {9, 0, 'a'}));
    c.Write(Bytes(query.begin(), query.begin() + 7));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c.Write(Bytes(query.begin() + 7, query.end()));
    EXPECT_EQ(c.Read(answer.size()), answer);
  }
  // The web port speaks HTTP: a bad pid is refused there.
  {
    httplib::Client web("127.0.0.1", lobby.Port("tcp-web"));
    const auto page = web.Get(std::string(kLadderPositionPath) + "?pid=x");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 400);
  }
  for (const char* port : {"tcp-browsing", "tcp-presence"}) {
    Client c(lobby.Port(port));
    c.Write({0xFD, 0xFF, 0, 0, 0x01});
    bool closed = false;
    // The presence port greets every connection first (53 bytes).
    const size_t greeting = std::string(port) == "tcp-presence" ? 53 : 0;
    EXPECT_EQ(c.Read(greeting + 1, &closed).size(), greeting) << port;
    EXPECT_TRUE(closed) << port;
  }
  EXPECT_EQ(AskAvailability(lobby.Port("udp-availability"), "velvane2pc"), 3);
  EXPECT_EQ(lobby.Stop(SIGTERM), 0);
  // Stopped, the server left its own request times: the browsing port's
  // frames, each answered in far less than the test took.
  std::ifstream in(stats);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  RequestTimes times;
  ASSERT_TRUE(times.Merge(text)) << text;
  EXPECT_GE(times.Of(RequestTimes::kBrowseOther).count, 3u);
  EXPECT_LT(times.Of(RequestTimes::kBrowseOther).maxMs, 50.0 * 1000);
  EXPECT_GE(times.Of(RequestTimes::kLoopRound).count, 1u);
}

TEST_F(LobbyServerTest, BadOptionsAndAnUnopenableDatabaseFail) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--availability", "4"}, {"--bogus", "1"},
                                        {"--hash-threads", "0"},
                                        {"--db", "host=/nonexistent-folder dbname=none connect_timeout=1"}}) {
    test::LobbyProcess lobby(args, folder_.path);
    EXPECT_FALSE(lobby.Ok()) << args[0];
  }
  std::string error;
  LobbyOptions options;
  const char* tooHigh[] = {"velvane-lobby", "--listen", "127.0.0.1:65533"};
  EXPECT_FALSE(ParseLobbyOptions(3, tooHigh, &options, &error));
  const char* noValue[] = {"velvane-lobby", "--data"};
  EXPECT_FALSE(ParseLobbyOptions(2, noValue, &options, &error));
  EXPECT_EQ(error, "--data needs a value");
}

TEST_F(LobbyServerTest, TwoProcessesOnOnePostgresDatabaseAnswerAlike) {
  if (!test::TestPostgres()) GTEST_SKIP() << test::kNoPostgres;
  test::PostgresDatabase db;
  ASSERT_TRUE(db.Ok());
  // The first migrates the new database; the second finds it up to date.
  test::LobbyProcess first({"--db", db.Conninfo()}, folder_.path);
  test::LobbyProcess second({"--db", db.Conninfo()}, folder_.path);
  ASSERT_TRUE(first.Ok() && second.Ok());
  EXPECT_EQ(AskAvailability(first.Port("udp-availability"), "velvane2pc"), 1);
  EXPECT_EQ(AskAvailability(second.Port("udp-availability"), "velvane2pc"), 1);
  // A third process changes the shared answer; every process gives it.
  test::LobbyProcess third({"--db", db.Conninfo(), "--availability", "3"}, folder_.path);
  ASSERT_TRUE(third.Ok());
  for (auto* lobby : {&first, &second, &third})
    EXPECT_EQ(AskAvailability(lobby->Port("udp-availability"), "velvane2pc"), 3);
  for (auto* lobby : {&first, &second, &third}) EXPECT_EQ(lobby->Stop(), 0);
}

}  // namespace
}  // namespace vv::lobby
