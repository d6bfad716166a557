#include "PresenceService.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "LadderWeb.h"
#include "LobbyStore.h"
#include "LobbyTestDatabase.h"

namespace vv::lobby {
namespace {

using Bytes = std::vector<unsigned char>;

// One client of the service in this process: it reads the hello and each
// fresh challenge, seals as the kit does, and waits for the hash pool.
class Peer {
 public:
  explicit Peer(PresenceService& service) : service_(service), session_(&service.Open()) { Read(); }
  ~Peer() {
    if (session_) service_.Close(*session_);
  }

  PresenceAnswer Ask(PresenceRequest q) {
    q.id = ++id_;
    const Bytes frame = WritePresenceRequest(q);
    return Send(frame, q.id);
  }
  // Sends bytes as they are and waits for the answer with that id.
  PresenceAnswer Send(const Bytes& frame, uint32_t id) {
    answers_.clear();
    service_.Feed(*session_, frame.data(), frame.size());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      Read();
      for (const PresenceAnswer& a : answers_)
        if (a.id == id) return a;
      if (std::chrono::steady_clock::now() > end) {
        PresenceAnswer none;
        none.result = 0xFFFF;
        return none;
      }
      pollfd wait{service_.PoolDescriptor(), POLLIN, 0};
      poll(&wait, 1, 50);
      service_.RunFinished();
    }
  }
  std::vector<unsigned char> Seal(PresenceSecretKind kind, const std::string& secret) const {
    return SealPresenceSecret(key_, challenge_, kind, secret);
  }
  PresenceRequest Request(uint8_t type, const std::string& nick, const std::string& email, PresenceSecretKind kind,
                          const std::string& secret, bool wantToken = false) const {
    PresenceRequest q;
    q.type = type;
    q.nick = nick;
    q.email = email;
    if (!secret.empty()) q.sealed = Seal(kind, secret);
    q.wantToken = wantToken;
    return q;
  }
  PresenceAnswer NewUser(const std::string& nick, const std::string& email, const std::string& password,
                         bool wantToken = false) {
    return Ask(Request(kPresenceNewUser, nick, email, kSecretPassword, password, wantToken));
  }
  PresenceAnswer Connect(const std::string& nick, const std::string& email, const std::string& secret,
                         PresenceSecretKind kind = kSecretPassword, bool wantToken = false) {
    return Ask(Request(kPresenceConnect, nick, email, kind, secret, wantToken));
  }
  PresenceAnswer Nicks(const std::string& email, const std::string& secret, PresenceSecretKind kind = kSecretPassword) {
    return Ask(Request(kPresenceUserNicks, "", email, kind, secret));
  }
  const std::vector<uint16_t>& Notices() const { return notices_; }
  const PresenceKey& Key() const { return key_; }

  // Takes what the service wrote for this client.
  void Read() {
    Bytes& out = service_.Outgoing(*session_);
    size_t used = 0;
    FrameView f;
    while (ReadFrame(out.data() + used, out.size() - used, &f) == kFrameReady) {
      used += f.frameBytes;
      PresenceAnswer a;
      uint16_t code;
      if (ReadPresenceHello(f, &key_, &challenge_) || ReadPresenceChallenge(f, &challenge_)) continue;
      if (ReadPresenceAnswer(f, &a)) answers_.push_back(a);
      if (ReadPresenceNotice(f, &code)) notices_.push_back(code);
    }
    out.erase(out.begin(), out.begin() + long(used));
  }

