#include "PresenceService.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "FriendsService.h"
#include "FriendsStore.h"
#include "LadderWeb.h"
#include "LobbyStore.h"
#include "LobbyTestDatabase.h"
#include "PresenceHashPool.h"
#include "PresenceLoginLimit.h"
#include "platform/matchmaking/QueryReportWire.h"

namespace vv::lobby {
namespace {

using Bytes = std::vector<unsigned char>;

// One client of the service in this process: it reads the hello and each
// fresh challenge, seals as the kit does, and waits for the hash pool.
class Peer {
 public:
  explicit Peer(PresenceService& service, uint32_t address = 0x7f000001u)
      : service_(service), session_(&service.Open(address)) {
    Read();
  }
  ~Peer() {
    if (session_) service_.Close(*session_);
  }

  PresenceAnswer Ask(PresenceRequest q) {
    q.id = ++id_;
    q.answerKey = answerKeys_.publicKey;
    const Bytes frame = WritePresenceRequest(q);
    return Send(frame, q.id);
  }
  // Sends a request without waiting; its id.
  uint32_t Post(PresenceRequest q) {
    q.id = ++id_;
    q.answerKey = answerKeys_.publicKey;
    const Bytes frame = WritePresenceRequest(q);
    service_.Feed(*session_, frame.data(), frame.size());
    return q.id;
  }
  // Waits for the answer with that id.
  PresenceAnswer Send(const Bytes& frame, uint32_t id) {
    answers_.clear();
    service_.Feed(*session_, frame.data(), frame.size());
    return Wait(id);
  }
  PresenceAnswer Wait(uint32_t id) {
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
      pollfd wait[2] = {{service_.PoolDescriptor(), POLLIN, 0}, {service_.Worker().Descriptor(), POLLIN, 0}};
      poll(wait, 2, 50);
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
  // A password change: the current password and the new one.
  PresenceAnswer SetPassword(const std::string& current, const std::string& password, bool wantToken = false) {
    PresenceRequest q = Request(kPresenceSetPassword, "", "", kSecretPassword, current, wantToken);
    q.sealedNew = Seal(kSecretPassword, password);
    return Ask(q);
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
  // A frame of another service on the port (friends), sent as it is.
  void Raw(const Bytes& frame) { service_.Feed(*session_, frame.data(), frame.size()); }
  const std::vector<FriendAnswerFrame>& FriendAnswers() const { return friendAnswers_; }
  const std::vector<uint16_t>& Notices() const { return notices_; }
  // The answers read since the last Ask, in the order they came.
  const std::vector<PresenceAnswer>& Answers() const { return answers_; }
  // The connection goes while what it asked may still be under way.
  void Leave() {
    service_.Close(*session_);
    session_ = nullptr;
  }
  // Every byte the service sent this client, as a listener on the wire sees them.
  const Bytes& Wire() const { return wire_; }
  // The frame types in the order they came.
  const std::vector<uint8_t>& Types() const { return types_; }
  const PresenceKey& Key() const { return key_; }

  // Takes what the service wrote for this client.
  void Read() {
    Bytes& out = service_.Outgoing(*session_);
    size_t used = 0;
    FrameView f;
    while (ReadFrame(out.data() + used, out.size() - used, &f) == kFrameReady) {
      wire_.insert(wire_.end(), out.begin() + long(used), out.begin() + long(used + f.frameBytes));
      used += f.frameBytes;
      types_.push_back(f.type);
      PresenceAnswer a;
      uint16_t code;
      if (ReadPresenceHello(f, &key_, &challenge_) || ReadPresenceChallenge(f, &challenge_)) continue;
      if (ReadPresenceAnswer(f, &a)) {
        // A token comes sealed to this client's key.
        if (!a.sealedToken.empty() && !OpenPresenceToken(answerKeys_, a.sealedToken, &a.token)) a.result = 0xFFFE;
        answers_.push_back(a);
      }
      if (ReadPresenceNotice(f, &code)) notices_.push_back(code);
      FriendAnswerFrame friendAnswer;
      if (ReadFriendAnswer(f, &friendAnswer)) friendAnswers_.push_back(friendAnswer);
    }
    out.erase(out.begin(), out.begin() + long(used));
  }

 private:
  PresenceService& service_;
  PresenceService::Session* session_;
  PresenceKey key_{};
  PresenceChallenge challenge_{};
  PresenceAnswerKeys answerKeys_;
  Bytes wire_;
  std::vector<uint8_t> types_;
  std::vector<PresenceAnswer> answers_;
  std::vector<uint16_t> notices_;
  std::vector<FriendAnswerFrame> friendAnswers_;
  uint32_t id_ = 0;
};

// The service over each store; SQLite in a folder of the test's own,
// PostgreSQL on the cluster of scripts/with-postgres. Its store work runs
// at once on the caller's thread, or on the store worker's lanes (as the
// server runs it): every answer must come alike.
struct PresenceSetup {
  bool postgres = false;
  bool lanes = false;
};

class PresenceServiceTest : public testing::TestWithParam<PresenceSetup> {
 protected:
  void SetUp() override {
    std::string error;
    if (GetParam().postgres) {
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
    if (GetParam().lanes) {
      worker_ = std::make_unique<StoreWorker>(*store_);
      const bool postgres = GetParam().postgres;
      ASSERT_TRUE(worker_->Start(postgres ? 3 : 1, [this](std::string* why) { return OpenStore(why); }, &error))
          << error;
    }
    service_ = std::make_unique<PresenceService>(*store_, keys_, PresenceHashCost::kMinimum, 2, worker_.get());
  }
  // Another connection to the test's store, as a lane or another process
  // opens one.
  std::unique_ptr<LobbyStore> OpenStore(std::string* why) {
    return GetParam().postgres ? OpenPostgresStore(pg_->Conninfo(), why) : OpenSqliteStore(folder_.path, why);
  }
  void TearDown() override {
    service_.reset();
    worker_.reset();
    store_.reset();
  }

  // Every text the store keeps, row by row (PostgreSQL), or the database's
  // files byte for byte (SQLite).
  std::string EverythingStored() {
    std::string all;
    if (GetParam().postgres) {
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
  std::unique_ptr<StoreWorker> worker_;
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
  EXPECT_EQ(a.SetPassword("pw-ann-1", "pw-new").result, kGpLoginBadProfile);

  // A logs in as Ann and tries its changes: they land on Ann's account.
  ASSERT_EQ(a.Connect("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);
  EXPECT_EQ(a.Ask(profile).result, kGpNoError);
  PresenceRequest unique;
  unique.type = kPresenceRegisterUniqueNick;
  unique.nick = "Bob";
  EXPECT_EQ(a.Ask(unique).result, kGpUniqueNickReserved);
  EXPECT_EQ(a.SetPassword("pw-ann-1", "pw-ann-2").result, kGpNoError);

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
  const PresenceAnswer changed = a.SetPassword("pw-ann-1", "pw-ann-2", true);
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

// A client may send its requests without waiting: each is answered, in
// the order sent, with what it asked, though the store answers on other
// threads; and a connection that goes while its request is in the store
// takes nothing down with it.
TEST_P(PresenceServiceTest, RequestsSentAtOnceAreAnsweredInOrderAndALeaverIsForgotten) {
  Peer a(*service_);
  ASSERT_EQ(a.NewUser("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);
  ASSERT_EQ(a.Connect("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);
  const std::vector<std::pair<const char*, bool>> emails = {
      {"ann@example.com", true}, {"nobody@example.com", false}, {"ANN@example.com", true}, {"bob@example.com", false}};
  const size_t before = a.Answers().size();
  std::vector<uint32_t> ids;
  for (const auto& [email, found] : emails) ids.push_back(a.Post(a.Request(kPresenceCheckEmail, "", email, kSecretPassword, "")));
  PresenceRequest profile;
  profile.type = kPresenceNewProfile;
  profile.nick = "Second";
  ids.push_back(a.Post(profile));
  ASSERT_EQ(a.Wait(ids.back()).result, kGpNoError);
  ASSERT_EQ(a.Answers().size(), before + ids.size());
  for (size_t i = 0; i < emails.size(); ++i) {
    EXPECT_EQ(a.Answers()[before + i].id, ids[i]);
    EXPECT_EQ(a.Answers()[before + i].found, emails[i].second) << emails[i].first;
  }
  EXPECT_EQ(a.Answers().back().profileId, 100002);

  Peer gone(*service_);
  gone.Post(gone.Request(kPresenceCheckEmail, "", "ann@example.com", kSecretPassword, ""));
  gone.Post(gone.Request(kPresenceNewUser, "Bob", "bob@example.com", kSecretPassword, "pw-bob-1"));
  gone.Leave();
  // The service goes on for the others (a completion for the gone
  // connection would touch freed memory under the sanitizers).
  Peer b(*service_);
  EXPECT_EQ(b.NewUser("Cid", "cid@example.com", "pw-cid-1").result, kGpNoError);
  PresenceRequest unknown = b.Request(kPresenceCheckEmail, "", "bob@example.com", kSecretPassword, "");
  EXPECT_FALSE(b.Ask(unknown).found);
}

// Two server processes on one store: this test's service with Ann, and
// another with its own store connections, for Bob; both accounts made
// before the friends services (their first log-ins leave no presence
// rows).
class TwoProcesses {
 public:
  TwoProcesses(PresenceService& here, LobbyStore& hereStore, const StoreWorker::Opener& open,
               const PresenceKeyPair& keys)
      : here_(here), otherStore_(open(&error_)), otherWorker_(otherStore_ ? *otherStore_ : hereStore) {
    if (!otherStore_ || !otherWorker_.Start(1, open, &error_)) return;
    other_ = std::make_unique<PresenceService>(*otherStore_, keys, PresenceHashCost::kMinimum, 2, &otherWorker_);
    {
      Peer maker(here_);
      annId = maker.NewUser("Ann", "ann@example.com", "pw-ann-1").profileId;
      bobId = maker.NewUser("Bob", "bob@example.com", "pw-bob-1").profileId;
    }
    friendsHere = std::make_unique<FriendsService>(hereStore, "here", here_, kStartMs);
    friendsThere = std::make_unique<FriendsService>(*otherStore_, "there", *other_, kStartMs);
  }
  // The friends services go before the presence services they watch.
  ~TwoProcesses() {
    friendsThere.reset();
    friendsHere.reset();
  }
  bool Ok() const { return other_ && annId > 0 && bobId > 0; }
  const std::string& Error() const { return error_; }
  PresenceService& Other() { return *other_; }

  static void Pump(PresenceService& service, FriendsService& friends) {
    pollfd wait{service.Worker().Descriptor(), POLLIN, 0};
    poll(&wait, 1, friends.Pacing() ? 0 : 20);
    service.RunFinished();
    friends.Pace();
  }
  void PumpBoth() {
    Pump(here_, *friendsHere);
    Pump(*other_, *friendsThere);
  }
  // Everything under way on a lane of either process done (a marker of
  // its own behind it), and the log-ins' frames paced out.
  void Settle(PresenceService& service, FriendsService& friends, uint64_t key) {
    bool done = false;
    service.Worker().Submit(key, [](LobbyStore&) {}, [&] { done = true; });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((!done || friends.Pacing()) && std::chrono::steady_clock::now() < end) Pump(service, friends);
    EXPECT_TRUE(done);
  }
  // A timed poll of one process at `nowMs`, done.
  void Poll(PresenceService& service, FriendsService& friends, int64_t nowMs) {
    friends.Poll(nowMs);
    Settle(service, friends, 0);
  }
  // Waits for the next friend answer `peer` reads.
  bool AnswerFor(Peer& peer) {
    const size_t before = peer.FriendAnswers().size();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (peer.FriendAnswers().size() == before && std::chrono::steady_clock::now() < end) {
      PumpBoth();
      peer.Read();
    }
    return peer.FriendAnswers().size() > before;
  }

  static constexpr int64_t kStartMs = 1000;
  int32_t annId = 0, bobId = 0;
  std::unique_ptr<FriendsService> friendsHere, friendsThere;

 private:
  PresenceService& here_;
  std::string error_;
  std::unique_ptr<LobbyStore> otherStore_;
  StoreWorker otherWorker_;
  std::unique_ptr<PresenceService> other_;
};

// Two processes on one store: Ann adds Bob on this one while Bob logs in
// on the other. Bob's log-in has written its presence row but not yet
// read the waiting requests when Ann's add runs: whichever of the two
// finds the other delivers, and only one of them may.
TEST_P(PresenceServiceTest, ARequestMeetingALogInOnAnotherProcessIsDeliveredOnce) {
  if (!GetParam().lanes) GTEST_SKIP() << "two processes run their store work on lanes";
  TwoProcesses two(*service_, *store_, [this](std::string* why) { return OpenStore(why); }, keys_);
  ASSERT_TRUE(two.Ok()) << two.Error();
  const bool postgres = GetParam().postgres;
  PresenceService& other = two.Other();
  FriendsService& friendsHere = *two.friendsHere;
  FriendsService& friendsThere = *two.friendsThere;
  const int32_t bobId = two.bobId, annId = two.annId;
  Peer ann(*service_);
  ASSERT_EQ(ann.Connect("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);

  // Whether another connection waits for the friends lock (PostgreSQL
  // shows it; SQLite's waiter sleeps unseen, so the hold ends after a
  // second there, well within its five seconds' patience).
  PGconn* watch = postgres ? PQconnectdb(pg_->Conninfo().c_str()) : nullptr;
  auto lockWaited = [&] {
    if (!watch) return false;
    PGresult* r = PQexec(watch,
                         "SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted AND database = "
                         "(SELECT oid FROM pg_database WHERE datname = current_database())");
    const bool waits = PQresultStatus(r) == PGRES_TUPLES_OK && std::string(PQgetvalue(r, 0, 0)) != "0";
    PQclear(r);
    return waits;
  };
  // Held inside Bob's log-in on the other process (on its lane's
  // thread): Ann's add runs here meanwhile, to its answer or until it
  // waits for the lock Bob's log-in holds.
  std::atomic<bool> held{false};
  friendsThere.SetLogInHook([&] {
    if (held.exchange(true)) return;
    ann.Raw(WriteFriendRequest({kFriendAdd, 1, bobId, 0, "Hi."}));
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(postgres ? 60 : 1);
    while (ann.FriendAnswers().empty() && !lockWaited() && std::chrono::steady_clock::now() < cap) {
      TwoProcesses::Pump(*service_, friendsHere);
      ann.Read();
    }
  });
  Peer bob(other);
  ASSERT_EQ(bob.Connect("Bob", "bob@example.com", "pw-bob-1").result, kGpNoError);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!held && std::chrono::steady_clock::now() < end) TwoProcesses::Pump(other, friendsThere);
  ASSERT_TRUE(held);

  // Everything under way on either process done: the add answered, each
  // lane's work, a timed poll on Bob's side taking what was posted to it,
  // and the log-in's frames paced out.
  if (ann.FriendAnswers().empty()) {
    ASSERT_TRUE(two.AnswerFor(ann));
  }
  ASSERT_EQ(ann.FriendAnswers().size(), 1u);
  EXPECT_EQ(ann.FriendAnswers()[0].result, 0);
  two.Settle(*service_, friendsHere, uint64_t(uint32_t(bobId)));
  two.Settle(*service_, friendsHere, uint64_t(uint32_t(annId)));
  two.Poll(other, friendsThere, TwoProcesses::kStartMs + 2 * FriendsService::kPollMs);
  two.Settle(other, friendsThere, uint64_t(uint32_t(bobId)));
  bob.Read();
  EXPECT_EQ(std::count(bob.Types().begin(), bob.Types().end(), uint8_t(kFriendPushRequest)), 1);
  if (watch) PQfinish(watch);
}

// Bob's process stalls past the silence limit: the other sweeps Bob's
// row, and Ann's add, finding none, keeps the request for Bob's next
// log-in. When Bob's process beats again it writes Bob's row back and
// pushes what waits for him, once; a later add finds the row again.
TEST_P(PresenceServiceTest, ARequestKeptWhileItsTargetsProcessWasTakenForDeadReachesItOnce) {
  if (!GetParam().lanes) GTEST_SKIP() << "two processes run their store work on lanes";
  TwoProcesses two(*service_, *store_, [this](std::string* why) { return OpenStore(why); }, keys_);
  ASSERT_TRUE(two.Ok()) << two.Error();
  PresenceService& other = two.Other();
  Peer ann(*service_), bob(other);
  ASSERT_EQ(ann.Connect("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);
  ASSERT_EQ(bob.Connect("Bob", "bob@example.com", "pw-bob-1").result, kGpNoError);
  two.Settle(other, *two.friendsThere, uint64_t(uint32_t(two.bobId)));
  auto requestsToBob = [&] {
    bob.Read();
    return std::count(bob.Types().begin(), bob.Types().end(), uint8_t(kFriendPushRequest));
  };

  // Only this process beats: past the silence limit it sweeps the other.
  int64_t now = TwoProcesses::kStartMs + FriendsService::kDefaultSilenceMs + FriendsService::kPollMs;
  two.Poll(*service_, *two.friendsHere, now);
  FriendsStore rows(*store_);
  FriendsStore::Presence where;
  ASSERT_EQ(rows.FindPresence(two.bobId, &where), 0);
  ann.Raw(WriteFriendRequest({kFriendAdd, 1, two.bobId, 0, "Hi."}));
  ASSERT_TRUE(two.AnswerFor(ann));
  EXPECT_EQ(ann.FriendAnswers().back().result, 0);
  EXPECT_EQ(requestsToBob(), 0);

  // Bob's process wakes: its row is back and the request comes, once,
  // however often it polls.
  for (int i = 0; i < 2; ++i) {
    now += FriendsService::kPollMs;
    two.Poll(other, *two.friendsThere, now);
    two.Poll(*service_, *two.friendsHere, now);
  }
  EXPECT_EQ(rows.FindPresence(two.bobId, &where), 1);
  EXPECT_EQ(where.holder, "there");
  EXPECT_EQ(requestsToBob(), 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, PresenceServiceTest,
                         testing::Values(PresenceSetup{false, false}, PresenceSetup{true, false},
                                         PresenceSetup{false, true}, PresenceSetup{true, true}),
                         [](const testing::TestParamInfo<PresenceSetup>& i) {
                           return std::string(i.param.postgres ? "Postgres" : "Sqlite") +
                                  (i.param.lanes ? "OnLanes" : "");
                         });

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

// The lobby lists session 9 with these profiles in it (for as long as the
// returned values live).
std::unique_ptr<ReportedValues> ListSession9(PresenceService& service, const std::string& profiles) {
  auto listed = std::make_unique<ReportedValues>();
  listed->keys = {{uint8_t(kKeySessionId), "9"}, {uint8_t(kKeyProfiles), profiles}};
  service.SetSessionCheck([values = listed.get()](uint32_t session, int32_t profile) {
    return ListsSessionPlayer(*values, session, profile);
  });
  return listed;
}

TEST_P(PresenceServiceTest, ResultsCountForTheLoggedInProfileOnceEach) {
  const auto listed = ListSession9(*service_, "100001,100002");
  Peer a(*service_), b(*service_);
  const int32_t ann = a.NewUser("Ann", "ann@example.com", "pw-ann-1").profileId;
  const int32_t bob = b.NewUser("Bob", "bob@example.com", "pw-bob-1").profileId;
  EXPECT_EQ(a.Ask(RaceResult(9, 100, 1, 10)).result, kGpLoginBadProfile);
  ASSERT_EQ(a.Connect("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);
  ASSERT_EQ(b.Connect("Bob", "bob@example.com", "pw-bob-1").result, kGpNoError);
  EXPECT_EQ(a.Ask(RaceResult(9, 100, 1, 18)).result, kGpNoError);
  // A replay, even with better figures, changes nothing.
  EXPECT_EQ(a.Ask(RaceResult(9, 200, 1, 20)).result, kGpResultAlreadyReported);
  // Bob's race of the same session and start is Bob's alone.
  EXPECT_EQ(b.Ask(RaceResult(9, 100, 2, 30)).result, kGpNoError);

  LobbyStore::LadderStanding standing;
  ASSERT_EQ(store_->FindLadderStanding(ann, &standing), 1);
  EXPECT_EQ(standing.points, 18);
  EXPECT_EQ(standing.races, 1);
  EXPECT_EQ(standing.wins, 1);
  EXPECT_EQ(standing.position, 2);
  ASSERT_EQ(store_->FindLadderStanding(bob, &standing), 1);
  EXPECT_EQ(standing.points, 30);
  EXPECT_EQ(standing.position, 1);
  const std::string pid = std::to_string(ann);
  EXPECT_NE(LadderPositionPage(*store_, &pid).body.find("position 2\npoints 18\nraces 1\nwins 1"), std::string::npos);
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

namespace vv::lobby {
namespace {

TEST_P(PresenceServiceTest, TokensTravelOnlySealedToTheirRequester) {
  Peer a(*service_);
  const PresenceAnswer made = a.NewUser("Ann", "ann@example.com", "pw-ann-1", true);
  const PresenceAnswer in = a.Connect("Ann", "ann@example.com", "pw-ann-1", kSecretPassword, true);
  const PresenceAnswer nicks = a.Ask(a.Request(kPresenceUserNicks, "", "ann@example.com", kSecretPassword, "pw-ann-1", true));
  PresenceRequest issue;
  issue.type = kPresenceIssueToken;
  const PresenceAnswer issued = a.Ask(issue);
  const PresenceAnswer changed = a.SetPassword("pw-ann-1", "pw-ann-2", true);
  const std::string wire(a.Wire().begin(), a.Wire().end());
  PresenceAnswerKeys listener;
  size_t sealed = 0;
  for (const PresenceAnswer* answer : {&made, &in, &nicks, &issued, &changed}) {
    ASSERT_EQ(answer->result, kGpNoError) << int(answer->type);
    ASSERT_EQ(answer->token.size(), kPresenceTokenChars) << int(answer->type);
    // Not on the wire in clear, and a listener's key opens none.
    EXPECT_EQ(wire.find(answer->token), std::string::npos) << int(answer->type);
    std::string opened;
    EXPECT_FALSE(OpenPresenceToken(listener, answer->sealedToken, &opened));
    sealed += answer->sealedToken.size() == kPresenceSealedTokenBytes;
  }
  EXPECT_EQ(sealed, 5u);
  // Its owner's last token still opens the account.
  EXPECT_EQ(a.Nicks("ann@example.com", changed.token, kSecretToken).result, kGpNoError);
}

TEST_P(PresenceServiceTest, APasswordChangeNeedsTheCurrentPassword) {
  Peer a(*service_);
  const std::string token = a.NewUser("Ann", "ann@example.com", "pw-ann-1", true).token;
  // Logged in with a token alone, as one who captured it would be.
  ASSERT_EQ(a.Connect("Ann", "ann@example.com", token, kSecretToken).result, kGpNoError);
  EXPECT_EQ(a.SetPassword("pw-guess", "pw-thief").result, kGpLoginBadPassword);
  EXPECT_EQ(a.SetPassword(token, "pw-thief").result, kGpLoginBadPassword);
  EXPECT_EQ(a.Nicks("ann@example.com", "pw-thief").result, kGpLoginBadPassword);
  EXPECT_EQ(a.Nicks("ann@example.com", token, kSecretToken).result, kGpNoError);
  // The owner, who knows it, changes it.
  EXPECT_EQ(a.SetPassword("pw-ann-1", "pw-ann-2").result, kGpNoError);
  EXPECT_EQ(a.Nicks("ann@example.com", "pw-ann-2").result, kGpNoError);
}

TEST_P(PresenceServiceTest, AThousandGuessesAreSlowedAndTheOwnerStillLogsIn) {
  Peer owner(*service_, 0x7f000002u);
  ASSERT_EQ(owner.NewUser("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);
  Peer guesser(*service_, 0x7f000009u);
  std::map<uint16_t, int> answers;
  uint16_t wait = 0;
  for (int i = 0; i < 1000; ++i) {
    const PresenceAnswer a = guesser.Connect("Ann", "ann@example.com", "guess-" + std::to_string(i));
    ++answers[a.result];
    if (a.result == kGpLoginTooManyAttempts) wait = std::max(wait, a.waitSeconds);
  }
  // A handful were checked; every other was told how long to wait.
  EXPECT_LE(answers[kGpLoginBadPassword], 8);
  EXPECT_EQ(answers[kGpLoginBadPassword] + answers[kGpLoginTooManyAttempts], 1000);
  EXPECT_GE(wait, 1);
  // The owner, from another address, is neither refused nor told to wait
  // (how long its one hash takes is the machine's, not the service's).
  const PresenceAnswer in = owner.Connect("Ann", "ann@example.com", "pw-ann-1");
  EXPECT_EQ(in.result, kGpNoError);
  EXPECT_EQ(in.waitSeconds, 0);
}

TEST_P(PresenceServiceTest, TenThousandFriendRequestsAreCappedAndTheOwnerLogsInFirst) {
  Peer owner(*service_);
  const int32_t ann = owner.NewUser("Ann", "ann@example.com", "pw-ann-1").profileId;
  ASSERT_GT(ann, 0);
  FriendsStore friends(*store_);
  int kept = 0, full = 0;
  for (int32_t from = 200001; from < 210001; ++from) {
    const int result = friends.AddRequest(from, ann, std::string(255, 'r'));
    kept += result == 0;
    full += result == kGpAddBuddyListFull;
  }
  EXPECT_EQ(kept, int(FriendsStore::kMaxWaitingRequests));
  EXPECT_EQ(kept + full, 10000);
  // A waiting request's reason may still be renewed.
  EXPECT_EQ(friends.AddRequest(200001, ann, "Again."), 0);

  FriendsService pushes(*store_, "test", *service_, 1000);
  const PresenceAnswer in = owner.Connect("Ann", "ann@example.com", "pw-ann-1");
  ASSERT_EQ(in.result, kGpNoError);
  // What the log-in brings is read on the store worker, then paced out.
  auto pushed = [&] { return std::count(owner.Types().begin(), owner.Types().end(), uint8_t(kFriendPushRequest)); };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pushed() < long(FriendsStore::kMaxWaitingRequests) && std::chrono::steady_clock::now() < end) {
    platform::PollEntry e{service_->Worker().Descriptor(), true};
    platform::PollSockets(&e, 1, pushes.Pacing() ? 0 : 50);
    service_->RunFinished();
    pushes.Pace();
    owner.Read();
  }
  owner.Read();
  // The answer came before any request, and every waiting one after it.
  const std::vector<uint8_t>& types = owner.Types();
  const auto answer = std::find(types.rbegin(), types.rend(), uint8_t(kPresenceAnswer));
  ASSERT_NE(answer, types.rend());
  EXPECT_EQ(std::count(types.rbegin(), answer, uint8_t(kFriendPushRequest)), long(FriendsStore::kMaxWaitingRequests));
  EXPECT_EQ(std::count(answer, types.rend(), uint8_t(kFriendPushRequest)), 0);
}

TEST_P(PresenceServiceTest, ProfilesPerAccountAreCapped) {
  Peer a(*service_);
  ASSERT_EQ(a.NewUser("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);
  ASSERT_EQ(a.Connect("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);
  PresenceRequest profile;
  profile.type = kPresenceNewProfile;
  int made = 1;
  for (int i = 0; i < 40; ++i) {
    profile.nick = "Ann" + std::to_string(i);
    made += a.Ask(profile).result == kGpNoError;
  }
  EXPECT_EQ(made, int(PresenceService::kMaxProfiles));
}

TEST_P(PresenceServiceTest, ResultsCountOnlyForAPlayerOfAListedSessionOncePerSession) {
  const auto listed = ListSession9(*service_, "100007,100001");  // Ann, not Bob
  Peer a(*service_), b(*service_);
  const int32_t ann = a.NewUser("Ann", "ann@example.com", "pw-ann-1").profileId;
  const int32_t bob = b.NewUser("Bob", "bob@example.com", "pw-bob-1").profileId;
  ASSERT_EQ(ann, 100001);
  ASSERT_EQ(a.Connect("Ann", "ann@example.com", "pw-ann-1").result, kGpNoError);
  ASSERT_EQ(b.Connect("Bob", "bob@example.com", "pw-bob-1").result, kGpNoError);
  // Made-up sessions, and a session Bob is not in, leave the ladder as it is.
  for (uint32_t session = 1; session <= 200; ++session) {
    if (session == 9) continue;
    EXPECT_EQ(a.Ask(RaceResult(session, 1, 1, 1000)).result, kGpResultNotInSession);
  }
  EXPECT_EQ(b.Ask(RaceResult(9, 1, 1, 1000)).result, kGpResultNotInSession);
  LobbyStore::LadderStanding standing;
  EXPECT_EQ(store_->FindLadderStanding(ann, &standing), 0);
  EXPECT_EQ(store_->FindLadderStanding(bob, &standing), 0);
  // Ann's race of it counts once, whatever start it names.
  EXPECT_EQ(a.Ask(RaceResult(9, 100, 2, 8)).result, kGpNoError);
  EXPECT_EQ(a.Ask(RaceResult(9, 200, 1, 1000)).result, kGpResultAlreadyReported);
  ASSERT_EQ(store_->FindLadderStanding(ann, &standing), 1);
  EXPECT_EQ(standing.points, 8);
  EXPECT_EQ(standing.races, 1);
}

TEST(PresenceLoginLimit, WrongAttemptsGrowTheWaitOfTheirPairAndAddress) {
  PresenceLoginLimit limit;
  const uint32_t home = 1, away = 2;
  int64_t now = 1000000;
  std::vector<int64_t> waits;
  for (int i = 0; i < 12; ++i) {
    limit.Failed(7, away, now);
    waits.push_back(limit.Wait(7, away, now));
  }
  EXPECT_EQ(waits, (std::vector<int64_t>{0, 0, 0, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  // The owner at home waits for nothing, nor does another account at home.
  EXPECT_EQ(limit.Wait(7, home, now), 0);
  EXPECT_EQ(limit.Wait(8, home, now), 0);
  // The guessing address waits for any account once it tried too many.
  EXPECT_EQ(limit.Wait(8, away, now), 2000);
  // A right password clears its pair, not the address; time clears both.
  limit.Succeeded(7, away);
  EXPECT_EQ(limit.Wait(7, away, now), 2000);
  now += PresenceLoginLimit::kForgetMs + 1;
  EXPECT_EQ(limit.Wait(7, away, now), 0);
}

TEST_P(PresenceServiceTest, OneAddressWaitsForTwoHashesAtMostAndOthersGoOn) {
  // Three connections from one address each ask for an account at once:
  // the third is told to wait while the pool works for the first two.
  Peer a(*service_, 0x7f000009u), b(*service_, 0x7f000009u), c(*service_, 0x7f000009u);
  const uint32_t ida = a.Post(a.Request(kPresenceNewUser, "Ann", "ann@example.com", kSecretPassword, "pw-ann-1"));
  const uint32_t idb = b.Post(b.Request(kPresenceNewUser, "Bob", "bob@example.com", kSecretPassword, "pw-bob-1"));
  const uint32_t idc = c.Post(c.Request(kPresenceNewUser, "Cid", "cid@example.com", kSecretPassword, "pw-cid-1"));
  const PresenceAnswer third = c.Wait(idc);
  EXPECT_EQ(third.result, kGpLoginTooManyAttempts);
  EXPECT_EQ(third.waitSeconds, 1);
  // Another address is not held up.
  Peer d(*service_, 0x7f00000au);
  EXPECT_EQ(d.NewUser("Dee", "dee@example.com", "pw-dee-1").result, kGpNoError);
  EXPECT_EQ(a.Wait(ida).result, kGpNoError);
  EXPECT_EQ(b.Wait(idb).result, kGpNoError);
  // Once those are done the address may ask again.
  EXPECT_EQ(c.NewUser("Cid", "cid@example.com", "pw-cid-1").result, kGpNoError);
}

// How far behind the pool is decides whether another request may wait
// for it: the oldest job not started yet tells, whatever the cost.
TEST(PresenceHashPool, TellsHowLongItsOldestWaitingJobHasWaited) {
  PresenceHashPool pool(1);
  EXPECT_EQ(pool.OldestWaitMs(), 0);
  std::atomic<bool> release{false};
  int done = 0;
  // The one thread is held by the first job: the second waits.
  pool.Submit([&release] { while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
              [&done] { ++done; });
  pool.Submit([] {}, [&done] { ++done; });
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_GE(pool.OldestWaitMs(), 50);
  release = true;
  while (done < 2) {
    platform::PollEntry e{pool.Descriptor(), true};
    platform::PollSockets(&e, 1, 100);
    pool.RunFinished();
  }
  EXPECT_EQ(pool.OldestWaitMs(), 0);
}

}  // namespace
}  // namespace vv::lobby
