// The presence connection against a started velvane-lobby, through the
// kit's client and the socket proxy, on both stores.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../lobby/LobbyKits.h"
#include "../lobby/LobbyProcess.h"
#include "../lobby/LobbyTestDatabase.h"
#include "OnlineTestContext.h"
#include "core/LittleEndian.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/flow/AccountStore.h"
#include "net/NetContext.h"
#include "game/flow/GameFlow.h"
#include "game/replication/ReplicationScope.h"
#include "net/replication/ReplicatedSession.h"
#include "online/LadderPositionQuery.h"
#include "online/OnlineServiceManager.h"
#include "online/OnlineSession.h"
#include "online/PresenceConnection.h"
#include "online/PresenceServices.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/PresenceClient.h"
#include "platform/matchmaking/QueryReportWire.h"

namespace vv {
namespace {

// A hosted game the lobby lists as that session with that player in it
// (the ladder takes results only from such a player).
std::unique_ptr<test::Host> ListedSession(uint16_t port, int32_t session, int32_t profile) {
  auto host = std::make_unique<test::Host>(port);
  host->keys.push_back({lobby::kKeySessionId, std::to_string(session)});
  host->keys.push_back({lobby::kKeyProfiles, std::to_string(profile)});
  EXPECT_TRUE(host->List());
  return host;
}

namespace p = platform;
using Clock = std::chrono::steady_clock;

// One game: its own socket layer, account store, message queue and
// presence connection to the lobby's presence port.
struct Game {
  Game(const std::string& folder, uint16_t port, const std::string& name) {
    net.context.sockets.Startup();
    auto client = std::make_unique<p::PresenceClient>(PresenceProxyCalls(net.context.sockets.Proxy()),
                                                      folder + "/lobby_keys");
    client->SetServer("127.0.0.1", p::HostToNet32(0x7f000001u), port);
    queue.AddListener(&Take, 0xFFFFFFFFu, this);
    connection = std::make_unique<PresenceConnection>(std::move(client), &store, &queue,
                                                      folder + "/" + name + "-accounts.dat");
  }
  ~Game() {
    connection.reset();
    net.context.sockets.Shutdown();
  }
  static void Take(const Message& m, void* user) {
    static_cast<Game*>(user)->seen.push_back({m.id, m.data.AsInt()});
  }
  // Runs the connection until a message of the id comes (its data), or
  // -1 after `ms`: a cap on a hang, which a loaded machine's lobby never
  // comes near.
  int32_t WaitFor(int32_t id, int ms = 60000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      connection->Process();
      queue.Process(0);
      for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i].first == id) {
          const int32_t data = seen[i].second;
          seen.erase(seen.begin(), seen.begin() + long(i) + 1);
          return data;
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }

