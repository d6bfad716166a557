/*
 * Holds the lobby store to the same behaviour on SQLite and PostgreSQL by writing through it and
 * reading back. The fixture owns the database and a case owns its stores, so a case can close one
 * store and open another to see what was kept. A store is migrated before its tables are used. Two
 * cases hand Migrate a lengthened or shortened copy of the real migration list, which puts the
 * database at a newer or older schema than the current one.
 */
#include "LobbyStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "LobbyTestDatabase.h"

namespace vv::lobby {
namespace {

enum class Backend { kSqlite, kPostgres };

// Every case runs on both back ends, each on a database of its own.
class LobbyStoreTest : public testing::TestWithParam<Backend> {
 protected:
  // Skipping or failing here keeps the test body from running, so a case never meets a null pg_ on
  // PostgreSQL. SQLite needs no step, since folder_ exists once the fixture is constructed.
  void SetUp() override {
    if (GetParam() == Backend::kPostgres) {
      if (!test::TestPostgres()) GTEST_SKIP() << test::kNoPostgres;
      pg_ = std::make_unique<test::PostgresDatabase>();
      ASSERT_TRUE(pg_->Ok());
    }
  }
  // Can be called repeatedly in one case: each call opens another store on the same database.
  // Failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
  // value, so the caller gets null.
  std::unique_ptr<LobbyStore> Open() {
    std::string error;
    auto store = GetParam() == Backend::kSqlite ? OpenSqliteStore(folder_.path, &error)
                                                : OpenPostgresStore(pg_->Conninfo(), &error);
    EXPECT_TRUE(store) << error;
    return store;
  }

