// The friends' data on each store: friendships both ways, the cap of 100
// per profile on either side, requests kept until answered, and where a
// logged-in profile is held.

#include "FriendsStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "LobbyProcess.h"
#include "LobbyStore.h"
#include "LobbyTestDatabase.h"
#include "LobbyTestStore.h"
#include "platform/matchmaking/FriendsWire.h"

namespace vv::lobby {
namespace {

class FriendsStoreTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !test::TestPostgres()) GTEST_FAIL() << test::kNoPostgres;
    ASSERT_TRUE(db_.Open(GetParam(), folder_.path)) << db_.error;
    store_ = db_.store.get();
    friends_ = std::make_unique<FriendsStore>(*store_);
  }
  // A new profile with that nick as its unique nick.
  int32_t Profile(const std::string& nick) {
    int64_t account = 0;
    int32_t profile = 0;
    EXPECT_EQ(store_->CreatePresenceAccount(nick + "@example.com", "hash", nick, &account, &profile), 0);
    return profile;
  }
  void BeFriends(int32_t a, int32_t b) {
    ASSERT_EQ(friends_->AddRequest(a, b, "Hello."), 0);
    ASSERT_EQ(friends_->Authorise(b, a), 0);
  }

  test::TempFolder folder_;
  test::LobbyTestStore db_;
  LobbyStore* store_ = nullptr;
  std::unique_ptr<FriendsStore> friends_;
};

TEST_P(FriendsStoreTest, RequestsWaitUntilAnsweredAndMakeFriendsBothWays) {
  const int32_t ann = Profile("Ann"), bob = Profile("Bob");
  std::vector<int32_t> found;
  ASSERT_TRUE(friends_->SearchUniqueNick("BOB", &found));
  EXPECT_EQ(found, std::vector<int32_t>{bob});
  EXPECT_EQ(friends_->Authorise(bob, ann), kGpAuthAddBadFrom);  // nothing asked yet
  EXPECT_EQ(friends_->AddRequest(ann, bob, "Hello."), 0);
  EXPECT_EQ(friends_->AddRequest(ann, bob, "Again."), 0);  // one request, its reason renewed
  std::vector<std::pair<int32_t, std::string>> waiting;
  ASSERT_TRUE(friends_->RequestsTo(bob, &waiting));
  EXPECT_EQ(waiting, (std::vector<std::pair<int32_t, std::string>>{{ann, "Again."}}));
  EXPECT_EQ(friends_->Authorise(bob, ann), 0);
  EXPECT_EQ(friends_->AreFriends(ann, bob), 1);
  EXPECT_EQ(friends_->AreFriends(bob, ann), 1);
  waiting.clear();
  ASSERT_TRUE(friends_->RequestsTo(bob, &waiting));
  EXPECT_TRUE(waiting.empty());
  EXPECT_EQ(friends_->AddRequest(bob, ann, "Hi."), kGpAddBuddyAlreadyBuddy);
  ASSERT_TRUE(friends_->Remove(bob, ann));
  EXPECT_EQ(friends_->AreFriends(ann, bob), 0);
  // Denied: the request goes, nobody is a friend.
  EXPECT_EQ(friends_->AddRequest(ann, bob, "Hello."), 0);
  ASSERT_TRUE(friends_->Deny(bob, ann));
  EXPECT_EQ(friends_->Authorise(bob, ann), kGpAuthAddBadFrom);
}

TEST_P(FriendsStoreTest, AHundredFriendsFillAList) {
  const int32_t hub = Profile("Hub");
  std::vector<int32_t> others;
  for (int i = 0; i < 101; ++i) others.push_back(Profile("P" + std::to_string(i)));
  // A request that waits while the list fills is refused at its answer.
  ASSERT_EQ(friends_->AddRequest(others[100], hub, "Late."), 0);
  for (int i = 0; i < 100; ++i) BeFriends(hub, others[size_t(i)]);
  std::vector<int32_t> all;
  ASSERT_TRUE(friends_->Friends(hub, &all));
  EXPECT_EQ(all.size(), 100u);
  EXPECT_EQ(friends_->Authorise(hub, others[100]), kGpAddBuddyListFull);
  EXPECT_EQ(friends_->AreFriends(hub, others[100]), 0);
  // To or from a full list.
  EXPECT_EQ(friends_->AddRequest(hub, others[100], "Hello."), kGpAddBuddyListFull);
  const int32_t late = Profile("Late");
  EXPECT_EQ(friends_->AddRequest(late, hub, "Hello."), kGpAddBuddyListFull);
}