  test::OnlineTestContext net;
  AccountStore store;
  MessageQueue queue;
  std::vector<std::pair<int32_t, int32_t>> seen;
  std::unique_ptr<PresenceConnection> connection;
};

class PresenceLobbyTest : public testing::TestWithParam<bool> {
 protected:
  std::vector<std::string> LobbyArgs(const std::string& data) {
    std::vector<std::string> args = {"--data", data, "--hash-cost", "min"};
    if (GetParam()) {
      if (!pg_) pg_ = std::make_unique<test::PostgresDatabase>();
      args.push_back("--db");
      args.push_back(pg_->Conninfo());
    }
    return args;
  }
  void SetUp() override {
    if (GetParam() && !test::TestPostgres()) GTEST_FAIL() << test::kNoPostgres;
  }
  test::TempFolder folder_;
  std::unique_ptr<test::PostgresDatabase> pg_;
};

TEST_P(PresenceLobbyTest, CreateLookUpLogInAndASecondLogInEndsTheFirst) {
  test::LobbyProcess lobby(LobbyArgs(folder_.path), folder_.path);
  ASSERT_TRUE(lobby.Ok());
  const uint16_t port = lobby.Port("tcp-presence");
  Game one(folder_.path, port, "one");
  PresenceConnection& c = *one.connection;

  c.CreateAccount("Ann@Example.com", "Ann", "pw-ann-1", true);
  ASSERT_EQ(one.WaitFor(EVENT_GAMESPY_USER_CREATED), 0);
  ASSERT_EQ(c.Accounts().size(), 1u);
  EXPECT_EQ(c.Accounts()[0].profiles[0].uniqueNick, "Ann");
  EXPECT_EQ(c.Accounts()[0].password.size(), 30u);  // the token, not the password

  // A fresh look-up by e-mail and password, then the log-in.
  c.GetAccountProfiles("ann@example.com", "pw-ann-1");
  ASSERT_EQ(one.WaitFor(EVENT_GAMESPY_NICKS_RECEIVED), 0);
  ASSERT_EQ(c.Accounts().size(), 2u);
  c.SetCurrentProfile(0);
  c.Login();
  ASSERT_EQ(one.WaitFor(EVENT_GAMESPY_CONNECTED), 0);
  EXPECT_TRUE(c.LoggedIn());
  EXPECT_EQ(c.ProfileId(), 100001);
  EXPECT_EQ(c.Location(), "velvane2ps2");

  c.GetAccountProfiles("ann@example.com", "pw-wrong");
  EXPECT_EQ(one.WaitFor(EVENT_GAMESPY_ERROR), 260);

  // The same profile logs in from another game.
  Game two(folder_.path, port, "two");
  two.connection->GetAccountProfiles("ann@example.com", "pw-ann-1");
  ASSERT_EQ(two.WaitFor(EVENT_GAMESPY_NICKS_RECEIVED), 0);
  two.connection->Login();
  ASSERT_EQ(two.WaitFor(EVENT_GAMESPY_CONNECTED), 0);
  EXPECT_EQ(one.WaitFor(EVENT_GAMESPY_ERROR), 6);
  EXPECT_FALSE(c.LoggedIn());
  EXPECT_TRUE(two.connection->LoggedIn());
}

// A ladder query whose answer the test keeps.
struct KeptLadderQuery : LadderPositionQuery {
  using LadderPositionQuery::LadderPositionQuery;
  void OnData(const char* bytes, int32_t count) override { body.append(bytes, size_t(count)); }
  std::string body;
};

// The ladder page of a profile, as the game's query reads it ("" when the
// query fails). The wait ends with the query; its cap only bounds a hang
// (the client's own time-outs end a silent server's request sooner).
std::string LadderPage(uint16_t webPort, int32_t profileId) {
  KeptLadderQuery query(nullptr, "127.0.0.1:" + std::to_string(webPort));
  query.SetProfile(profileId);
  query.Start();
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (query.Client().Busy() && Clock::now() < end) {
    query.Client().Work();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return query.Client().CurrentState() == HttpClient::kSucceeded ? query.body : std::string();
}

TEST_P(PresenceLobbyTest, ReportedRacesReachTheLadderPageOnce) {
  test::LobbyProcess lobby(LobbyArgs(folder_.path), folder_.path);
  ASSERT_TRUE(lobby.Ok());
  Game one(folder_.path, lobby.Port("tcp-presence"), "one");
  PresenceConnection& c = *one.connection;
  EXPECT_FALSE(c.ReportRaceResult(1, 100, 1, 10, nullptr));
  c.CreateAccount("ann@example.com", "Ann", "pw-ann-1", true);
  ASSERT_EQ(one.WaitFor(EVENT_GAMESPY_USER_CREATED), 0);
  c.SetCurrentProfile(0);
  c.Login();
  ASSERT_EQ(one.WaitFor(EVENT_GAMESPY_CONNECTED), 0);

  const auto host = ListedSession(lobby.Port("udp-availability"), 1, c.ProfileId());
  std::vector<int> results;
  auto keep = [&results](int result) { results.push_back(result); };
  ASSERT_TRUE(c.ReportRaceResult(2, 100, 1, 10, keep));  // a session the lobby never listed
  ASSERT_TRUE(c.ReportRaceResult(1, 100, 1, 10, keep));
  ASSERT_TRUE(c.ReportRaceResult(1, 200, 4, 3, keep));  // once per session
  ASSERT_TRUE(c.ReportRaceResult(1, 200, 1, 10, keep));
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (results.size() < 4 && Clock::now() < end) {
    c.Process();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(results, (std::vector<int>{4354, 0, 4353, 4353}));

  const std::string page = LadderPage(lobby.Port("tcp-web"), c.ProfileId());
  EXPECT_NE(page.find("position 1\npoints 10\nraces 1\nwins 1"), std::string::npos) << page;
}

// An online session's race end reports the local player's result from the
// post-race block; an aborted race and a race reported already add nothing.
TEST_P(PresenceLobbyTest, AnOnlineSessionReportsItsRaceEndsToTheLadder) {
  test::LobbyProcess lobby(LobbyArgs(folder_.path), folder_.path);
  ASSERT_TRUE(lobby.Ok());
  Game ann(folder_.path, lobby.Port("tcp-presence"), "ann");
  Game bob(folder_.path, lobby.Port("tcp-presence"), "bob");
  for (auto [game, email] : {std::pair{&ann, "ann@example.com"}, std::pair{&bob, "bob@example.com"}}) {
    game->connection->CreateAccount(email, email[0] == 'a' ? "Ann" : "Bob", "pw-1", false);
    ASSERT_EQ(game->WaitFor(EVENT_GAMESPY_USER_CREATED), 0);
    game->connection->SetCurrentProfile(0);
    game->connection->Login();
    ASSERT_EQ(game->WaitFor(EVENT_GAMESPY_CONNECTED), 0);
  }
  // Bob leads with one race of 30 points.
  const auto bobsSession = ListedSession(lobby.Port("udp-availability"), 5, bob.connection->ProfileId());
  int bobs = -1;
  ASSERT_TRUE(bob.connection->ReportRaceResult(5, 1, 1, 30, [&bobs](int result) { bobs = result; }));
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (bobs < 0 && Clock::now() < end) bob.WaitFor(-1, 5);
  ASSERT_EQ(bobs, 0);

  GameFlow* flow = GameFlow::Acquire();
  RaceData& race = flow->Race();
  race.playerInfo[0].Type = PLAYERTYPE_REMOTE;
  race.playerInfo[1].Type = PLAYERTYPE_LOCAL;
  race.playerInfo[1].Primary = 1;
  OnlineServiceManager manager(ann.net.context, OnlineServiceManager::Setup{});
  PresenceStatusOf status(ann.connection.get());
  OnlineSessionParts parts;
  parts.presence = &status;
  MessageQueue messages;
  {
    OnlineSession session(ann.net.context, manager, &messages, parts);
    {
      ReplicationScope::Use use(ann.net.context.replication);
      ASSERT_TRUE(session.Host());
    }
    int32_t id = 0;
    {
      ReplicationScope::Use use(ann.net.context.replication);
      id = int32_t(LoadLE32(session.Replicated()->SessionId.Get().data()));
    }
    const auto listed = ListedSession(lobby.Port("udp-availability"), id, ann.connection->ProfileId());
    auto endRace = [&](uint32_t seed, int32_t result, int32_t position, int32_t points) {
      {
        ReplicationScope::Use use(ann.net.context.replication);
        session.Replicated()->RandomSeed.Set(seed);
      }
      race.postRace.Result = result;
      race.postRace.PlayerPosition[1] = position;
      race.postRace.RacePoints[1] = points;
      session.EndRace();
    };
    // One result per session: the later races add nothing.
    endRace(11, RESULT_FINISHED, 2, 8);
    endRace(12, RESULT_ABORTED, 1, 10);
    endRace(13, RESULT_FINISHED, 1, 10);
    std::string page;
    while (page.find("races 1") == std::string::npos && Clock::now() < end) {
      ann.WaitFor(-1, 50);
      page = LadderPage(lobby.Port("tcp-web"), ann.connection->ProfileId());
    }
    for (int i = 0; i < 20; ++i) ann.WaitFor(-1, 10);
    page = LadderPage(lobby.Port("tcp-web"), ann.connection->ProfileId());
    EXPECT_NE(page.find("position 2\npoints 8\nraces 1\nwins 0"), std::string::npos) << page;
  }
  messages.Shutdown();
  GameFlow::Release();
}

TEST_P(PresenceLobbyTest, NoServerAndAChangedKeyAreReported) {
  test::TempFolder other;
  uint16_t port = 0;
  {
    test::LobbyProcess lobby(LobbyArgs(folder_.path), folder_.path);
    ASSERT_TRUE(lobby.Ok());
    port = lobby.Port("tcp-presence");
    Game game(folder_.path, port, "one");
    game.connection->CheckAccount("nobody@example.com");
    EXPECT_EQ(game.WaitFor(EVENT_GAMESPY_EMAIL_CHECKED), 0);
  }
  {
    // Nothing listens there now.
    Game game(folder_.path, port, "one");
    game.connection->CheckAccount("nobody@example.com");
    EXPECT_EQ(game.WaitFor(EVENT_GAMESPY_ERROR), 263);
  }
  // Another server (another key) on the same host: the pin does not hold.
  test::LobbyProcess lobby(LobbyArgs(other.path), other.path);
  ASSERT_TRUE(lobby.Ok());
  Game game(folder_.path, lobby.Port("tcp-presence"), "one");
  game.connection->CheckAccount("nobody@example.com");
  EXPECT_EQ(game.WaitFor(EVENT_GAMESPY_ERROR), 264);
}

INSTANTIATE_TEST_SUITE_P(Stores, PresenceLobbyTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Postgres" : "Sqlite"; });

}  // namespace
}  // namespace vv
