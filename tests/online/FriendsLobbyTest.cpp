// Friends between games logged in to started velvane-lobby processes:
// two processes on one PostgreSQL database, each game on its own, so that
// every request, status and invitation crosses from one process to the
// other through the store; and one process on SQLite, where they pass
// within the process.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "../lobby/LobbyProcess.h"
#include "../lobby/LobbyTestDatabase.h"
#include "OnlineTestContext.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/flow/AccountStore.h"
#include "net/NetContext.h"
#include "net/transport/NetAddressBlock.h"
#include "online/PresenceConnection.h"
#include "online/PresenceFriendsList.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/PresenceClient.h"

namespace vv {
namespace {

namespace p = platform;
using Clock = std::chrono::steady_clock;

struct Join {
  net::NetAddressBlock block;
  uint32_t session = 0;
  int32_t timeoutMs = 0;
};

// One game: its socket layer, store, queue, presence connection and
// friends list, the joins it hands on recorded.
struct Game {
  Game(const std::string& folder, uint16_t port, const std::string& name) {
    net.context.sockets.Startup();
    auto client = std::make_unique<p::PresenceClient>(PresenceProxyCalls(net.context.sockets.Proxy()),
                                                      folder + "/lobby_keys-" + name);
    client->SetServer("127.0.0.1", p::HostToNet32(0x7f000001u), port);
    queue.AddListener(&Take, 0xFFFFFFFFu, this);
    connection = std::make_unique<PresenceConnection>(std::move(client), &store, &queue,
                                                      folder + "/" + name + "-accounts.dat");
    PresenceFriendsList::Sources sources;
    sources.presence = [this] { return connection.get(); };
    static int session = 0;
    // A session only to join with: the join is recorded, nothing else
    // touches it.
    sources.session = [](bool make) { return make ? reinterpret_cast<net::Session*>(&session) : nullptr; };
    sources.join = [this](net::Session&, const net::NetAddressBlock& b, uint32_t id, int32_t ms) {
      joins.push_back({b, id, ms});
    };
    friends = std::make_unique<PresenceFriendsList>(sources);
  }
  ~Game() {
    friends.reset();
    connection.reset();
    net.context.sockets.Shutdown();
  }
  static void Take(const Message& m, void* user) {
    static_cast<Game*>(user)->seen.push_back({m.id, m.data.AsInt()});
  }
  void Pump() {
    friends->Tick();
    connection->Process();
    queue.Process(0);
  }
  // The data of the first message of the id, taken, or -1.
  int32_t Seen(int32_t id) {
    for (size_t i = 0; i < seen.size(); ++i)
      if (seen[i].first == id) {
        const int32_t data = seen[i].second;
        seen.erase(seen.begin() + long(i));
        return data;
      }
    return -1;
  }
  bool Has(int64_t id, FriendRecord* out = nullptr) {
    FriendRecord r;
    const bool found = friends->FindFriend(id, &r);
    if (out) *out = r;
    return found;
  }

