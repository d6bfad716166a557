// A started velvane-lobby on PostgreSQL whose database stops answering:
// the connections are cut and the server takes new ones without a word.
// The loop goes on serving what needs no database, refuses clearly what
// does, and is whole again once the database answers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DatabaseLink.h"
#include "LobbyDatagram.h"
#include "LobbyProcess.h"
#include "LobbyServer.h"
#include "LobbyTestDatabase.h"
#include "NatParty.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/LobbyWire.h"

namespace vv::lobby {
namespace {

namespace p = platform;
using Clock = std::chrono::steady_clock;

// The availability answer (0: none within the wait).
int AskAvailability(uint16_t port, uint32_t nonce, int waitMs) {
  p::SocketHandle s = p::UdpSocket(false, false);
  p::BindIpv4(s, test::Loopback(0));
  const auto answer = test::AskFrom(s, port, WriteAvailabilityRequest({nonce, kGameName}), waitMs);
  p::CloseSocket(s);
  AvailabilityAnswer a;
  return ReadAvailabilityAnswer(answer.data(), answer.size(), &a) && a.nonce == nonce ? a.answer : 0;
}

TEST(LobbyDatabaseOutage, ADatabaseThatStopsAnsweringHoldsUpNoneOfTheLoopsOtherClients) {
  if (!test::TestPostgres()) GTEST_FAIL() << test::kNoPostgres;
  test::TempFolder folder;
  test::PostgresDatabase db;
  ASSERT_TRUE(db.Ok());
  test::DatabaseLink link(test::TestPostgres());
  ASSERT_TRUE(link.Ok());
  test::LobbyProcess lobby({"--data", folder.path, "--db", link.Conninfo(db.Conninfo())}, folder.path);
  ASSERT_TRUE(lobby.Ok());
  const uint16_t port = lobby.Port("udp-availability");
  ASSERT_EQ(AskAvailability(port, 1, 15000), kAvailable);

  link.CutAndSilence();
  // The loop finds its connection gone at its next beat and makes it
  // again, towards a server that says nothing; a statement waiting there
  // would hold the loop for as long as the server keeps silent.
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * LobbyServer::kTickMs));
  test::Party a, b;
  for (test::Party* party : {&a, &b})
    party->nat.SetServers(test::Local(lobby.Port("udp-nat1")), test::Local(lobby.Port("udp-nat2")));
  const uint32_t cookie = 4242;
  ASSERT_EQ(a.Start(cookie, 0), 0);
  ASSERT_EQ(b.Start(cookie, 1), 0);
  EXPECT_TRUE(test::Negotiate(a, b, std::chrono::seconds(20))) << "two parties that need no database";
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(b.result, 0);
  // What needs the database is refused, not left unanswered.
  EXPECT_EQ(AskAvailability(port, 2, 15000), kTemporarilyUnavailable);

  // Back: the connections are made again and answer.
  link.Forward();
  int answer = 0;
  const auto end = Clock::now() + std::chrono::seconds(90);
  for (uint32_t nonce = 3; answer != kAvailable && Clock::now() < end; ++nonce) {
    answer = AskAvailability(port, nonce, 2000);
    if (answer != kAvailable) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(answer, kAvailable);
  EXPECT_EQ(lobby.Stop(), 0);
}

}  // namespace
}  // namespace vv::lobby
