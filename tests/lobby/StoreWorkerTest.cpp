/*
 * Runs store jobs through StoreWorker's lanes and checks where they run, in what order they come
 * back and what is left in the database. A job goes in with a key, work that gets a lane's store
 * and a completion; the completion runs only when the submitting thread calls RunFinished, which
 * Settle does in a loop. The fixture's own store stands for the loop's connection and reads back
 * what the lanes wrote. The last test needs Postgres, because there the server ends a lane's
 * session in the middle of a batch.
 */
#include "StoreWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "FriendsStore.h"
#include "LobbyProcess.h"
#include "LobbyStore.h"
#include "LobbyTestStore.h"
#include "platform/Sockets.h"

namespace vv::lobby {
namespace {

class StoreWorkerTest : public testing::Test {
 protected:
  // Migrates before any worker starts, since the stores that Opener makes open the same folder and
  // do not migrate it.
  void SetUp() override {
    std::string error;
    store_ = OpenSqliteStore(folder_.path, &error);
    ASSERT_TRUE(store_) << error;
    ASSERT_TRUE(store_->Migrate(LobbyMigrations())) << store_->Error();
  }
  // Each call opens one more store on the same folder. The function holds this, so it must not be
  // used after the fixture is gone.
  StoreWorker::Opener Opener() {
    return [this](std::string* error) { return OpenSqliteStore(folder_.path, error); };
  }
  // Runs completions until `done` holds (`limit` at most).
  template <typename Done>
  bool Settle(StoreWorker& worker, Done done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      // Waits on the worker's descriptor for 50 ms at most, so the time limit is looked at again
      // even when nothing finishes. RunFinished is called after a timeout too.
      platform::PollEntry e{worker.Descriptor(), true};
      platform::PollSockets(&e, 1, 50);
      worker.RunFinished();
    }
    // Asked once more, so a completion run in the last round before the limit still counts.
    return done();
  }
  test::TempFolder folder_;
  std::unique_ptr<LobbyStore> store_;
};

TEST_F(StoreWorkerTest, JobsOfOneKeyRunAndComeBackInOrderOnTheLoopsThreadOnTheirLanesStores) {
  StoreWorker worker(*store_);
  std::string error;
  ASSERT_TRUE(worker.Start(3, Opener(), &error)) << error;
  ASSERT_EQ(worker.Lanes(), 3u);
  const std::thread::id loop = std::this_thread::get_id();
  // Guards ran, elsewhere and ownStore, which several lanes write. back and onLoop need no lock,
  // as completions run on this thread inside Settle.
  std::mutex lock;
  std::map<uint64_t, std::vector<int>> ran, back;
  bool elsewhere = true, onLoop = true, ownStore = true;
  constexpr int kJobs = 300;
  for (int i = 0; i < kJobs; ++i) {
    // Seven keys on three lanes, so some keys have to share a lane. Key 0 gets jobs 0, 7, 14 and
    // so on; with every third job unbatched, 0 is plain while 7 and 14 are batched, and their
    // order must hold across both sorts.
    const uint64_t key = uint64_t(i % 7);
    worker.Submit(
        key,
        [&, key, i](LobbyStore& store) {
          std::lock_guard<std::mutex> hold(lock);
          ran[key].push_back(i);
          elsewhere = elsewhere && std::this_thread::get_id() != loop;
          ownStore = ownStore && &store != store_.get();
        },
        [&, key, i] {
          back[key].push_back(i);
          onLoop = onLoop && std::this_thread::get_id() == loop;
        },
        i % 3 != 0);
  }
  size_t total = 0;
  ASSERT_TRUE(Settle(worker, [&] {
    total = 0;
    for (const auto& [key, order] : back) total += order.size();
    return total == kJobs;
  }));
  EXPECT_TRUE(elsewhere);
  EXPECT_TRUE(onLoop);
  EXPECT_TRUE(ownStore);
  for (const auto& [key, order] : back) {
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "key " << key;
    // ran is read without the lock because every job has come back by now.
    EXPECT_EQ(order, ran[key]) << "key " << key;
  }
}

TEST_F(StoreWorkerTest, BatchedWritesAllLandAndAWorkerNotStartedRunsAtOnce) {
  // Presence rows in batches on a lane: every one is kept.
  StoreWorker worker(*store_);
  std::string error;
  ASSERT_TRUE(worker.Start(1, Opener(), &error)) << error;
  int back = 0;
  // Each job inserts a profile id of its own, 100001 to 100200, so a lost write lowers the count.
  // The jobs ignore the query's result; the count below is what catches a failure.
  for (int i = 0; i < 200; ++i)
    worker.Submit(
        uint64_t(i),
        [i](LobbyStore& store) {
          store.FriendsQuery("INSERT INTO friend_presence (profile_id, holder, connection, status, status_text, "
                             "location) VALUES (CAST($1 AS INTEGER), 'h', 1, 0, '', '')",
                             {std::to_string(100001 + i)}, nullptr);
        },
        [&back] { ++back; }, true);
  ASSERT_TRUE(Settle(worker, [&] { return back == 200; }));
  LobbyStore::TextRows rows;
  // Read on another connection than the lane's, right after the last completion, so a completion
  // that came before its commit could fail this.
  ASSERT_TRUE(store_->FriendsQuery("SELECT COUNT(*) FROM friend_presence", {}, &rows));
  EXPECT_EQ(rows.at(0).at(0), "200");

  // Without Start, Submit runs the job on the store given to the constructor and then the
  // completion, both before it returns; nothing here calls RunFinished.
  StoreWorker now(*store_);
  LobbyStore* used = nullptr;
  bool done = false;
  now.Submit(1, [&used](LobbyStore& store) { used = &store; }, [&done] { done = true; });
  EXPECT_EQ(used, store_.get());
  EXPECT_TRUE(done);
}

TEST_F(StoreWorkerTest, AStoreThatCannotOpenStartsNoLane) {
  StoreWorker worker(*store_);
  std::string error;
  int opened = 0;
  EXPECT_FALSE(worker.Start(
      3,
      [&](std::string* why) -> std::unique_ptr<LobbyStore> {
        // The first store opens and the second is refused, so Start fails with one already made;
        // it must pass on the opener's text and keep no lane.
        if (++opened == 2) {
          *why = "refused";
          return nullptr;
        }
        return OpenSqliteStore(folder_.path, why);
      },
      &error));
  EXPECT_EQ(error, "refused");
  EXPECT_EQ(worker.Lanes(), 0u);
}

// A lane starved between two statements of a batch past the idle limit:
// the database ends its session and the batch's transaction with it.
// Every write of the batch still lands, once, on the connection made
// again.
TEST_F(StoreWorkerTest, ABatchWhoseTransactionTheDatabaseEndedIsWrittenAgainOnce) {
  if (!test::TestPostgres()) GTEST_FAIL() << test::kNoPostgres;
  test::LobbyTestStore db;
  ASSERT_TRUE(db.Open(true, folder_.path)) << db.error;
  const std::string conninfo = db.pg->Conninfo();
  std::string error;
  // A connection outside the lane, so it outlives the session that is ended. The first job uses it
  // on the lane's thread, and this thread only after all three completions are back.
  std::unique_ptr<LobbyStore> watcher = OpenPostgresStore(conninfo, &error);
  ASSERT_TRUE(watcher) << error;
  StoreWorker worker(*db.store);
  ASSERT_TRUE(worker.Start(1, [&](std::string* why) { return OpenPostgresStore(conninfo, why, 1000); }, &error))
      << error;

  // Held on the lane, so that the three batched jobs wait in a row.
  std::atomic<bool> release{false};
  worker.Submit(0, [&](LobbyStore&) { while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
                [] {});
  std::atomic<int> firstRuns{0};
  std::atomic<bool> ended{false};
  int back = 0;
  worker.Submit(
      1,
      [&](LobbyStore& store) {
        // Written before the stall, so the transaction has something to lose when the session
        // ends.
        FriendsStore(store).SetPresence(100001, {"here", 1, 1, "Online", ""});
        // The job runs again with its batch; the second time it only writes and does not stall.
        if (firstRuns++ > 0) return;
        // The stall: until the server has ended this session.
        LobbyStore::TextRows pid;
        if (!store.FriendsQuery("SELECT pg_backend_pid()", {}, &pid) || pid.size() != 1) return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Gives up after 60 s, well inside the 120 s that Settle allows, so a session that is
        // never ended fails the test instead of hanging the lane.
        while (!ended && std::chrono::steady_clock::now() < end) {
          LobbyStore::TextRows alive;
          ended = watcher->FriendsQuery("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = CAST($1 AS INTEGER)",
                                        {pid[0][0]}, &alive) &&
                  alive.size() == 1 && alive[0][0] == "0";
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      },
      [&back] { ++back; }, true);
  // A post adds a delivery each time, so a batch written twice would leave two; the presence
  // checks would not show that.
  worker.Submit(
      2, [](LobbyStore& store) { FriendsStore(store).Post("there", 7, {1, 2, 3}); }, [&back] { ++back; }, true);
  worker.Submit(
      3, [](LobbyStore& store) { FriendsStore(store).SetPresence(100002, {"here", 2, 1, "Online", ""}); },
      [&back] { ++back; }, true);
  release = true;
  ASSERT_TRUE(Settle(worker, [&] { return back == 3; }, std::chrono::seconds(120)));
  // Without this the test could pass with the transaction never lost.
  ASSERT_TRUE(ended) << "the database never ended the idle session";
  // Once in the transaction that was lost and once in the batch written again.
  EXPECT_EQ(firstRuns, 2);

  FriendsStore rows(*watcher);
  FriendsStore::Presence where;
  EXPECT_EQ(rows.FindPresence(100001, &where), 1);
  EXPECT_EQ(rows.FindPresence(100002, &where), 1);
  std::vector<FriendsStore::Delivery> got;
  ASSERT_TRUE(rows.Take("there", &got));
  EXPECT_EQ(got.size(), 1u) << "the batch's writes went twice, or never";
}

}  // namespace
}  // namespace vv::lobby
