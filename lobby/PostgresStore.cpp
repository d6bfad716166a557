#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LobbyStore.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/PresenceWire.h"

namespace vv::lobby {
namespace {

// Results freed on every path.
struct Result {
  explicit Result(PGresult* r) : r(r) {}
  ~Result() { PQclear(r); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ExecStatusType Status() const { return PQresultStatus(r); }
  PGresult* r;
};

// A database that accepts a connection and then says nothing would hold
// a connection attempt for ever: each gives up after this (the first
// connection unless the connection string names its own connect_timeout).
constexpr const char* kConnectTimeoutSeconds = "10";
constexpr int64_t kConnectTimeoutMs = 10000;

// The string's own keywords come after the default, so they win.
constexpr const char* kConnectKeys[] = {"connect_timeout", "dbname", nullptr};

void Quiet(PGconn* conn) {
  // The server's own notices (such as "relation already exists, skipping")
  // are not errors.
  if (conn) PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
}

PGconn* ConnectTo(const std::string& conninfo) {
  const char* values[] = {kConnectTimeoutSeconds, conninfo.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(kConnectKeys, values, 1);
  Quiet(conn);
  return conn;
}

// A connection made again on a thread of its own and handed over once it
// is up: the store's thread waits on a database that does not answer no
// longer than it chose to (SetConnectWait). The attempt gives up after
// kConnectTimeoutMs, or at once when the store goes (Cancel).
class Attempt {
 public:
  explicit Attempt(const std::string& conninfo) : thread_([this, conninfo] { Run(conninfo); }) {}
  ~Attempt() {
    cancel_.Signal();
    thread_.join();
    PQfinish(made_);
  }
  // Waits until it ended or `until`; the connection once it ended (null
  // when it gave up on its time-out).
  bool Ended(std::chrono::steady_clock::time_point until, PGconn** made) {
    std::unique_lock<std::mutex> hold(lock_);
    finished_.wait_until(hold, until, [this] { return done_; });
    if (done_) *made = std::exchange(made_, nullptr);
    return done_;
  }

 private:
  void Run(const std::string& conninfo) {
    const char* values[] = {kConnectTimeoutSeconds, conninfo.c_str(), nullptr};
    PGconn* conn = PQconnectStartParams(kConnectKeys, values, 1);
    Quiet(conn);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (conn && PQstatus(conn) != CONNECTION_BAD && status != PGRES_POLLING_OK &&
           status != PGRES_POLLING_FAILED) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      platform::PollEntry e{PQsocket(conn), status == PGRES_POLLING_READING, status != PGRES_POLLING_READING};
      bool cancelled = false;
      if (left <= 0 || platform::PollWithWake(&e, 1, &cancel_, &cancelled, int(left)) < 0 || cancelled) {
        PQfinish(std::exchange(conn, nullptr));
        break;
      }
      if (e.readable || e.writable || e.failed) status = PQconnectPoll(conn);
    }
    std::lock_guard<std::mutex> hold(lock_);
    made_ = conn;
    done_ = true;
    finished_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable finished_;
  bool done_ = false;
  PGconn* made_ = nullptr;
  platform::WakeEvent cancel_;
  std::thread thread_;
};

class PostgresStore : public LobbyStore {
 public:
  PostgresStore(PGconn* conn, std::string conninfo, int64_t idleTransactionMs)
      : conn_(conn), conninfo_(std::move(conninfo)), idleTransactionMs_(idleTransactionMs) {}
  ~PostgresStore() override {
    attempt_.reset();
    PQfinish(conn_);
  }
  // The session's settings and the channels it listens on; again after
  // each reconnection.
  bool Configure();

  int SchemaVersion() override;
  int Availability(const std::string& game) override;
  bool SetAvailability(const std::string& game, int answer) override;
  std::string GameKey(const std::string& game) override;
  // NAT negotiation's parties; other processes hear of new ones through
  // LISTEN/NOTIFY on one channel.
  bool PutNatParty(const NatParty& party) override;
  int FindNatParty(uint32_t cookie, uint8_t index, NatParty* out) override;
  bool ForgetNatPartiesBefore(int64_t stamped) override;
  bool AnnounceNatParty(uint32_t cookie) override;
  int NatWakeSocket() override;
  std::vector<uint32_t> TakeNatAnnouncements() override;

  bool LoadListing(const ListingKey& key, Listing* out, bool* found) override;
  bool SaveListing(const Listing& listing) override;
  bool RemoveListing(const ListingKey& key) override;
  int ExpireListings(int64_t beforeMs) override;
  bool ListedGames(const std::string& game, std::vector<Listing>* out, const std::string& exceptHolder) override;
  bool PostNatCookie(const std::string& holder, const ListingKey& key, uint32_t cookie) override;
  bool TakeNatCookies(const std::string& holder, std::vector<NatCookie>* out) override;
  // None while the connection is down: a socket the server closed would
  // wake every poll.
  int WakeDescriptor() override { return PQstatus(conn_) == CONNECTION_OK ? PQsocket(conn_) : -1; }
  void DrainWakes() override;
  // Cookies for this process come with a NOTIFY on this channel.
  bool ListenForCookies() { return Exec("LISTEN lobby_nat_cookies"); }

  // Presence.
  int FindPresenceAccount(const std::string& email, PresenceAccount* out) override;
  int CreatePresenceAccount(const std::string& email, const std::string& passwordHash, const std::string& nick,
                            int64_t* account, int32_t* profile) override;
  bool PresenceProfiles(int64_t account, std::vector<PresenceProfile>* out) override;
  int CreatePresenceProfile(int64_t account, const std::string& nick, int32_t* profile) override;
  int RegisterPresenceUniqueNick(int64_t account, int32_t profile, const std::string& uniqueNick) override;
  bool SetPresencePassword(int64_t account, const std::string& passwordHash) override;
  bool AddPresenceToken(int64_t account, const std::string& tokenHash) override;
  int64_t FindPresenceToken(const std::string& tokenHash) override;
  bool RevokePresenceTokens(int64_t account) override;
  int AddLadderResult(const LadderResult& result) override;
  int FindLadderStanding(int32_t profile, LadderStanding* out) override;
  // Friends: deliveries for another process wake it on the channel
  // "velvane_friends" with its holder name.
  bool FriendsQuery(const char* sql, const std::vector<std::string>& values, TextRows* rows) override;
  bool FriendsBegin(int64_t lockWaitMs) override;
  // Inside a write batch the friends transaction is the batch's: the
  // lock, taken once, is held until the batch ends, and its writes go
  // with the batch's.
  bool FriendsEnd(bool commit) override { return writes_ ? commit : Exec(commit ? "COMMIT" : "ROLLBACK"); }
  bool BeginWrites() override {
    friendsLocked_ = false;
    return writes_ = Exec("BEGIN");
  }
  bool EndWrites(bool commit) override {
    writes_ = false;
    return Exec(commit ? "COMMIT" : "ROLLBACK");
  }
  bool NotifyFriends(const std::string& holder) override {
    return Exec("SELECT pg_notify('velvane_friends', $1)", {holder});
  }
  bool TakeFriendsWake() override;

  void SetConnectWait(int64_t ms) override { connectWaitMs_ = ms; }
  uint64_t CutTransactions() const override { return cutTransactions_; }
  bool AwaitConnection(int64_t ms) override;

 private:
  // Runs fixed statement text with its values bound as parameters ($1..),
  // never spliced into the text. Rows or a command's status; an error is
  // recorded.
  std::unique_ptr<Result> Run(const char* sql, std::initializer_list<std::string> values = {});
  bool Exec(const char* sql, std::initializer_list<std::string> values = {}) { return Run(sql, values) != nullptr; }
  template <typename Values>
  std::unique_ptr<Result> RunValues(const char* sql, const Values& values);
  int CurrentVersion();
  bool BeginMigration() override;
  bool EndMigration(bool commit) override;
  bool ExecFixed(const char* sql) override { return Exec(sql); }
  int StoredVersion() override { return CurrentVersion(); }
  bool RecordVersion(int version) override;
  bool Postgres() const override { return true; }
  // Runs `body` in one transaction that holds off every other process's
  // presence writes: committed when it returns 0, rolled back otherwise;
  // -1 when the database fails.
  template <typename Body>
  int Transaction(Body body);
  // The first column of the only row as a number; `none` without a row,
  // -1 on error.
  int64_t Number(const char* sql, std::initializer_list<std::string> values, int64_t none);
  int InsertPresenceProfile(int64_t account, const std::string& nick, bool unique, int32_t* profile);

  void ConsumeNotifies();
  // The connection is up, or made again (an attempt at most once a
  // second, on a thread of its own: waited for up to connectWaitMs_ from
  // its start); false with the error when it is not.
  bool Connected();
  // The same, waiting for the attempt until `waitUntil` when given.
  bool Connect(std::optional<std::chrono::steady_clock::time_point> waitUntil);
  // Takes over the attempt's connection once it ended; false while it
  // runs or when it failed.
  bool TakeAttempt(std::chrono::steady_clock::time_point waitUntil);
  // The connection was found gone: by a statement, or (Noticed) between
  // statements, as the wake-ups are read.
  void Lost();
  void Noticed();

  PGconn* conn_;
  const std::string conninfo_;
  int64_t idleTransactionMs_ = 0;
  int64_t connectWaitMs_ = kConnectWaitMs;
  std::unique_ptr<Attempt> attempt_;  // a connection being made again
  std::chrono::steady_clock::time_point attemptStarted_{};
  uint64_t cutTransactions_ = 0;
  // The connection went inside a transaction: every statement fails
  // until the transaction's COMMIT or ROLLBACK, as the server would have
  // failed them, rather than run alone on a new connection.
  bool cut_ = false;
  bool inTransaction_ = false;  // as the last statement left the session
  bool lostTold_ = false;  // the loss went to standard error
  std::chrono::steady_clock::time_point lastReconnect_{};
  bool listening_ = false;
  static constexpr size_t kMaxNatAnnouncements = 4096;
  std::vector<uint32_t> natAnnouncements_;
  bool friendsListening_ = false;
  bool writes_ = false;         // a write batch is open
  bool friendsLocked_ = false;  // and holds the friends lock
  bool friendsWoken_ = false;
};

std::unique_ptr<Result> PostgresStore::Run(const char* sql, std::initializer_list<std::string> values) {
  return RunValues(sql, values);
}

template <typename Values>
std::unique_ptr<Result> PostgresStore::RunValues(const char* sql, const Values& values) {
  const bool ends = std::strcmp(sql, "COMMIT") == 0 || std::strcmp(sql, "ROLLBACK") == 0;
  Noticed();
  if (cut_) {
    cut_ = !ends;
    error_ = "the connection to the database was lost inside a transaction";
    return nullptr;
  }
  if (!Connected()) return nullptr;
  const char* params[16];
  int n = 0;
  for (const std::string& v : values)
    if (n < 16) params[n++] = v.c_str();
  auto result = std::make_unique<Result>(PQexecParams(conn_, sql, n, nullptr, params, nullptr, nullptr, 0));
  const ExecStatusType status = result->Status();
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    error_ = PQerrorMessage(conn_);
    while (!error_.empty() && error_.back() == '\n') error_.pop_back();
    if (PQstatus(conn_) == CONNECTION_BAD) {
      Lost();
      cut_ = cut_ && !ends;
      return nullptr;
    }
  }
  inTransaction_ = PQtransactionStatus(conn_) != PQTRANS_IDLE;
  return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK ? std::move(result) : nullptr;
}

void PostgresStore::Lost() {
  // The transaction's own COMMIT or ROLLBACK ends it.
  cut_ = inTransaction_;
  cutTransactions_ += inTransaction_;
  inTransaction_ = false;
  if (!lostTold_)
    std::fprintf(stderr, "velvane-lobby: the connection to the database was lost (%s): connecting again\n",
                 error_.c_str());
  lostTold_ = true;
}

void PostgresStore::Noticed() {
  if (PQstatus(conn_) == CONNECTION_OK || lostTold_) return;
  error_ = PQerrorMessage(conn_);
  while (!error_.empty() && error_.back() == '\n') error_.pop_back();
  Lost();
}

bool PostgresStore::Connected() { return Connect(std::nullopt); }

bool PostgresStore::Connect(std::optional<std::chrono::steady_clock::time_point> waitUntil) {
  if (PQstatus(conn_) == CONNECTION_OK) return true;
  const auto now = std::chrono::steady_clock::now();
  if (!attempt_) {
    if (now - lastReconnect_ < std::chrono::seconds(1)) {
      error_ = "no connection to the database (connecting again)";
      return false;
    }
    lastReconnect_ = attemptStarted_ = now;
    attempt_ = std::make_unique<Attempt>(conninfo_);
  }
  if (!TakeAttempt(waitUntil ? *waitUntil : attemptStarted_ + std::chrono::milliseconds(connectWaitMs_))) return false;
  lostTold_ = false;
  if (!Configure()) return false;
  std::fprintf(stderr, "velvane-lobby: connected to the database again\n");
  return true;
}

bool PostgresStore::TakeAttempt(std::chrono::steady_clock::time_point waitUntil) {
  PGconn* made = nullptr;
  if (!attempt_->Ended(waitUntil, &made)) {
    error_ = "no connection to the database (connecting again)";
    return false;
  }
  attempt_.reset();
  if (!made || PQstatus(made) != CONNECTION_OK) {
    error_ = std::string("cannot connect to the database again: ") +
             (made ? PQerrorMessage(made) : "no answer within " + std::to_string(kConnectTimeoutMs / 1000) + " s");
    while (!error_.empty() && error_.back() == '\n') error_.pop_back();
    PQfinish(made);
    return false;
  }
  PQfinish(conn_);
  conn_ = made;
  return true;
}

bool PostgresStore::AwaitConnection(int64_t ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (Connect(end)) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    // Between attempts: the next one's turn.
    using Duration = std::chrono::steady_clock::duration;
    if (!attempt_) std::this_thread::sleep_for(std::min<Duration>(end - now, std::chrono::milliseconds(50)));
  }
}

bool PostgresStore::Configure() {
  if (idleTransactionMs_ > 0 &&
      !Exec("SELECT set_config('idle_in_transaction_session_timeout', $1, false)",
            {std::to_string(idleTransactionMs_)}))
    return false;
  // Whatever was announced while the connection was gone went unheard:
  // the friends service looks for its deliveries at once.
  friendsWoken_ = friendsListening_;
  return ListenForCookies() && (!listening_ || Exec("LISTEN velvane_nat")) &&
         (!friendsListening_ || Exec("LISTEN velvane_friends"));
}

int PostgresStore::CurrentVersion() {
  auto r = Run("SELECT COALESCE(MAX(version), 0) FROM schema_version");
  return r && PQntuples(r->r) == 1 ? std::atoi(PQgetvalue(r->r, 0, 0)) : -1;
}

bool PostgresStore::BeginMigration() {
  if (!Exec("BEGIN")) return false;
  // Processes that start together on one database migrate one at a time:
  // the lock holds until this transaction ends.
  if (Exec("SELECT pg_advisory_xact_lock(7900114)")) return true;
  const std::string kept = error_;
  Exec("ROLLBACK");
  error_ = kept;
  return false;
}

bool PostgresStore::EndMigration(bool commit) { return Exec(commit ? "COMMIT" : "ROLLBACK"); }

bool PostgresStore::RecordVersion(int version) {
  return Exec("INSERT INTO schema_version (version) VALUES ($1::integer)", {std::to_string(version)});
}

int PostgresStore::SchemaVersion() {
  auto r = Run("SELECT to_regclass('schema_version') IS NOT NULL");
  if (!r || PQntuples(r->r) != 1) return -1;
  return PQgetvalue(r->r, 0, 0)[0] == 't' ? CurrentVersion() : 0;
}

int PostgresStore::Availability(const std::string& game) {
  auto r = Run("SELECT availability FROM games WHERE name = $1", {game});
  if (!r) return -1;
  return PQntuples(r->r) == 1 ? std::atoi(PQgetvalue(r->r, 0, 0)) : 2;
}

bool PostgresStore::SetAvailability(const std::string& game, int answer) {
  auto r = Run("UPDATE games SET availability = $1::integer WHERE name = $2", {std::to_string(answer), game});
  return r && std::string(PQcmdTuples(r->r)) == "1";
}

std::string PostgresStore::GameKey(const std::string& game) {
  auto r = Run("SELECT game_key FROM games WHERE name = $1", {game});
  return r && PQntuples(r->r) == 1 ? PQgetvalue(r->r, 0, 0) : "";
}

// Query and reporting's listings and NAT cookies.

namespace {
constexpr const char* kListingColumns =
    "SELECT address, port, instance, game, listed, seq, challenge, pending, pending_digest, report, proof, "
    "last_seen, holder FROM listings ";

int64_t ColumnNumber(PGresult* r, int row, int column) { return std::strtoll(PQgetvalue(r, row, column), nullptr, 10); }

LobbyStore::Listing ReadListing(PGresult* r, int row) {
  LobbyStore::Listing l;
  l.key = {uint32_t(ColumnNumber(r, row, 0)), uint16_t(ColumnNumber(r, row, 1)),
           uint32_t(ColumnNumber(r, row, 2))};
  l.game = PQgetvalue(r, row, 3);
  l.listed = ColumnNumber(r, row, 4) != 0;
  l.seq = uint32_t(ColumnNumber(r, row, 5));
  l.challenge = PQgetvalue(r, row, 6);
  l.pending = PQgetvalue(r, row, 7);
  l.pendingDigest = PQgetvalue(r, row, 8);
  l.values = PQgetvalue(r, row, 9);
  l.proof = PQgetvalue(r, row, 10);
  l.lastSeenMs = ColumnNumber(r, row, 11);
  l.holder = PQgetvalue(r, row, 12);
  return l;
}

std::string Text(int64_t v) { return std::to_string(v); }
}  // namespace

bool PostgresStore::LoadListing(const ListingKey& key, Listing* out, bool* found) {
  auto r = Run((std::string(kListingColumns) +
                "WHERE address = $1::bigint AND port = $2::integer AND instance = $3::bigint").c_str(),
               {Text(key.address), Text(key.port), Text(key.instance)});
  *found = r && PQntuples(r->r) == 1;
  if (*found) *out = ReadListing(r->r, 0);
  return r != nullptr;
}

bool PostgresStore::SaveListing(const Listing& l) {
  return Exec(
      "INSERT INTO listings (address, port, instance, game, listed, seq, challenge, pending, pending_digest, "
      "report, proof, last_seen, holder) VALUES ($1::bigint, $2::integer, $3::bigint, $4, $5::integer, $6::bigint, "
      "$7, $8, $9, $10, $11, $12::bigint, $13) "
      "ON CONFLICT (address, port, instance) DO UPDATE SET game = excluded.game, listed = excluded.listed, "
      "seq = excluded.seq, challenge = excluded.challenge, pending = excluded.pending, "
      "pending_digest = excluded.pending_digest, report = excluded.report, proof = excluded.proof, "
      "last_seen = excluded.last_seen, holder = excluded.holder",
      {Text(l.key.address), Text(l.key.port), Text(l.key.instance), l.game, l.listed ? "1" : "0", Text(l.seq),
       l.challenge, l.pending, l.pendingDigest, l.values, l.proof, Text(l.lastSeenMs), l.holder});
}

bool PostgresStore::RemoveListing(const ListingKey& key) {
  return Exec("DELETE FROM listings WHERE address = $1::bigint AND port = $2::integer AND instance = $3::bigint",
              {Text(key.address), Text(key.port), Text(key.instance)});
}

int PostgresStore::ExpireListings(int64_t beforeMs) {
  auto r = Run("DELETE FROM listings WHERE last_seen < $1::bigint", {Text(beforeMs)});
  return r ? std::atoi(PQcmdTuples(r->r)) : -1;
}

bool PostgresStore::ListedGames(const std::string& game, std::vector<Listing>* out, const std::string& exceptHolder) {
  out->clear();
  auto r = Run((std::string(kListingColumns) +
                "WHERE game = $1 AND listed = 1 AND holder IS DISTINCT FROM $2 ORDER BY last_seen DESC")
                   .c_str(),
               {game, exceptHolder});
  if (!r) return false;
  for (int i = 0; i < PQntuples(r->r); ++i) out->push_back(ReadListing(r->r, i));
  return true;
}

bool PostgresStore::PostNatCookie(const std::string& holder, const ListingKey& key, uint32_t cookie) {
  // The row and the wake-up commit together: the holder finds the row
  // when the NOTIFY reaches it.
  if (!Exec("BEGIN")) return false;
  const bool ok =
      Exec("INSERT INTO nat_cookies (holder, address, port, instance, cookie) VALUES ($1, $2::bigint, $3::integer, "
           "$4::bigint, $5::bigint)",
           {holder, Text(key.address), Text(key.port), Text(key.instance), Text(cookie)}) &&
      Exec("SELECT pg_notify('lobby_nat_cookies', $1)", {holder});
  if (ok && Exec("COMMIT")) return true;
  const std::string kept = error_;
  Exec("ROLLBACK");
  error_ = kept;
  return false;
}

bool PostgresStore::TakeNatCookies(const std::string& holder, std::vector<NatCookie>* out) {
  out->clear();
  auto r = Run("DELETE FROM nat_cookies WHERE holder = $1 RETURNING address, port, instance, cookie", {holder});
  if (!r) return false;
  for (int i = 0; i < PQntuples(r->r); ++i)
    out->push_back({{uint32_t(ColumnNumber(r->r, i, 0)), uint16_t(ColumnNumber(r->r, i, 1)),
                     uint32_t(ColumnNumber(r->r, i, 2))},
                    uint32_t(ColumnNumber(r->r, i, 3))});
  return true;
}

bool PostgresStore::PutNatParty(const NatParty& p) {
  return Exec(
      "INSERT INTO nat_parties (cookie, party_index, seen_address, seen_port, private_address, private_port, stamped) "
      "VALUES ($1::bigint, $2::integer, $3::bigint, $4::integer, $5::bigint, $6::integer, $7::bigint) ON CONFLICT "
      "(cookie, party_index) DO UPDATE SET seen_address = excluded.seen_address, seen_port = excluded.seen_port, "
      "private_address = excluded.private_address, private_port = excluded.private_port, stamped = excluded.stamped",
      {std::to_string(p.cookie), std::to_string(p.index), std::to_string(p.seenAddress), std::to_string(p.seenPort),
       std::to_string(p.privateAddress), std::to_string(p.privatePort), std::to_string(p.stamped)});
}

int PostgresStore::FindNatParty(uint32_t cookie, uint8_t index, NatParty* out) {
  auto r = Run(
      "SELECT seen_address, seen_port, private_address, private_port, stamped FROM nat_parties WHERE cookie = "
      "$1::bigint AND party_index = $2::integer",
      {std::to_string(cookie), std::to_string(index)});
  if (!r) return -1;
  if (PQntuples(r->r) != 1) return 0;
  auto number = [&](int column) { return std::strtoll(PQgetvalue(r->r, 0, column), nullptr, 10); };
  *out = {cookie,           index, uint32_t(number(0)), uint16_t(number(1)), uint32_t(number(2)),
          uint16_t(number(3)), number(4)};
  return 1;
}

bool PostgresStore::ForgetNatPartiesBefore(int64_t stamped) {
  return Exec("DELETE FROM nat_parties WHERE stamped < $1::bigint", {std::to_string(stamped)});
}

bool PostgresStore::AnnounceNatParty(uint32_t cookie) {
  return Exec("SELECT pg_notify('velvane_nat', $1)", {std::to_string(cookie)});
}

int PostgresStore::NatWakeSocket() {
  if (!listening_) listening_ = Exec("LISTEN velvane_nat");
  return listening_ ? WakeDescriptor() : -1;
}

// Both kinds of wake-up come on this one connection: a NAT cookie for
// this process (the wake itself is the news: the rows wait in the store)
// and a NAT party announced by another process, kept here until the NAT
// service takes it. Draining one kind must not lose the other.
void PostgresStore::ConsumeNotifies() {
  // A connection found gone here is made again at once: the loop's own
  // connection may run no statement for a long while.
  if (!PQconsumeInput(conn_)) {
    Noticed();
    Connected();
    return;
  }
  while (PGnotify* n = PQnotifies(conn_)) {
    if (std::strcmp(n->relname, "velvane_nat") == 0 && natAnnouncements_.size() < kMaxNatAnnouncements) {
      // Only server processes write this channel, but its text is read
      // with care all the same.
      char* end = nullptr;
      const unsigned long long cookie = std::strtoull(n->extra, &end, 10);
      if (end != n->extra && *end == 0 && cookie <= 0xFFFFFFFFull) natAnnouncements_.push_back(uint32_t(cookie));
    }
    // Only this process's name is listened for in effect: any friends
    // wake-up makes the friends service look for its deliveries.
    if (std::strcmp(n->relname, "velvane_friends") == 0) friendsWoken_ = true;
    PQfreemem(n);
  }
}

void PostgresStore::DrainWakes() { ConsumeNotifies(); }

std::vector<uint32_t> PostgresStore::TakeNatAnnouncements() {
  ConsumeNotifies();
  return std::exchange(natAnnouncements_, {});
}

// Presence: accounts, profiles and tokens.

template <typename Body>
int PostgresStore::Transaction(Body body) {
  if (!Exec("BEGIN")) return -1;
  int result = Exec("SELECT pg_advisory_xact_lock(7900117)") ? body() : -1;
  if (result == 0 && Exec("COMMIT")) return 0;
  const std::string kept = error_;
  Exec("ROLLBACK");
  error_ = kept;
  return result == 0 ? -1 : result;
}

int64_t PostgresStore::Number(const char* sql, std::initializer_list<std::string> values, int64_t none) {
  auto r = Run(sql, values);
  if (!r) return -1;
  return PQntuples(r->r) >= 1 ? std::atoll(PQgetvalue(r->r, 0, 0)) : none;
}

int PostgresStore::FindPresenceAccount(const std::string& email, PresenceAccount* out) {
  auto r = Run("SELECT id, password_hash FROM presence_accounts WHERE email = $1", {email});
  if (!r) return -1;
  if (PQntuples(r->r) != 1) return 0;
  out->id = std::atoll(PQgetvalue(r->r, 0, 0));
  out->passwordHash = PQgetvalue(r->r, 0, 1);
  return 1;
}

int PostgresStore::InsertPresenceProfile(int64_t account, const std::string& nick, bool unique, int32_t* profile) {
  const std::string key = PresenceLower(nick), a = std::to_string(account);
  // The id is the table's own next one.
  const int64_t id =
      unique ? Number("INSERT INTO presence_profiles (account_id, nick, nick_key, unique_nick, unique_key) "
                      "VALUES ($1::bigint, $2::text, $3::text, $2::text, $3::text) RETURNING id",
                      {a, nick, key}, -1)
             : Number("INSERT INTO presence_profiles (account_id, nick, nick_key) VALUES ($1::bigint, $2::text, "
                      "$3::text) RETURNING id",
                      {a, nick, key}, -1);
  if (id <= 0) return -1;
  *profile = int32_t(id);
  return 0;
}

int PostgresStore::CreatePresenceAccount(const std::string& email, const std::string& passwordHash,
                                         const std::string& nick, int64_t* account, int32_t* profile) {
  return Transaction([&] {
    const int64_t emails = Number("SELECT COUNT(*) FROM presence_accounts WHERE email = $1", {email}, -1);
    if (emails != 0) return emails < 0 ? -1 : 516;
    const int64_t nicks = Number("SELECT COUNT(*) FROM presence_profiles WHERE unique_key = $1", {PresenceLower(nick)}, -1);
    if (nicks != 0) return nicks < 0 ? -1 : 515;
    const int64_t id = Number("INSERT INTO presence_accounts (email, password_hash) VALUES ($1::text, $2::text) "
                              "RETURNING id",
                              {email, passwordHash}, -1);
    if (id <= 0) return -1;
    *account = id;
    return InsertPresenceProfile(id, nick, true, profile);
  });
}

bool PostgresStore::PresenceProfiles(int64_t account, std::vector<PresenceProfile>* out) {
  out->clear();
  auto r = Run("SELECT id, nick, COALESCE(unique_nick, '') FROM presence_profiles WHERE account_id = $1::bigint "
               "ORDER BY id",
               {std::to_string(account)});
  if (!r) return false;
  for (int i = 0; i < PQntuples(r->r); ++i)
    out->push_back({std::atoi(PQgetvalue(r->r, i, 0)), PQgetvalue(r->r, i, 1), PQgetvalue(r->r, i, 2)});
  return true;
}

int PostgresStore::CreatePresenceProfile(int64_t account, const std::string& nick, int32_t* profile) {
  return Transaction([&] {
    const int64_t taken = Number("SELECT COUNT(*) FROM presence_profiles WHERE account_id = $1::bigint AND nick_key = $2",
                                 {std::to_string(account), PresenceLower(nick)}, -1);
    if (taken != 0) return taken < 0 ? -1 : 1025;
    return InsertPresenceProfile(account, nick, false, profile);
  });
}

int PostgresStore::RegisterPresenceUniqueNick(int64_t account, int32_t profile, const std::string& uniqueNick) {
  return Transaction([&] {
    const std::string key = PresenceLower(uniqueNick), p = std::to_string(profile);
    const int64_t taken =
        Number("SELECT COUNT(*) FROM presence_profiles WHERE unique_key = $1 AND id <> $2::integer", {key, p}, -1);
    if (taken != 0) return taken < 0 ? -1 : 4097;
    auto r = Run("UPDATE presence_profiles SET unique_nick = $1, unique_key = $2 WHERE id = $3::integer AND "
                 "account_id = $4::bigint",
                 {uniqueNick, key, p, std::to_string(account)});
    if (!r) return -1;
    return std::string(PQcmdTuples(r->r)) == "1" ? 0 : 4097;
  });
}

bool PostgresStore::SetPresencePassword(int64_t account, const std::string& passwordHash) {
  const std::string a = std::to_string(account);
  return Transaction([&] {
    auto r = Run("UPDATE presence_accounts SET password_hash = $1 WHERE id = $2::bigint", {passwordHash, a});
    if (!r || std::string(PQcmdTuples(r->r)) != "1") return -1;
    return Exec("DELETE FROM presence_tokens WHERE account_id = $1::bigint", {a}) ? 0 : -1;
  }) == 0;
}

bool PostgresStore::AddPresenceToken(int64_t account, const std::string& tokenHash) {
  const std::string a = std::to_string(account);
  return Transaction([&] {
    if (!Exec("INSERT INTO presence_tokens (token_hash, account_id, issued) SELECT $1::text, $2::bigint, "
              "COALESCE(MAX(issued), 0) + 1 FROM presence_tokens",
              {tokenHash, a}))
      return -1;
    return Exec("DELETE FROM presence_tokens WHERE account_id = $1::bigint AND token_hash NOT IN (SELECT token_hash "
                "FROM presence_tokens WHERE account_id = $1::bigint ORDER BY issued DESC LIMIT $2::integer)",
                {a, std::to_string(kPresenceTokensKept)})
               ? 0
               : -1;
  }) == 0;
}

int64_t PostgresStore::FindPresenceToken(const std::string& tokenHash) {
  return Number("SELECT account_id FROM presence_tokens WHERE token_hash = $1", {tokenHash}, 0);
}

bool PostgresStore::RevokePresenceTokens(int64_t account) {
  return Exec("DELETE FROM presence_tokens WHERE account_id = $1::bigint", {std::to_string(account)});
}

int PostgresStore::AddLadderResult(const LadderResult& r) {
  auto result = Run(kLadderInsert, {std::to_string(r.profile), std::to_string(r.session), std::to_string(r.raceStart),
                                    std::to_string(r.position), std::to_string(r.points)});
  if (!result) return -1;
  return PQntuples(result->r) == 1 ? 0 : 1;
}

int PostgresStore::FindLadderStanding(int32_t profile, LadderStanding* out) {
  auto r = Run(kLadderStanding, {std::to_string(profile)});
  if (!r) return -1;
  if (PQntuples(r->r) != 1) return 0;
  auto at = [&](int column) { return static_cast<int64_t>(std::atoll(PQgetvalue(r->r, 0, column))); };
  *out = {at(4), at(0), at(1), at(2), at(3)};
  return 1;
}

}  // namespace

std::unique_ptr<LobbyStore> OpenPostgresStore(const std::string& conninfo, std::string* error,
                                              int64_t idleTransactionMs) {
  PGconn* conn = ConnectTo(conninfo);
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    *error = conn ? PQerrorMessage(conn) : "out of memory";
    while (!error->empty() && error->back() == '\n') error->pop_back();
    PQfinish(conn);
    return nullptr;
  }
  auto store = std::make_unique<PostgresStore>(conn, conninfo, idleTransactionMs);
  if (!store->Configure()) {
    *error = store->Error();
    return nullptr;
  }
  return store;
}