  test::OnlineTestContext net;
  AccountStore store;
  MessageQueue queue;
  std::vector<std::pair<int32_t, int32_t>> seen;
  std::unique_ptr<PresenceConnection> connection;
  std::unique_ptr<PresenceFriendsList> friends;
  std::vector<Join> joins;
};

// Pumps every game until `done` holds; false after `seconds`.
bool PumpUntil(std::initializer_list<Game*> games, const std::function<bool()>& done, double seconds = 15) {
  const auto end = Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
  while (Clock::now() < end) {
    for (Game* g : games) g->Pump();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A new account with one profile of that nick, logged in: its profile id.
int32_t Register(Game& g, const std::string& nick) {
  g.connection->CreateAccount(nick + "@example.com", nick, "pw-" + nick, true);
  if (!PumpUntil({&g}, [&] { return g.Seen(EVENT_GAMESPY_USER_CREATED) >= 0; })) return 0;
  g.connection->Login();
  if (!PumpUntil({&g}, [&] { return g.Seen(EVENT_GAMESPY_CONNECTED) >= 0; })) return 0;
  return g.connection->ProfileId();
}

// Where B's session is: 10.0.0.5:23756, machine 7, session 9.
struct BSession : PresenceSessionSource {
  bool SessionExists() const override { return true; }
  bool HostConnected() const override { return true; }
  net::NetAddressBlock NetworkId() const override {
    net::NetAddressBlock b;
    b.id = 7;
    b.entries[0].address = {10, 0, 0, 5};
    b.entries[0].port = 23756;
    return b;
  }
  int32_t SessionId() const override { return 9; }
};

// Two server processes on one PostgreSQL database (param true), or one
// process on SQLite serving both games.
class FriendsLobbyTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::vector<std::string> args = {"--data", folder_.path, "--hash-cost", "min", "--presence-timeout-ms",
                                     std::to_string(kSilenceMs)};
    if (GetParam()) {
      if (!test::TestPostgres()) GTEST_FAIL() << test::kNoPostgres;
      pg_ = std::make_unique<test::PostgresDatabase>();
      args.push_back("--db");
      args.push_back(pg_->Conninfo());
    }
    for (int i = 0; i < (GetParam() ? 2 : 1); ++i) {
      lobbies_[i] = std::make_unique<test::LobbyProcess>(args, folder_.path);
      ASSERT_TRUE(lobbies_[i]->Ok());
    }
  }
  static constexpr int kSilenceMs = 2000;
  uint16_t Port(int i) { return (lobbies_[i] ? lobbies_[i] : lobbies_[0])->Port("tcp-presence"); }

  test::TempFolder folder_;
  std::unique_ptr<test::PostgresDatabase> pg_;
  std::unique_ptr<test::LobbyProcess> lobbies_[2];
};

TEST_P(FriendsLobbyTest, ARequestByNickMakesFriendsWhoSeeEachOthersGame) {
  Game a(folder_.path, Port(0), "a");
  Game b(folder_.path, Port(1), "b");
  const int32_t ann = Register(a, "Ann");
  const int32_t bob = Register(b, "Bob");
  ASSERT_TRUE(ann) << a.seen.size();
  ASSERT_TRUE(bob) << b.seen.size() << " " << (b.seen.empty() ? 0 : b.seen[0].first) << " "
                   << (b.seen.empty() ? 0 : b.seen[0].second);
  a.Pump();
  EXPECT_TRUE(a.friends->resultsReady);

  // By unique nick, in any case: B, logged in already, has the request
  // pushed to it (a loaded machine stretches how long that takes).
  a.friends->SendRequestToName("bob", false);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.Has(ann); }));
  FriendRecord record;
  b.Has(ann, &record);
  EXPECT_TRUE(record.receivedRequest);
  EXPECT_EQ(record.name, "Ann");
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return !a.seen.empty(); }));
  EXPECT_EQ(a.Seen(EVENT_FRIEND_REQUEST_COMPLETE), FriendsList::FRR_SUCCESS);

  // B authorises: both list each other online.
  b.friends->AnswerRequest(record, FriendsList::kAnswerYes);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] {
    FriendRecord ab, ba;
    return a.Has(bob, &ab) && b.Has(ann, &ba) && ab.online && ba.online;
  }));
  b.Has(ann, &record);
  EXPECT_FALSE(record.receivedRequest);
  EXPECT_TRUE(a.friends->IsFriend(bob));

  // A friend already: 1539 from the kit's list at once.
  a.friends->SendRequestToUser(bob, false);
  a.Pump();
  EXPECT_EQ(a.Seen(EVENT_FRIEND_REQUEST_COMPLETE), FriendsList::FRR_ALREADY_FRIEND);

  // B's status carries its session: A sees B playing and joinable, and
  // joins the block of that location.
  BSession where;
  PresenceConnection::SetSessionSource(&where);
  b.connection->RefreshStatus();
  PresenceConnection::SetSessionSource(nullptr);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.Has(bob, &record) && record.joinable; }));
  EXPECT_TRUE(record.playing);
  EXPECT_EQ(record.location, "velvane2ps2://10.0.0.5:23756/7/9");
  a.friends->JoinGame(record);
  ASSERT_EQ(a.joins.size(), 1u);
  EXPECT_EQ(a.joins[0].block.entries[0].address, (std::array<uint8_t, 4>{10, 0, 0, 5}));
  EXPECT_EQ(a.joins[0].block.entries[0].port, 23756);
  EXPECT_EQ(a.joins[0].block.id, 7u);
  EXPECT_EQ(a.joins[0].session, 9u);
  EXPECT_EQ(a.joins[0].timeoutMs, 10000);

  // An invitation and its acceptance cross both ways.
  a.friends->SendInvite(record, false);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.Has(ann, &record) && record.receivedInvite; }));
  b.friends->AnswerInvite(record, FriendsList::kInviteYes);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.Has(bob, &record) && !record.sentInvite; }));

  // C is no friend of B: it sees nothing of B, and what it sends B is
  // refused.
  Game c(folder_.path, Port(0), "c");
  const int32_t carl = Register(c, "Carl");
  ASSERT_TRUE(carl);
  FriendRecord toBob;
  toBob.userId = bob;
  c.friends->SendInvite(toBob, false);
  c.friends->CancelInvite(toBob);
  b.connection->RefreshStatus();
  PumpUntil({&b, &c}, [] { return false; }, 1.5);
  EXPECT_EQ(c.friends->GetNumFriends(), 0);
  EXPECT_FALSE(b.Has(carl));

  // Unknown names and the player's own id.
  c.friends->SendRequestToName("Nobody", false);
  ASSERT_TRUE(PumpUntil({&c}, [&] { return !c.seen.empty(); }));
  EXPECT_EQ(c.Seen(EVENT_FRIEND_REQUEST_COMPLETE), FriendsList::FRR_USER_NOT_FOUND);
  c.friends->SendRequestToUser(carl, false);
  c.Pump();
  EXPECT_EQ(c.Seen(EVENT_FRIEND_REQUEST_COMPLETE), FriendsList::FRR_SELF);

  // B logs in again on the first process: the older connection, on the
  // second, gets error 6.
  Game b2(folder_.path, Port(0), "b2");
  b2.connection->GetAccountProfiles("bob@example.com", "pw-Bob");
  ASSERT_TRUE(PumpUntil({&b2}, [&] { return b2.Seen(EVENT_GAMESPY_NICKS_RECEIVED) >= 0; }));
  b2.connection->Login();
  ASSERT_TRUE(PumpUntil({&b2}, [&] { return b2.Seen(EVENT_GAMESPY_CONNECTED) >= 0; }));
  ASSERT_TRUE(PumpUntil({&b}, [&] { return b.Seen(EVENT_GAMESPY_ERROR) == 6; }));
  EXPECT_FALSE(b.connection->LoggedIn());
  // The friend list came with the new log-in.
  ASSERT_TRUE(PumpUntil({&b2}, [&] { return b2.Has(ann); }));
}

