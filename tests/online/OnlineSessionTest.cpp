// An online session hosted on 127.0.0.1 reports to a started lobby: the
// creation result, what a browser lists of it, the reported changes, the
// listing check and its failures, and a refused report.
#include "online/OnlineSession.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "OnlineMachines.h"
#include "app/CommandLine.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedSession.h"
#include "online/OnlineServiceManager.h"
#include "platform/matchmaking/MatchmakingKit.h"

namespace vv {
namespace {

namespace p = platform;
using net::Session;

using test::Lobby;
using test::OnlineHost;

class OnlineSessions : public ::testing::Test {
 protected:
  void TearDown() override { ReplicationScope::MakeCurrent(nullptr); }
};

// The browser's view of the host: every key of its listing.
p::BrowserServer* Browse(test::Browser& browser, int32_t machineId, const std::vector<int>& keys) {
  if (browser.List("hostkey=" + std::to_string(machineId), keys) != 1) return nullptr;
  return browser.browser->Server(0);
}

TEST_F(OnlineSessions, AHostedSessionIsCreatedListedAndBrowsedWithItsValues) {
  Lobby lobby;
  ASSERT_TRUE(lobby.Ok());
  OnlineHost host(lobby.base, "-host=Bob's -password=x");
  EXPECT_EQ(host.session->GetProgress(), Session::IDLE);
  ASSERT_TRUE(host.Hosted());
  EXPECT_EQ(host.session->GetProgress(), Session::SUCCESS);
  EXPECT_EQ(host.created, (std::vector<int32_t>{1}));
  EXPECT_TRUE(host.State().Valid.Get());
  EXPECT_TRUE(host.session->IsGameSpy());
  EXPECT_TRUE(host.session->Group().AnswerSearches());
  host.AddRace(2);
  host.AddRace(4);
  host.AddRace(4);
  ASSERT_TRUE(host.Listed());

  test::Browser browser(lobby.base);
  std::vector<int> keys;
  host.session->KeyList(&keys);
  p::BrowserServer* s = Browse(browser, host.MachineId(), keys);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->KeyText("gamever"), "VN15");
  EXPECT_STREQ(s->KeyText("hostname"), "BobA room");  // U+0141 cut to its low byte 0x41
  EXPECT_STREQ(s->KeyText("datachecksum"), "deadbeef0102030405060708090a0b0c0d0e0f10");
  EXPECT_EQ(std::string(s->KeyText("datachecksum")).size(), 40u);
  EXPECT_STREQ(s->KeyText("match_name"), "Bob_s");
  EXPECT_EQ(s->KeyInt("password"), 1);
  // A dedicated host ("-host") waits for its players: closed till then.
  EXPECT_STREQ(s->KeyText("gamemode"), "closedwaiting");
  EXPECT_EQ(s->KeyInt("maxplayers"), 8);
  EXPECT_EQ(s->KeyInt("numplayers"), 1);
  // One stunt and two normal races: thirds, rounded.
  EXPECT_EQ(s->KeyInt("races_p"), 67);
  EXPECT_EQ(s->KeyInt("stunts_p"), 33);
  EXPECT_EQ(s->KeyInt("normal_race_p"), 67);
  EXPECT_STREQ(s->KeyText("gametype"), "race");
  EXPECT_STREQ(s->KeyText("next_race_type"), "stunt");
  EXPECT_EQ(s->KeyInt("num_stunts"), 1);
  EXPECT_EQ(s->KeyInt("num_races"), 2);
  EXPECT_EQ(s->KeyInt("hostkey"), host.MachineId());
}

TEST_F(OnlineSessions, TheKeyListAndTheKeysThatDependOnTheCommandLineAndTheNextRace) {
  // Last the session's id and its players' profiles, which the ladder checks.
  const std::vector<int> plain = {101, 1,   3,   6,   7,   11,  8,   10,  5,   16,  19,  105, 106, 107, 108, 109,
                                  110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 103, 104, 120, 121, 122, 124,
                                  125, 126};
  std::vector<int> hosted = plain;
  hosted.insert(hosted.end() - 3, 123);
  struct Case {
    const char* args;
    std::vector<int> keys;
    const char* matchName;
    const char* password;
  } cases[] = {{"", plain, "", "0"}, {"-host", hosted, "", "0"}, {"-host='a'b' -password", hosted, "_a_b_", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    OnlineHost host(1, c.args);
    std::vector<int> keys;
    host.session->KeyList(&keys);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(host.Key(123), c.matchName);
    EXPECT_EQ(host.Key(19), c.password);
    EXPECT_EQ(host.Key(102), "");
    EXPECT_EQ(host.Key(999), "");
  }

  // The race at NextRace: none there reads "" and 0; a stunt, a
  // tournament kind (3) and a pong race.
  OnlineHost host(1);
  {
    ReplicationScope::Use use(host.context.replication);
    host.session->Host();
    host.State().NextRace.Set(2);
  }
  EXPECT_EQ(host.Key(103), "");
  EXPECT_EQ(host.Key(104), "0");
  EXPECT_EQ(host.Key(5), "");
  host.AddRace(2, 0, 7);
  host.AddRace(3);
  host.AddRace(5, 0, 4);
  struct Next {
    uint32_t index;
    const char* type;
    const char* laps;
  } nexts[] = {{0, "stunt", "7"}, {1, "", "3"}, {2, "pong_race", "4"}};
  for (const Next& n : nexts) {
    {
      ReplicationScope::Use use(host.context.replication);
      host.State().NextRace.Set(n.index);
    }
    EXPECT_EQ(host.Key(103), n.type) << n.index;
    EXPECT_EQ(host.Key(104), n.laps) << n.index;
  }
}

TEST_F(OnlineSessions, AFullGameReadsClosedAndOpensAgainWhenASlotIsFreed) {
  Lobby lobby;
  ASSERT_TRUE(lobby.Ok());
  OnlineHost host(lobby.base);
  ASSERT_TRUE(host.Hosted(8));
  ASSERT_TRUE(host.Listed());
  test::Browser browser(lobby.base);
  auto gamemode = [&] {
    p::BrowserServer* s = Browse(browser, host.MachineId(), {11, 8});
    return s ? std::string(s->KeyText("gamemode")) : std::string("not listed");
  };
  {
    ReplicationScope::Use use(host.context.replication);
    host.State().FilledPublicSlots.Set(8);
    host.State().MaxPublicSlots.Set(8);
  }
  ASSERT_TRUE(host.TickUntil([&] { return gamemode() == "closedwaiting"; }));

  // A player leaves: the Players change replicates and the change is
  // reported as a change, well before the next regular heartbeat (how
  // much sooner is the loaded machine's to stretch).
  {
    ReplicationScope::Use use(host.context.replication);
    host.State().FilledPublicSlots.Set(7);
    host.State().Players.Set(0, host.State().Players.Get(0));
  }
  EXPECT_TRUE(
      host.TickUntil([&] { return gamemode() == "openwaiting"; }, int(p::QueryReporting::kHeartbeatMs / 2)));
}

TEST_F(OnlineSessions, TheListingCheckPassesWhileListedAndFailsWhenTheMasterLosesTheHost) {
  const uint16_t gamePort = test::FreeUdpPort();
  struct Case {
    const char* name;
    bool ignored;
    bool stopped;
    int32_t progress;
  } cases[] = {{"listed", false, false, Session::SUCCESS},
               {"ignored", true, false, Session::NET_ERROR},
               {"stopped", false, true, Session::NET_ERROR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> extra;
    if (c.ignored) extra = {"--ignore-host", "127.0.0.1:" + std::to_string(gamePort)};
    Lobby lobby(extra);
    ASSERT_TRUE(lobby.Ok());
    OnlineHost host(lobby.base, "", gamePort);
    ASSERT_TRUE(host.Hosted());
    ASSERT_TRUE(host.Listed());
    if (c.stopped) lobby.process->Stop(SIGKILL);
    // Two checks a minute apart on the test's timer. A failing check is
    // waited for; a passing one shows nothing to wait for, and has the
    // same second and a half to fail wrongly in.
    const int waitMs = c.progress == Session::SUCCESS ? 1500 : 60000;
    for (int check = 0; check < 2; ++check) {
      host.now += OnlineSession::kCheckEveryMs + 1;
      host.TickUntil([&] { return host.session->GetProgress() != Session::SUCCESS; }, waitMs);
    }
    EXPECT_EQ(host.session->GetProgress(), c.progress);
    EXPECT_EQ(host.created, (std::vector<int32_t>{1}));  // no further event
    EXPECT_EQ(host.session->ReportingStarted(), c.progress == Session::SUCCESS);
    EXPECT_EQ(host.session->HasBrowser(), c.progress == Session::SUCCESS);
    EXPECT_EQ(host.manager->Kit().Reporting().Running(), c.progress == Session::SUCCESS);
  }
}

TEST_F(OnlineSessions, ARefusedReportFailsAndAStartWithoutAMasterPostsZero) {
  Lobby lobby;
  ASSERT_TRUE(lobby.Ok());
  {
    // Reports signed with a wrong game key: the lobby's add-error fails the
    // session, and the next update stops reporting; no second event.
    OnlineHost host(lobby.base, "", 0, "wrong");
    ASSERT_TRUE(host.Hosted());
    ASSERT_TRUE(host.TickUntil([&] { return host.session->GetProgress() == Session::FAILED; }));
    host.Tick();
    EXPECT_FALSE(host.session->ReportingStarted());
    EXPECT_FALSE(host.manager->Kit().Reporting().Running());
    EXPECT_EQ(host.created, (std::vector<int32_t>{1}));
  }
  // No master address: starting the reporting fails.
  OnlineHost host(lobby.base, "", 0, nullptr, false);
  {
    ReplicationScope::Use use(host.context.replication);
    ASSERT_TRUE(host.session->Host());
  }
  EXPECT_EQ(host.session->GetProgress(), Session::CREATING);
  ASSERT_TRUE(host.TickUntil([&] { return !host.created.empty(); }));
  EXPECT_EQ(host.created, (std::vector<int32_t>{0}));
  EXPECT_EQ(host.session->GetProgress(), Session::FAILED);
  EXPECT_FALSE(host.session->ReportingStarted());
}

TEST_F(OnlineSessions, KicksJoinFailuresResetAndTheAddressesTheMasterSaw) {
  OnlineHost host(1);
  {
    ReplicationScope::Use use(host.context.replication);
    ASSERT_TRUE(host.session->Host());
  }
  host.session->UnKickPlayer(42);
  host.session->OnJoinFinished(true);
  host.session->OnJoinFinished(false);
  EXPECT_EQ(host.kicks.calls, (std::vector<std::pair<uint64_t, bool>>{{42, false}}));
  EXPECT_EQ(host.presence.refreshes, 1);

  // The public address fills the first free entry of the first three, and
  // the fourth once those are taken.
  {
    ReplicationScope::Use use(host.context.replication);
    host.State().NetworkId.Set({});
  }
  const uint32_t addresses[] = {0x0100007f, 0x0200007f, 0x0300007f, 0x0400007f, 0x0500007f};
  for (uint32_t a : addresses) host.session->OnPublicAddress(a, 4000);
  net::NetAddressBlock block;
  {
    ReplicationScope::Use use(host.context.replication);
    block = net::NetAddressBlock::Read(host.State().NetworkId.Get().data());
  }
  const uint8_t lastBytes[] = {1, 2, 3, 5};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(block.entries[size_t(i)].address[3], lastBytes[i]) << i;
    EXPECT_EQ(block.entries[size_t(i)].port, 4000) << i;
  }
  EXPECT_EQ(host.presence.refreshes, 6);

  // Reset leaves the session idle and no longer answering LAN searches.
  host.session->Group().SetAnswerSearches(true);
  host.session->Reset();
  EXPECT_EQ(host.session->GetProgress(), Session::IDLE);
  EXPECT_FALSE(host.session->Group().AnswerSearches());
  host.Tick();
  EXPECT_TRUE(host.created.empty());
}

}  // namespace
}  // namespace vv