TEST_P(FriendsStoreTest, APresenceRowGoesOnlyWithTheConnectionHoldingIt) {
  const int32_t ann = Profile("Ann");
  FriendsStore::Presence first{"one", 1, 1, "Online", "velvane2ps2"};
  ASSERT_TRUE(friends_->SetPresence(ann, first));
  FriendsStore::Presence newer{"two", 5, 2, "Playing", "velvane2ps2://10.0.0.5:23756/7/9"};
  ASSERT_TRUE(friends_->SetPresence(ann, newer));
  EXPECT_EQ(friends_->ClearPresence(ann, "one", 1), 0);  // the older log-out leaves the newer
  FriendsStore::Presence now;
  ASSERT_EQ(friends_->FindPresence(ann, &now), 1);
  EXPECT_EQ(now.holder, "two");
  EXPECT_EQ(now.location, newer.location);
  EXPECT_EQ(friends_->ClearPresence(ann, "two", 5), 1);
  EXPECT_EQ(friends_->FindPresence(ann, &now), 0);

  // Deliveries for a process come back in order and once.
  ASSERT_TRUE(friends_->Post("two", 5, {1, 2, 3}));
  ASSERT_TRUE(friends_->Post("two", 6, {}));
  ASSERT_TRUE(friends_->Post("one", 1, {9}));
  std::vector<FriendsStore::Delivery> got;
  ASSERT_TRUE(friends_->Take("two", &got));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].connection, 5u);
  EXPECT_EQ(got[0].frame, (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_TRUE(got[1].frame.empty());
  got.clear();
  ASSERT_TRUE(friends_->Take("two", &got));
  EXPECT_TRUE(got.empty());
}

// Log-ins and statuses write their rows in the store worker's batches:
// there the friends transaction is the batch's, held until the batch ends
// and committed or rolled back with it.
TEST_P(FriendsStoreTest, InAWriteBatchTheFriendsTransactionIsTheBatchs) {
  const int32_t ann = Profile("Ann"), bob = Profile("Bob");
  std::string error;
  std::unique_ptr<LobbyStore> other =
      GetParam() ? OpenPostgresStore(db_.pg->Conninfo(), &error) : OpenSqliteStore(folder_.path, &error);
  ASSERT_TRUE(other) << error;
  // PostgreSQL shows who holds the friends lock in this database.
  auto locksHeld = [&] {
    LobbyStore::TextRows rows;
    EXPECT_TRUE(other->FriendsQuery("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND granted AND "
                                    "database = (SELECT oid FROM pg_database WHERE datname = current_database())",
                                    {}, &rows));
    return rows.empty() ? std::string("?") : rows[0][0];
  };
  const FriendsStore::Presence here{"one", 1, 1, "Online", ""};
  for (bool commit : {false, true}) {
    ASSERT_TRUE(store_->BeginWrites());
    for (int32_t profile : {ann, bob})
      EXPECT_EQ(friends_->Locked([&] { return friends_->SetPresence(profile, here) ? 0 : -1; }), 0);
    if (GetParam()) {
      EXPECT_EQ(locksHeld(), "1");
    }
    ASSERT_TRUE(store_->EndWrites(commit));
    if (GetParam()) {
      EXPECT_EQ(locksHeld(), "0");
    }
    FriendsStore::Presence now;
    FriendsStore seen(*other);
    EXPECT_EQ(seen.FindPresence(ann, &now), commit ? 1 : 0) << commit;
    EXPECT_EQ(seen.FindPresence(bob, &now), commit ? 1 : 0) << commit;
  }
}

TEST_P(FriendsStoreTest, ASilentProcessIsSweptWithItsRowsAndALiveOneKept) {
  const int32_t ann = Profile("Ann"), bob = Profile("Bob"), cat = Profile("Cat");
  bool wasGone = false;
  ASSERT_TRUE(friends_->Beat("dead", 1000, &wasGone));
  EXPECT_TRUE(wasGone);  // new
  ASSERT_TRUE(friends_->Beat("live", 1000, &wasGone));
  ASSERT_TRUE(friends_->Beat("live", 9000, &wasGone));
  EXPECT_FALSE(wasGone);
  ASSERT_TRUE(friends_->SetPresence(ann, {"dead", 1, 1, "Online", ""}));
  ASSERT_TRUE(friends_->SetPresence(bob, {"live", 2, 1, "Online", ""}));
  // A holder that never stamped (a process of an older server).
  ASSERT_TRUE(friends_->SetPresence(cat, {"unstamped", 3, 1, "Online", ""}));
  ASSERT_TRUE(friends_->Post("dead", 1, {7}));

  std::vector<int32_t> out;
  ASSERT_TRUE(friends_->SweepSilent(1000, &out));  // nothing older than 1000 but the orphan
  EXPECT_EQ(out, std::vector<int32_t>{cat});
  out.clear();
  ASSERT_TRUE(friends_->SweepSilent(5000, &out));
  EXPECT_EQ(out, std::vector<int32_t>{ann});
  FriendsStore::Presence now;
  EXPECT_EQ(friends_->FindPresence(ann, &now), 0);
  EXPECT_EQ(friends_->FindPresence(bob, &now), 1);
  std::vector<FriendsStore::Delivery> got;
  ASSERT_TRUE(friends_->Take("dead", &got));
  EXPECT_TRUE(got.empty());
  // Swept once: the next sweep finds nothing; the dead holder's next beat
  // (a process that was only stalled) learns it was taken for gone.
  out.clear();
  ASSERT_TRUE(friends_->SweepSilent(5000, &out));
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(friends_->Beat("dead", 9500, &wasGone));
  EXPECT_TRUE(wasGone);
  // A clean end removes the stamp with the rows.
  ASSERT_TRUE(friends_->ClearHolder("live"));
  ASSERT_TRUE(friends_->Beat("live", 9600, &wasGone));
  EXPECT_TRUE(wasGone);
}

// Another process holds the friends lock (PostgreSQL: processes share
// one database): this one's polls still take their deliveries, and a
// sweep gives up after its wait instead of holding up the poll, then
// sweeps once the lock is free.
TEST_P(FriendsStoreTest, WhileAnotherProcessHoldsTheLockDeliveriesAreTakenAndASweepWaitsItsTurn) {
  if (!GetParam()) GTEST_SKIP() << "one process alone";
  const int32_t ann = Profile("Ann");
  std::string error;
  std::unique_ptr<LobbyStore> other = OpenPostgresStore(db_.pg->Conninfo(), &error);
  ASSERT_TRUE(other) << error;
  bool wasGone = false;
  ASSERT_TRUE(friends_->Beat("dead", 1000, &wasGone));
  ASSERT_TRUE(friends_->SetPresence(ann, {"dead", 1, 1, "Online", ""}));
  ASSERT_TRUE(friends_->Post("live", 5, {1, 2}));
  ASSERT_TRUE(friends_->Post("live", 6, {3}));
  ASSERT_TRUE(other->FriendsBegin(0));

  // On a thread of its own, so that a wait for the lock shows as work
  // still under way when the holder lets go.
  std::atomic<bool> done{false};
  bool took = false, swept = true;
  std::vector<FriendsStore::Delivery> got;
  std::vector<int32_t> out;
  std::thread poll([&] {
    took = friends_->Take("live", &got);
    swept = friends_->SweepSilent(5000, &out);
    done = true;
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool doneWhileHeld = done;
  other->FriendsEnd(false);
  poll.join();
  EXPECT_TRUE(doneWhileHeld);
  EXPECT_TRUE(took);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].connection, 5u);
  EXPECT_EQ(got[1].frame, (std::vector<unsigned char>{3}));
  EXPECT_FALSE(swept);
  EXPECT_TRUE(out.empty());

  ASSERT_TRUE(friends_->SweepSilent(5000, &out));
  EXPECT_EQ(out, std::vector<int32_t>{ann});
}

// A process stopped (SIGSTOP) while its store holds the friends lock: the
// database ends its session once it sits idle in its transaction past the
// store's limit, so the others' sweep goes on. When the process runs
// again its transaction fails up to its end, as the database failed it,
// and the store connects again with its settings.
TEST_P(FriendsStoreTest, AProcessStoppedHoldingTheLockLosesItsSessionAndConnectsAgain) {
  if (!GetParam()) GTEST_SKIP() << "one process alone";
  const int32_t ann = Profile("Ann");
  bool wasGone = false;
  ASSERT_TRUE(friends_->Beat("stopped", 1000, &wasGone));
  ASSERT_TRUE(friends_->SetPresence(ann, {"stopped", 1, 1, "Online", ""}));
  const std::string conninfo = db_.pg->Conninfo();
  const pid_t child = fork();
  if (child == 0) {
    // Only what this process opens itself is used here, and it leaves by
    // _exit: the parent's connection and folders stay the parent's.
    std::string error;
    std::unique_ptr<LobbyStore> store = OpenPostgresStore(conninfo, &error, 1000);
    if (!store || !store->FriendsBegin(0)) _exit(10);
    raise(SIGSTOP);
    LobbyStore::TextRows rows;
    if (store->FriendsQuery("SELECT 1", {}, &rows)) _exit(11);
    if (store->FriendsEnd(true)) _exit(12);
    if (!store->FriendsQuery("SELECT current_setting('idle_in_transaction_session_timeout')", {}, &rows)) _exit(13);
    _exit(rows.size() == 1 && rows[0][0] == "1s" ? 0 : 14);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;

  std::vector<int32_t> out;
  bool swept = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!swept && std::chrono::steady_clock::now() < end) swept = friends_->SweepSilent(5000, &out);
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(swept);
  EXPECT_EQ(out, std::vector<int32_t>{ann});
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, FriendsStoreTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Postgres" : "Sqlite"; });

}  // namespace
}  // namespace vv::lobby