TEST_P(FriendsLobbyTest, ARequestWaitsForTheTargetsNextLogIn) {
  Game a(folder_.path, Port(0), "a");
  const int32_t ann = Register(a, "Ann");
  ASSERT_TRUE(ann);
  int32_t dan = 0;
  {
    Game d(folder_.path, Port(1), "d");
    dan = Register(d, "Dan");
    ASSERT_TRUE(dan);
    d.connection->Logout();
    d.Pump();
  }
  a.friends->SendRequestToName("Dan", false);
  ASSERT_TRUE(PumpUntil({&a}, [&] { return !a.seen.empty(); }));
  EXPECT_EQ(a.Seen(EVENT_FRIEND_REQUEST_COMPLETE), FriendsList::FRR_SUCCESS);
  Game d(folder_.path, Port(1), "d2");
  d.connection->GetAccountProfiles("dan@example.com", "pw-Dan");
  ASSERT_TRUE(PumpUntil({&d}, [&] { return d.Seen(EVENT_GAMESPY_NICKS_RECEIVED) >= 0; }));
  d.connection->Login();
  FriendRecord record;
  ASSERT_TRUE(PumpUntil({&d}, [&] { return d.Has(ann, &record); }));
  EXPECT_TRUE(record.receivedRequest);
  // Denied: gone from D's list, and A never becomes D's friend.
  d.friends->AnswerRequest(record, FriendsList::kAnswerNo);
  PumpUntil({&a, &d}, [] { return false; }, 1);
  EXPECT_FALSE(d.Has(ann));
  EXPECT_FALSE(a.Has(dan));
}

