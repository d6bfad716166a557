/*
 * Runs the ladder's store and its web page against a real database, once on SQLite and once on
 * PostgreSQL. The fixture seeds two profiles that tie on points, and the tests read them back
 * through the store, through the page function and over HTTP. The parsing of the query text is
 * tested by itself, without a store.
 */
#include "LadderWeb.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>

#include "LobbyTestDatabase.h"

namespace vv::lobby {
namespace {

enum class Backend { kSqlite, kPostgres };

class LadderTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    std::string error;
    if (GetParam() == Backend::kPostgres) {
      // A skip in SetUp also keeps the test body from running, so store_ is not used while null.
      if (!test::TestPostgres()) GTEST_SKIP() << test::kNoPostgres;
      pg_ = std::make_unique<test::PostgresDatabase>();
      ASSERT_TRUE(pg_->Ok());
      store_ = OpenPostgresStore(pg_->Conninfo(), &error);
    } else {
      store_ = OpenSqliteStore(folder_.path, &error);
    }
    ASSERT_TRUE(store_) << error;
    ASSERT_TRUE(store_->Migrate(LobbyMigrations())) << store_->Error();
    // A: a win for 10 and a third place for 6; B: a second place for 16.
    ASSERT_EQ(store_->AddLadderResult({kA, 5, 1000, 1, 10}), 0);
    ASSERT_EQ(store_->AddLadderResult({kA, 6, 2000, 3, 6}), 0);
    ASSERT_EQ(store_->AddLadderResult({kB, 5, 1000, 2, 16}), 0);
  }
  // A missing profile fails the EXPECT but still returns a default standing, since ASSERT cannot
  // be used in a function that returns a value.
  LobbyStore::LadderStanding Standing(int32_t profile) {
    LobbyStore::LadderStanding s;
    EXPECT_EQ(store_->FindLadderStanding(profile, &s), 1);
    return s;
  }

  static constexpr int32_t kA = 100001;
  static constexpr int32_t kB = 100002;
  // Members are destroyed in reverse order, so the store closes before its database or folder
  // goes.
  test::TempFolder folder_;
  std::unique_ptr<test::PostgresDatabase> pg_;
  std::unique_ptr<LobbyStore> store_;
};

TEST_P(LadderTest, PointsAddUpTiesGoToTheLowerIdAndReplaysAreRefused) {
  const auto a = Standing(kA);
  // Both have 16 points (A 10 + 6, B 16), so the lower id, 100001, comes first. A's places 1 and 3
  // make one win and two podiums.
  EXPECT_EQ(a.position, 1);
  EXPECT_EQ(a.points, 16);
  EXPECT_EQ(a.races, 2);
  EXPECT_EQ(a.wins, 1);
  EXPECT_EQ(a.podiums, 2);
  const auto b = Standing(kB);
  EXPECT_EQ(b.position, 2);
  EXPECT_EQ(b.points, 16);
  EXPECT_EQ(b.wins, 0);
  // The same profile and session again, even with other figures or
  // another start: one result per session.
  EXPECT_EQ(store_->AddLadderResult({kA, 5, 1000, 1, 50}), 1);
  EXPECT_EQ(store_->AddLadderResult({kA, 5, 3000, 1, 50}), 1);
  EXPECT_EQ(Standing(kA).points, 16);
  // A's next session moves A alone.
  EXPECT_EQ(store_->AddLadderResult({kA, 7, 3000, 8, 1}), 0);
  EXPECT_EQ(Standing(kA).points, 17);
  EXPECT_EQ(Standing(kB).points, 16);
  LobbyStore::LadderStanding none;
  // 0 means no row for that profile, as against 1 when one is found.
  EXPECT_EQ(store_->FindLadderStanding(100003, &none), 0);
}

TEST_P(LadderTest, PageAnswersOnlyDecimalPids) {
  const std::string good = std::to_string(kA);
  const WebPage page = LadderPositionPage(*store_, &good);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("position 1\npoints 16\nraces 2\nwins 1"), std::string::npos) << page.body;
  // The largest int32 is a valid pid that merely has no entry; one more, 2147483648, is refused
  // below.
  const std::string unknown = "2147483647";
  EXPECT_NE(LadderPositionPage(*store_, &unknown).body.find("no ladder entry"), std::string::npos);
  for (const char* bad : {"1 OR 1=1", "-5", "100000000000000000000", "", "0", "2147483648", "+5", "12a", " 7"}) {
    const std::string text = bad;
    EXPECT_EQ(LadderPositionPage(*store_, &text).status, 400) << bad;
  }
  EXPECT_EQ(LadderPositionPage(*store_, nullptr).status, 400);
  EXPECT_EQ(Standing(kA).points, 16);
  EXPECT_EQ(Standing(kB).points, 16);
}

TEST(LadderPidText, TakesTheOnePidOfTheRawQuery) {
  struct Case {
    const char* query;
    // The expected text is percent-decoded but not checked as a number: %31%32 gives 12, the
    // cut-off escape %4 stays as it is, and a repeated pid gives none.
    const char* pid;  // null: none
  } cases[] = {{"pid=7", "7"}, {"a=1&pid=%31%32", "12"}, {"pid=1%20OR%201=1", "1 OR 1=1"}, {"pid=1&pid=2", nullptr},
               {"", nullptr},  {"xpid=3", nullptr},        {"pid=%4", "%4"}};
  for (const Case& c : cases) {
    const auto pid = LadderPidText(c.query);
    // Fatal, so that the dereference below has a value.
    ASSERT_EQ(pid.has_value(), c.pid != nullptr) << c.query;
    if (c.pid) {
      EXPECT_EQ(*pid, c.pid) << c.query;
    }
  }
}

TEST_P(LadderTest, ServedOverHttp) {
  // Declared before the web server, which takes it by reference, so it outlives the server.
  std::mutex lock;
  LadderWeb web(*store_, lock);
  std::string error;
  // Port 0 lets the system pick a free port, which Port() then reports.
  ASSERT_TRUE(web.Start("127.0.0.1", 0, &error)) << error;
  httplib::Client client("127.0.0.1", web.Port());
  const std::string path = kLadderPositionPath;
  auto answer = client.Get(path + "?pid=" + std::to_string(kB));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_NE(answer->body.find("position 2"), std::string::npos);
  // The decoded text that is no number, the negative, the missing and the doubled pid all end as
  // 400.
  for (const char* query : {"?pid=1%20OR%201=1", "?pid=-5", "", "?pid=1&pid=2"}) {
    answer = client.Get(path + query);
    ASSERT_TRUE(answer) << query;
    EXPECT_EQ(answer->status, 400) << query;
  }
  web.Stop();
}

INSTANTIATE_TEST_SUITE_P(Backends, LadderTest, testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const auto& info) { return info.param == Backend::kSqlite ? "Sqlite" : "Postgres"; });

}  // namespace
}  // namespace vv::lobby