 private:
  PresenceService& service_;
  PresenceService::Session* session_;
  PresenceKey key_{};
  PresenceChallenge challenge_{};
  std::vector<PresenceAnswer> answers_;
  std::vector<uint16_t> notices_;
  uint32_t id_ = 0;
};

// The service over each store; SQLite in a folder of the test's own,
// PostgreSQL on the cluster of scripts/with-postgres.
class PresenceServiceTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::string error;
    if (GetParam()) {
      if (!test::TestPostgres()) GTEST_FAIL() << test::kNoPostgres;
      pg_ = std::make_unique<test::PostgresDatabase>();
      ASSERT_TRUE(pg_->Ok());
      store_ = OpenPostgresStore(pg_->Conninfo(), &error);
    } else {
      store_ = OpenSqliteStore(folder_.path, &error);
    }
    ASSERT_TRUE(store_) << error;
    ASSERT_TRUE(store_->Migrate(LobbyMigrations())) << store_->Error();
    ASSERT_TRUE(LoadPresenceKeys(folder_.path + "/presence.key", &keys_, &error)) << error;
    service_ = std::make_unique<PresenceService>(*store_, keys_, PresenceHashCost::kMinimum);
  }
  void TearDown() override {
    service_.reset();
    store_.reset();
  }

  // Every text the store keeps, row by row (PostgreSQL), or the database's
  // files byte for byte (SQLite).
  std::string EverythingStored() {
    std::string all;
    if (GetParam()) {
      PGconn* c = PQconnectdb(pg_->Conninfo().c_str());
      for (const char* sql : {"SELECT t::text FROM presence_accounts t", "SELECT t::text FROM presence_profiles t",
                              "SELECT t::text FROM presence_tokens t"}) {
        PGresult* r = PQexec(c, sql);
        for (int i = 0; i < PQntuples(r); ++i) all += std::string(PQgetvalue(r, i, 0)) + "\n";
        PQclear(r);
      }
      PQfinish(c);
    } else {
      for (const char* name : {"/lobby.db", "/lobby.db-wal"}) {
        std::ifstream in(folder_.path + name, std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
    return all;
  }

  test::TempFolder folder_;
  std::unique_ptr<test::PostgresDatabase> pg_;
  std::unique_ptr<LobbyStore> store_;
  PresenceKeyPair keys_;
  std::unique_ptr<PresenceService> service_;
};

TEST_P(PresenceServiceTest, ANewUserHasOneProfileNamedByItsNickAndLogsInWithPasswordOrToken) {
  Peer a(*service_);
  const PresenceAnswer made = a.NewUser("Ann", "Ann@Example.com", "pw-ann-1", true);
  ASSERT_EQ(made.result, kGpNoError);
  EXPECT_EQ(made.profileId, 100001);
  EXPECT_EQ(made.token.size(), kPresenceTokenChars);

  // E-mails compare in lower case.
  const PresenceAnswer nicks = a.Nicks("ann@example.COM", "pw-ann-1");
  ASSERT_EQ(nicks.result, kGpNoError);
  EXPECT_EQ(nicks.nicks, (std::vector<PresenceNickPair>{{"Ann", "Ann"}}));
  const PresenceAnswer in = a.Connect("ann", "ann@example.com", made.token, kSecretToken);
  EXPECT_EQ(in.result, kGpNoError);
  EXPECT_EQ(in.profileId, 100001);

  PresenceRequest profile;
  profile.type = kPresenceNewProfile;
  profile.nick = "Second";
  const PresenceAnswer second = a.Ask(profile);
  ASSERT_EQ(second.result, kGpNoError);
  EXPECT_EQ(second.profileId, 100002);
  EXPECT_EQ(a.Nicks("ann@example.com", "pw-ann-1").nicks,
            (std::vector<PresenceNickPair>{{"Ann", "Ann"}, {"Second", "@unregistered"}}));
}

TEST_P(PresenceServiceTest, FailuresAnswerTheirCodes) {
  Peer a(*service_);
  ASSERT_EQ(a.NewUser("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);
  struct Case {
    const char* what;
    PresenceAnswer answer;
    uint16_t code;
  } cases[] = {
      {"unknown e-mail", a.Connect("Ann", "bob@example.com", "pw-ann-1"), kGpLoginBadEmail},
      {"wrong password", a.Connect("Ann", "ann@example.com", "pw-wrong"), kGpLoginBadPassword},
      {"nicks, wrong password", a.Nicks("ann@example.com", "pw-wrong"), kGpLoginBadPassword},
      {"nick not on the account", a.Connect("Bob", "ann@example.com", "pw-ann-1"), kGpLoginBadNick},
      {"unknown token", a.Connect("Ann", "ann@example.com", std::string(30, 'A'), kSecretToken), kGpLoginBadPassword},
      {"nick taken (any case)", a.NewUser("ANN", "other@example.com", "pw"), kGpNewUserNickTaken},
      {"e-mail registered", a.NewUser("Other", "ANN@example.com", "pw"), kGpNewUserEmailTaken},
      {"bad nick", a.NewUser("@admin", "x@example.com", "pw"), kGpNewUserBadNick},
      {"bad e-mail", a.NewUser("Xavier", "x@.com", "pw"), kGpLoginBadEmail},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer.result, c.code) << c.what;

  PresenceAnswer check = a.Ask(a.Request(kPresenceCheckEmail, "", "Ann@example.com", kSecretPassword, ""));
  EXPECT_TRUE(check.found);
  check = a.Ask(a.Request(kPresenceCheckEmail, "", "nobody@example.com", kSecretPassword, ""));
  EXPECT_EQ(check.result, kGpNoError);
  EXPECT_FALSE(check.found);
}

TEST_P(PresenceServiceTest, AReplayedLoginIsRefused) {
  Peer a(*service_);
  ASSERT_EQ(a.NewUser("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);
  PresenceRequest login = a.Request(kPresenceConnect, "Ann", "ann@example.com", kSecretPassword, "pw-ann-1");
  login.id = 77;
  const Bytes captured = WritePresenceRequest(login);
  EXPECT_EQ(a.Send(captured, 77).result, kGpNoError);
  // The same bytes again, on that connection and on a new one.
  EXPECT_EQ(a.Send(captured, 77).result, kGpLoginBadPassword);
  Peer b(*service_);
  EXPECT_EQ(b.Send(captured, 77).result, kGpLoginBadPassword);
}

TEST_P(PresenceServiceTest, AConnectionActsOnlyOnTheAccountItProved) {
  Peer a(*service_), b(*service_);
  ASSERT_EQ(a.NewUser("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);
  ASSERT_EQ(b.NewUser("Bob", "bob@example.com", "pw-bob-1").result, kGpNoError);

  // Before logging in, nothing that changes an account is taken.
  PresenceRequest profile;
  profile.type = kPresenceNewProfile;
  profile.nick = "Extra";
  EXPECT_EQ(a.Ask(profile).result, kGpLoginBadProfile);
  PresenceRequest password = a.Request(kPresenceSetPassword, "", "", kSecretPassword, "pw-new");
  EXPECT_EQ(a.Ask(password).result, kGpLoginBadProfile);

  // A logs in as Ann and tries its changes: they land on Ann's account.
  ASSERT_EQ(a.Connect("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);
  EXPECT_EQ(a.Ask(profile).result, kGpNoError);
  PresenceRequest unique;
  unique.type = kPresenceRegisterUniqueNick;
  unique.nick = "Bob";
  EXPECT_EQ(a.Ask(unique).result, kGpUniqueNickReserved);
  EXPECT_EQ(a.Ask(a.Request(kPresenceSetPassword, "", "", kSecretPassword, "pw-ann-2")).result, kGpNoError);

  EXPECT_EQ(b.Nicks("bob@example.com", "pw-bob-1").nicks, (std::vector<PresenceNickPair>{{"Bob", "Bob"}}));
  EXPECT_EQ(b.Connect("Bob", "bob@example.com", "pw-bob-1").result, kGpNoError);
  EXPECT_EQ(a.Nicks("ann@example.com", "pw-ann-2").nicks.size(), 2u);
  EXPECT_EQ(a.Nicks("ann@example.com", "pw-ann-1").result, kGpLoginBadPassword);
}

TEST_P(PresenceServiceTest, ASecondLogInOfTheProfileEndsTheFirst) {
  Peer first(*service_), second(*service_);
  ASSERT_EQ(first.NewUser("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);
  ASSERT_EQ(first.Connect("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);
  ASSERT_EQ(second.Connect("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);
  first.Read();
  EXPECT_EQ(first.Notices(), (std::vector<uint16_t>{kGpForcedDisconnect}));
  EXPECT_TRUE(second.Notices().empty());
}

TEST_P(PresenceServiceTest, PasswordChangeAndRevocationEndTheTokens) {
  Peer a(*service_);
  const std::string token = a.NewUser("Ann", "ann@example.com", "pw-ann-1", true).token;
  ASSERT_FALSE(token.empty());
  ASSERT_EQ(a.Connect("Ann", "ann@example.com", token, kSecretToken).result, kGpNoError);
  const PresenceAnswer changed = a.Ask(a.Request(kPresenceSetPassword, "", "", kSecretPassword, "pw-ann-2", true));
  ASSERT_EQ(changed.result, kGpNoError);
  EXPECT_EQ(a.Nicks("ann@example.com", token, kSecretToken).result, kGpLoginBadPassword);
  ASSERT_EQ(a.Nicks("ann@example.com", changed.token, kSecretToken).result, kGpNoError);

  PresenceRequest revoke = a.Request(kPresenceRevokeTokens, "", "", kSecretToken, changed.token);
  EXPECT_EQ(a.Ask(revoke).result, kGpNoError);
  EXPECT_EQ(a.Nicks("ann@example.com", changed.token, kSecretToken).result, kGpLoginBadPassword);
  EXPECT_EQ(a.Nicks("ann@example.com", "pw-ann-2").result, kGpNoError);
}

TEST_P(PresenceServiceTest, NeitherPasswordsNorTokensAreStoredInClear) {
  Peer a(*service_);
  const std::string password = "Pw-Clear-Scan-9";
  const PresenceAnswer made = a.NewUser("Ann", "ann@example.com", password, true);
  ASSERT_EQ(made.result, kGpNoError);
  const PresenceAnswer more = a.Connect("Ann", "ann@example.com", password, kSecretPassword, true);
  ASSERT_EQ(more.result, kGpNoError);
  const std::string stored = EverythingStored();
  ASSERT_NE(stored.find("ann@example.com"), std::string::npos);  // the scan sees the rows
  EXPECT_EQ(stored.find(password), std::string::npos);
  EXPECT_EQ(stored.find(made.token), std::string::npos);
  EXPECT_EQ(stored.find(more.token), std::string::npos);
  EXPECT_NE(stored.find("$argon2id$"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stores, PresenceServiceTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Postgres" : "Sqlite"; });

// Hand-made bytes of a request as it travels.
TEST(PresenceWire, ARequestFrameHasTheDocumentedBytes) {
  PresenceRequest q;
  q.type = kPresenceCheckEmail;
  q.id = 0x01020304;
  q.email = "a@b.c";
  const Bytes expected = {0x0C, 0x00, 0x00, 0x00, 0x24, 0x04, 0x03, 0x02, 0x01, 0x05, 0x00, 'a', '@', 'b', '.', 'c'};
  EXPECT_EQ(WritePresenceRequest(q), expected);
  FrameView f;
  ASSERT_EQ(ReadFrame(expected.data(), expected.size(), &f), kFrameReady);
  PresenceRequest back;
  ASSERT_TRUE(ReadPresenceRequest(f, &back));
  EXPECT_EQ(back.email, "a@b.c");
  // A byte too many, or one field cut short, is no request.
  Bytes longer = expected;
  longer.push_back(0);
  longer[0] = 0x0D;
  ASSERT_EQ(ReadFrame(longer.data(), longer.size(), &f), kFrameReady);
  EXPECT_FALSE(ReadPresenceRequest(f, &back));
  Bytes shorter(expected.begin(), expected.end() - 1);
  shorter[0] = 0x0B;
  ASSERT_EQ(ReadFrame(shorter.data(), shorter.size(), &f), kFrameReady);
  EXPECT_FALSE(ReadPresenceRequest(f, &back));
}

TEST(PresenceWire, ASecretOpensOnlyWithItsChallengeAndKey) {
  PresenceKeyPair keys;
  test::TempFolder folder;
  std::string error;
  ASSERT_TRUE(LoadPresenceKeys(folder.path + "/k", &keys, &error)) << error;
  PresenceKeyPair again;
  ASSERT_TRUE(LoadPresenceKeys(folder.path + "/k", &again, &error));
  EXPECT_EQ(again.publicKey, keys.publicKey);
  PresenceChallenge c1{}, c2{};
  c2[0] = 1;
  const auto sealed = SealPresenceSecret(keys.publicKey, c1, kSecretPassword, "pw");
  PresenceSecretKind kind;
  std::string secret;
  EXPECT_TRUE(OpenPresenceSecret(keys.publicKey, keys.secretKey, sealed, c1, &kind, &secret));
  EXPECT_EQ(secret, "pw");
  EXPECT_FALSE(OpenPresenceSecret(keys.publicKey, keys.secretKey, sealed, c2, &kind, &secret));
  auto bent = sealed;
  bent.back() ^= 1;
  EXPECT_FALSE(OpenPresenceSecret(keys.publicKey, keys.secretKey, bent, c1, &kind, &secret));
  // A token must look like one.
  EXPECT_FALSE(OpenPresenceSecret(keys.publicKey, keys.secretKey,
                                  SealPresenceSecret(keys.publicKey, c1, kSecretToken, "short"), c1, &kind, &secret));
}

}  // namespace
}  // namespace vv::lobby

namespace vv::lobby {
namespace {

PresenceRequest RaceResult(uint32_t session, uint32_t start, uint8_t position, uint16_t points) {
  PresenceRequest q;
  q.type = kPresenceReportResult;
  q.session = session;
  q.raceStart = start;
  q.position = position;
  q.points = points;
  return q;
}

TEST_P(PresenceServiceTest, ResultsCountForTheLoggedInProfileOnceEach) {
  Peer a(*service_), b(*service_);
  const int32_t ann = a.NewUser("Ann", "ann@example.com", "pw-ann-1").profileId;
  const int32_t bob = b.NewUser("Bob", "bob@example.com", "pw-bob-1").profileId;
  EXPECT_EQ(a.Ask(RaceResult(9, 100, 1, 10)).result, kGpLoginBadProfile);
  ASSERT_EQ(a.Connect("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);
  ASSERT_EQ(b.Connect("Bob", "bob@example.com", "pw-bob-1").result, kGpNoError);
  EXPECT_EQ(a.Ask(RaceResult(9, 100, 1, 10)).result, kGpNoError);
  EXPECT_EQ(a.Ask(RaceResult(9, 200, 2, 8)).result, kGpNoError);
  // A replay, even with better figures, changes nothing.
  EXPECT_EQ(a.Ask(RaceResult(9, 200, 1, 10)).result, kGpResultAlreadyReported);
  // Bob's race of the same session and start is Bob's alone.
  EXPECT_EQ(b.Ask(RaceResult(9, 100, 2, 30)).result, kGpNoError);

  LobbyStore::LadderStanding standing;
  ASSERT_EQ(store_->FindLadderStanding(ann, &standing), 1);
  EXPECT_EQ(standing.points, 18);
  EXPECT_EQ(standing.races, 2);
  EXPECT_EQ(standing.wins, 1);
  EXPECT_EQ(standing.position, 2);
  ASSERT_EQ(store_->FindLadderStanding(bob, &standing), 1);
  EXPECT_EQ(standing.points, 30);
  EXPECT_EQ(standing.position, 1);
  const std::string pid = std::to_string(ann);
  EXPECT_NE(LadderPositionPage(*store_, &pid).body.find("position 2\npoints 18\nraces 2\nwins 1"), std::string::npos);
}

TEST(PresenceWire, AResultReportOutOfRangeIsDropped) {
  struct Case {
    uint8_t position;
    uint16_t points;
    bool read;
  } cases[] = {{1, 0, true}, {32, 1000, true}, {0, 5, false}, {33, 5, false}, {3, 1001, false}};
  for (const Case& c : cases) {
    PresenceRequest q = RaceResult(1, 2, c.position, c.points);
    q.id = 7;
    const Bytes frame = WritePresenceRequest(q);
    FrameView view;
    ASSERT_EQ(ReadFrame(frame.data(), frame.size(), &view), kFrameReady);
    PresenceRequest back;
    EXPECT_EQ(ReadPresenceRequest(view, &back), c.read) << int(c.position) << " " << c.points;
    if (c.read) {
      EXPECT_EQ(back.session, 1u);
      EXPECT_EQ(back.raceStart, 2u);
    }
  }
}

}  // namespace
}  // namespace vv::lobby