bool PostgresStore::FriendsQuery(const char* sql, const std::vector<std::string>& values, TextRows* rows) {
  auto r = RunValues(sql, values);
  if (!r) return false;
  if (rows)
    for (int i = 0; i < PQntuples(r->r); ++i) {
      std::vector<std::string> row;
      for (int c = 0; c < PQnfields(r->r); ++c) row.emplace_back(PQgetvalue(r->r, i, c));
      rows->push_back(std::move(row));
    }
  return true;
}

bool PostgresStore::FriendsBegin(int64_t lockWaitMs) {
  if (!friendsListening_) friendsListening_ = Exec("LISTEN velvane_friends");
  if (writes_) return friendsLocked_ || (friendsLocked_ = Exec("SELECT pg_advisory_xact_lock(7900118)"));
  if (!Exec("BEGIN")) return false;
  if ((lockWaitMs <= 0 ||
       Exec("SELECT set_config('lock_timeout', $1, true)", {std::to_string(lockWaitMs)})) &&
      Exec("SELECT pg_advisory_xact_lock(7900118)"))
    return true;
  const std::string kept = error_;
  Exec("ROLLBACK");
  error_ = kept;
  return false;
}

bool PostgresStore::TakeFriendsWake() {
  if (!friendsListening_) friendsListening_ = Exec("LISTEN velvane_friends");
  ConsumeNotifies();
  return std::exchange(friendsWoken_, false);
}

}  // namespace vv::lobby
