// The listings and NAT cookies of query and reporting, on both back ends.
#include <gtest/gtest.h>

#include <memory>

#include "LobbyStore.h"
#include "LobbyTestDatabase.h"

namespace vv::lobby {
namespace {

enum class Backend { kSqlite, kPostgres };

class ListingStoreTest : public testing::TestWithParam<Backend> {
 protected:
  // Every test starts on a newly opened and migrated store, so rows from one test don't show up in
  // another.
  void SetUp() override {
    std::string error;
    if (GetParam() == Backend::kPostgres) {
      if (!test::TestPostgres()) GTEST_SKIP() << test::kNoPostgres;
      pg_ = std::make_unique<test::PostgresDatabase>();
      ASSERT_TRUE(pg_->Ok());
      store_ = OpenPostgresStore(pg_->Conninfo(), &error);
    } else {
      store_ = OpenSqliteStore(folder_.path, &error);
    }
    ASSERT_TRUE(store_) << error;
    ASSERT_TRUE(store_->Migrate(LobbyMigrations())) << store_->Error();
  }
  // Declared before the store, so that the store is destroyed first and the folder and database
  // outlast it.
  test::TempFolder folder_;
  std::unique_ptr<test::PostgresDatabase> pg_;
  std::unique_ptr<LobbyStore> store_;
};

TEST_P(ListingStoreTest, ListingsAreKeyedBySourceAndInstanceAndAgeOut) {
  LobbyStore::Listing a;
  // The largest address, port and instance survive the trip.
  a.key = {0xFFFFFFFFu, 65535, 0xFFFFFFFFu};
  a.game = "velvane2pc";
  // Close to the top of 32 bits, so a column or conversion that is signed or too narrow would
  // show.
  a.seq = 0xFFFFFFFEu;
  a.challenge = "00ff";
  // Quotes in a value must come back as plain text, which the comparison after loading checks.
  a.pending = "x' OR '1'='1";
  a.lastSeenMs = 5000;
  a.holder = "one";
  ASSERT_TRUE(store_->SaveListing(a)) << store_->Error();
  LobbyStore::Listing b = a;
  // Same address and port as a, so only the instance keeps the two rows apart.
  b.key.instance = 7;
  b.listed = true;
  b.values = "0100";
  b.lastSeenMs = 9000;
  ASSERT_TRUE(store_->SaveListing(b));
  LobbyStore::Listing got;
  bool found = false;
  ASSERT_TRUE(store_->LoadListing(a.key, &got, &found));
  ASSERT_TRUE(found);
  EXPECT_EQ(got.key, a.key);
  EXPECT_EQ(got.seq, a.seq);
  EXPECT_EQ(got.pending, a.pending);
  EXPECT_FALSE(got.listed);
  // Saving again replaces the row.
  a.listed = true;
  a.values = "02";
  a.lastSeenMs = 8000;
  ASSERT_TRUE(store_->SaveListing(a));
  std::vector<LobbyStore::Listing> listed;
  ASSERT_TRUE(store_->ListedGames("velvane2pc", &listed));
  // Two rows and not three: the second save of a went over its first, which had not been listed.
  ASSERT_EQ(listed.size(), 2u);
  // b was last seen at 9000 and a at 8000.
  EXPECT_EQ(listed[0].key, b.key);  // newest first
  EXPECT_EQ(listed[1].values, "02");
  // The game name is matched as text, so the quotes don't widen the query. The vector still held
  // two listings, so the call must also empty it.
  ASSERT_TRUE(store_->ListedGames("x' OR '1'='1", &listed));
  EXPECT_TRUE(listed.empty());
  // The limit of 8500 lies between a (8000) and b (9000), so one row goes, and the result is that
  // count.
  EXPECT_EQ(store_->ExpireListings(8500), 1);
  // A missing row is not an error: the call returns true and reports it through found.
  ASSERT_TRUE(store_->LoadListing(a.key, &got, &found));
  EXPECT_FALSE(found);
  ASSERT_TRUE(store_->RemoveListing(b.key));
  ASSERT_TRUE(store_->ListedGames("velvane2pc", &listed));
  EXPECT_TRUE(listed.empty());
}

TEST_P(ListingStoreTest, CookiesWaitForTheirHolderAndAreTakenOnce) {
  const LobbyStore::ListingKey key{0x7f000001u, 4000, 3};
  ASSERT_TRUE(store_->PostNatCookie("one", key, 0xFFFFFFFFu));
  // The same key for another holder; taking the cookies of "one" must leave this one waiting.
  ASSERT_TRUE(store_->PostNatCookie("two", key, 2));
  std::vector<LobbyStore::NatCookie> taken;
  ASSERT_TRUE(store_->TakeNatCookies("one", &taken));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].key, key);
  EXPECT_EQ(taken[0].cookie, 0xFFFFFFFFu);
  // The first take removed the row, and the vector that still held it must come back empty.
  ASSERT_TRUE(store_->TakeNatCookies("one", &taken));
  EXPECT_TRUE(taken.empty());
  ASSERT_TRUE(store_->TakeNatCookies("two", &taken));
  EXPECT_EQ(taken.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, ListingStoreTest, testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const auto& info) { return info.param == Backend::kSqlite ? "Sqlite" : "Postgres"; });

}  // namespace
}  // namespace vv::lobby