// A server process killed outright removes nothing itself: the other
// process sweeps its rows once its heartbeat is silent, and its profiles'
// friends see them go offline. One only stalled that long writes its
// profiles back when it wakes, with what reached them meanwhile.
TEST_P(FriendsLobbyTest, AProfileOfAStalledOrKilledProcessGoesOfflineForItsFriends) {
  if (!GetParam()) GTEST_SKIP() << "one process alone";
  Game a(folder_.path, Port(0), "a");
  const int32_t ann = Register(a, "Ann");
  int32_t bob = 0;
  {
    Game b(folder_.path, Port(1), "b");
    bob = Register(b, "Bob");
    ASSERT_TRUE(ann && bob);
    a.friends->SendRequestToName("Bob", false);
    FriendRecord record;
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.Has(ann, &record); }));
    b.friends->AnswerRequest(record, FriendsList::kAnswerYes);
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.Has(bob, &record) && record.online; }));

    Game c(folder_.path, Port(0), "c");
    const int32_t carl = Register(c, "Carl");
    ASSERT_TRUE(carl);

    lobbies_[1]->Signal(SIGSTOP);
    ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Has(bob, &record) && !record.online; }, 15));
    // Bob's row was swept: Carl's request finds none and waits for Bob's
    // next log-in, and Bob's process, when it runs again, writes the row
    // back and brings Bob what waits for him.
    c.friends->SendRequestToName("Bob", false);
    int32_t sent = -1;
    ASSERT_TRUE(PumpUntil({&c}, [&] { return (sent = c.Seen(EVENT_FRIEND_REQUEST_COMPLETE)) >= 0; }));
    EXPECT_EQ(sent, FriendsList::FRR_SUCCESS);
    lobbies_[1]->Signal(SIGCONT);
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.Has(bob, &record) && record.online; }, 15));
    EXPECT_TRUE(b.connection->LoggedIn());
    ASSERT_TRUE(PumpUntil({&b}, [&] { return b.Has(carl, &record); }));
    EXPECT_TRUE(record.receivedRequest);

    ASSERT_EQ(lobbies_[1]->Stop(SIGKILL), -1);
    const auto killed = Clock::now();
    ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Has(bob, &record) && !record.online; }, 15));
    // Within the silence limit, a heartbeat and the poll that sweeps.
    EXPECT_LT(Clock::now() - killed, std::chrono::milliseconds(kSilenceMs + 3000));
    EXPECT_TRUE(a.connection->LoggedIn());
  }
  // The survivor's own log-ins were left alone, and Bob logs in there.
  Game b2(folder_.path, Port(0), "b2");
  b2.connection->GetAccountProfiles("bob@example.com", "pw-Bob");
  ASSERT_TRUE(PumpUntil({&b2}, [&] { return b2.Seen(EVENT_GAMESPY_NICKS_RECEIVED) >= 0; }));
  b2.connection->Login();
  FriendRecord record;
  ASSERT_TRUE(PumpUntil({&a, &b2}, [&] { return a.Has(bob, &record) && record.online && b2.Has(ann); }));
}

INSTANTIATE_TEST_SUITE_P(Lobbies, FriendsLobbyTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "TwoOnPostgres" : "OneOnSqlite"; });

}  // namespace
}  // namespace vv