  // Stores are locals of the test body and so are closed before these members remove the folder or
  // drop the database.
  test::TempFolder folder_;
  std::unique_ptr<test::PostgresDatabase> pg_;
};

TEST_P(LobbyStoreTest, FreshDatabaseMigratesAndAnswersFromTheGamesTable) {
  auto store = Open();
  ASSERT_TRUE(store);
  // Opening alone creates no schema; 0 means that no migration has run yet.
  EXPECT_EQ(store->SchemaVersion(), 0);
  ASSERT_TRUE(store->Migrate(LobbyMigrations())) << store->Error();
  EXPECT_EQ(store->SchemaVersion(), LobbyMigrations().back().version);
  EXPECT_EQ(store->Availability("velvane2pc"), 1);
  EXPECT_EQ(store->GameKey("velvane2pc"), "QbWnRk");
  // A game without a row answers 2 rather than reporting an error.
  EXPECT_EQ(store->Availability("othergame"), 2);
  EXPECT_EQ(store->GameKey("othergame"), "");
  // Client text is a bound value, never statement text.
  EXPECT_EQ(store->Availability("x' OR '1'='1"), 2);
  // The whole text is taken as a name and matches no row, so nothing is changed; the read after it
  // shows that the table is still there.
  EXPECT_FALSE(store->SetAvailability("velvane2pc'; DROP TABLE games; --", 3));
  EXPECT_EQ(store->Availability("velvane2pc"), 1);
  // The table refuses answers outside 1..3.
  EXPECT_FALSE(store->SetAvailability("velvane2pc", 4));
}

TEST_P(LobbyStoreTest, ExistingDatabasesKeepTheirDataAndTakeLaterSteps) {
  {
    // The inner scope closes this store, so the value 3 must come from the database itself when
    // the next store reads it.
    auto store = Open();
    ASSERT_TRUE(store->Migrate(LobbyMigrations())) << store->Error();
    ASSERT_TRUE(store->SetAvailability("velvane2pc", 3));
  }
  auto store = Open();
  // Again with nothing new: nothing runs twice.
  ASSERT_TRUE(store->Migrate(LobbyMigrations())) << store->Error();
  EXPECT_EQ(store->Availability("velvane2pc"), 3);
  // A later issue's step on top of the existing schema.
  std::vector<Migration> later = LobbyMigrations();
  // Numbered past whatever the schema has today.
  const int next = later.back().version + 1;
  // The UPDATE turns the stored 3 into 2, which shows that the step ran on the kept row and not on
  // a rebuilt table.
  later.push_back({next, {"CREATE TABLE later_table (id INTEGER PRIMARY KEY)",
                       "UPDATE games SET availability = 2 WHERE name = 'velvane2pc'"}});
  ASSERT_TRUE(store->Migrate(later)) << store->Error();
  EXPECT_EQ(store->SchemaVersion(), next);
  EXPECT_EQ(store->Availability("velvane2pc"), 2);
  // A failing step leaves the database as it was.
  std::vector<Migration> broken = later;
  // The first statement is valid and the second is not, so the step has to be undone as a whole,
  // its new table included.
  broken.push_back({next + 1, {"CREATE TABLE third (id INTEGER)", "this is not SQL"}});
  EXPECT_FALSE(store->Migrate(broken));
  EXPECT_EQ(store->SchemaVersion(), next);
  // Succeeds only if the failed step left no open or aborted transaction behind on this
  // connection.
  ASSERT_TRUE(store->Migrate(later)) << store->Error();
  // An older server refuses a newer database instead of using it.
  EXPECT_FALSE(store->Migrate(LobbyMigrations()));
  EXPECT_NE(store->Error().find("newer"), std::string::npos) << store->Error();
  EXPECT_EQ(store->SchemaVersion(), next);
}

TEST_P(LobbyStoreTest, NatPartiesKeepFullWidthValuesAndAreReplacedAndForgotten) {
  auto store = Open();
  ASSERT_TRUE(store && store->Migrate(LobbyMigrations())) << store->Error();
  // Cookies and addresses use all 32 bits, ports all 16.
  const LobbyStore::NatParty party{0xFFFFFFFEu, 1, 0xC8FFFFFFu, 0xFFFF, 0x8000000Au, 0x8001, 1'800'000'000};
  LobbyStore::NatParty got;
  // The result is a row count: 0 for no such party, 1 for found.
  EXPECT_EQ(store->FindNatParty(party.cookie, 1, &got), 0);
  ASSERT_TRUE(store->PutNatParty(party)) << store->Error();
  ASSERT_EQ(store->FindNatParty(party.cookie, 1, &got), 1);
  EXPECT_EQ(got.seenAddress, party.seenAddress);
  EXPECT_EQ(got.seenPort, party.seenPort);
  EXPECT_EQ(got.privateAddress, party.privateAddress);
  EXPECT_EQ(got.privatePort, party.privatePort);
  EXPECT_EQ(got.stamped, party.stamped);
  // The cookie alone does not identify a party: the same cookie with 0 in place of 1 finds
  // nothing.
  EXPECT_EQ(store->FindNatParty(party.cookie, 0, &got), 0);
  // The same party again replaces its row.
  LobbyStore::NatParty moved = party;
  moved.seenPort = 4000;
  moved.stamped = 1'800'000'100;
  ASSERT_TRUE(store->PutNatParty(moved)) << store->Error();
  ASSERT_EQ(store->FindNatParty(party.cookie, 1, &got), 1);
  EXPECT_EQ(got.seenPort, 4000);
  // The limit is exclusive: a row stamped 1'800'000'100 survives a limit of that same second and
  // goes when the limit is one higher.
  ASSERT_TRUE(store->ForgetNatPartiesBefore(1'800'000'100));
  EXPECT_EQ(store->FindNatParty(party.cookie, 1, &got), 1);
  ASSERT_TRUE(store->ForgetNatPartiesBefore(1'800'000'101));
  EXPECT_EQ(store->FindNatParty(party.cookie, 1, &got), 0);
}

// Account and profile ids come from the database's sequence: a database
// of the schema before it (rows made with ids of their own, gaps among
// them) keeps every id, and new ones follow the highest.
TEST_P(LobbyStoreTest, IdsFollowTheHighestOfADatabaseMadeBeforeTheSequences) {
  auto store = Open();
  ASSERT_TRUE(store);
  // Cuts the list back to version 7, so the rows below are inserted under the older schema and the
  // remaining steps meet them as existing data.
  std::vector<Migration> before = LobbyMigrations();
  while (before.back().version > 7) before.pop_back();
  ASSERT_TRUE(store->Migrate(before)) << store->Error();
  // FriendsQuery serves here as a plain statement runner, with null for the rows because none are
  // wanted. Values travel as text, hence the CASTs in the statements. A failed ASSERT leaves only
  // this lambda, not the test, but still marks the test as failed.
  auto exec = [&](const char* sql, const std::vector<std::string>& values) {
    ASSERT_TRUE(store->FriendsQuery(sql, values, nullptr)) << sql << ": " << store->Error();
  };
  for (const auto& [id, email] : {std::pair<const char*, const char*>{"1", "a@x.test"}, {"2", "b@x.test"},
                                  {"7", "c@x.test"}})
    exec("INSERT INTO presence_accounts (id, email, password_hash) VALUES (CAST($1 AS BIGINT), $2, 'hash')",
         {id, email});
  // 100009 goes in before 100004, so the highest id is not the last one inserted. Numbering on
  // from the last row would give 100005, which the checks below would catch.
  for (const auto& [id, account, nick] : {std::tuple<const char*, const char*, const char*>{"100001", "1", "a"},
                                          {"100002", "2", "b"}, {"100009", "7", "c"}, {"100004", "7", "c2"}})
    exec("INSERT INTO presence_profiles (id, account_id, nick, nick_key) VALUES (CAST($1 AS INTEGER), "
         "CAST($2 AS BIGINT), $3, $3)",
         {id, account, nick});
  ASSERT_TRUE(store->AddPresenceToken(7, "tokenhash")) << store->Error();
  // Closes the old-schema store first; the reopened one then runs the steps after version 7.
  store.reset();

  store = Open();
  ASSERT_TRUE(store->Migrate(LobbyMigrations())) << store->Error();
  LobbyStore::PresenceAccount account;
  ASSERT_EQ(store->FindPresenceAccount("c@x.test", &account), 1);
  EXPECT_EQ(account.id, 7);
  EXPECT_EQ(account.passwordHash, "hash");
  std::vector<LobbyStore::PresenceProfile> profiles;
  ASSERT_TRUE(store->PresenceProfiles(7, &profiles));
  // Account 7's profiles are expected in id order, the reverse of the order they were inserted in.
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].id, 100004);
  EXPECT_EQ(profiles[1].id, 100009);
  EXPECT_EQ(store->FindPresenceToken("tokenhash"), 7);
  int64_t made = 0;
  int32_t profile = 0;
  ASSERT_EQ(store->CreatePresenceAccount("d@x.test", "hash2", "d", &made, &profile), 0) << store->Error();
  // The highest account id was 7 and the highest profile id 100009, so the new pair is 8 and
  // 100010; the gaps at 3 to 6 and 100003 stay unfilled.
  EXPECT_EQ(made, 8);
  EXPECT_EQ(profile, 100010);
  ASSERT_EQ(store->CreatePresenceProfile(1, "a2", &profile), 0) << store->Error();
  // Profiles share one numbering across accounts: account 1 gets 100011, right after the profile
  // made for account 8.
  EXPECT_EQ(profile, 100011);
  // A taken e-mail is still told apart from a database error.
  EXPECT_EQ(store->CreatePresenceAccount("d@x.test", "hash3", "e", &made, &profile), 516);
}

TEST_P(LobbyStoreTest, AFreshDatabaseNumbersAccountsFromOneAndProfilesFrom100001) {
  auto store = Open();
  ASSERT_TRUE(store && store->Migrate(LobbyMigrations())) << store->Error();
  int64_t account = 0;
  int32_t profile = 0;
  // Creating an account also creates its first profile, so one call draws from both numberings.
  ASSERT_EQ(store->CreatePresenceAccount("a@x.test", "hash", "a", &account, &profile), 0) << store->Error();
  EXPECT_EQ(account, 1);
  EXPECT_EQ(profile, 100001);
  ASSERT_EQ(store->CreatePresenceAccount("b@x.test", "hash", "b", &account, &profile), 0) << store->Error();
  EXPECT_EQ(account, 2);
  EXPECT_EQ(profile, 100002);
}

// The suffix names the back end in test output instead of an index. PostgreSQL cases are
// registered even without a cluster and skip themselves in SetUp.
INSTANTIATE_TEST_SUITE_P(Backends, LobbyStoreTest, testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const auto& info) { return info.param == Backend::kSqlite ? "Sqlite" : "Postgres"; });

}  // namespace
}  // namespace vv::lobby
