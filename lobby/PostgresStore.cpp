#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LobbyStore.h"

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

class PostgresStore : public LobbyStore {
 public:
  explicit PostgresStore(PGconn* conn) : conn_(conn) {}
  ~PostgresStore() override { PQfinish(conn_); }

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
  bool ListedGames(const std::string& game, std::vector<Listing>* out) override;
  bool PostNatCookie(const std::string& holder, const ListingKey& key, uint32_t cookie) override;
  bool TakeNatCookies(const std::string& holder, std::vector<NatCookie>* out) override;
  int WakeDescriptor() override { return PQsocket(conn_); }
  void DrainWakes() override;
  // Cookies for this process come with a NOTIFY on this channel.
  bool ListenForCookies() { return Exec("LISTEN lobby_nat_cookies"); }

 private:
  // Runs fixed statement text with its values bound as parameters ($1..),
  // never spliced into the text. Rows or a command's status; an error is
  // recorded.
  std::unique_ptr<Result> Run(const char* sql, std::initializer_list<std::string> values = {});
  bool Exec(const char* sql, std::initializer_list<std::string> values = {}) { return Run(sql, values) != nullptr; }
  int CurrentVersion();
  bool BeginMigration() override;
  bool EndMigration(bool commit) override;
  bool ExecFixed(const char* sql) override { return Exec(sql); }
  int StoredVersion() override { return CurrentVersion(); }
  bool RecordVersion(int version) override;

  void ConsumeNotifies();

  PGconn* conn_;
  bool listening_ = false;
  static constexpr size_t kMaxNatAnnouncements = 4096;
  std::vector<uint32_t> natAnnouncements_;
};

std::unique_ptr<Result> PostgresStore::Run(const char* sql, std::initializer_list<std::string> values) {
  const char* params[16];
  int n = 0;
  for (const std::string& v : values)
    if (n < 16) params[n++] = v.c_str();
  auto result = std::make_unique<Result>(PQexecParams(conn_, sql, n, nullptr, params, nullptr, nullptr, 0));
  const ExecStatusType status = result->Status();
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    error_ = PQerrorMessage(conn_);
    while (!error_.empty() && error_.back() == '\n') error_.pop_back();
    return nullptr;
  }
  return result;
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

int64_t Number(PGresult* r, int row, int column) { return std::strtoll(PQgetvalue(r, row, column), nullptr, 10); }

LobbyStore::Listing ReadListing(PGresult* r, int row) {
  LobbyStore::Listing l;
  l.key = {uint32_t(Number(r, row, 0)), uint16_t(Number(r, row, 1)), uint32_t(Number(r, row, 2))};
  l.game = PQgetvalue(r, row, 3);
  l.listed = Number(r, row, 4) != 0;
  l.seq = uint32_t(Number(r, row, 5));
  l.challenge = PQgetvalue(r, row, 6);
  l.pending = PQgetvalue(r, row, 7);
  l.pendingDigest = PQgetvalue(r, row, 8);
  l.values = PQgetvalue(r, row, 9);
  l.proof = PQgetvalue(r, row, 10);
  l.lastSeenMs = Number(r, row, 11);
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

bool PostgresStore::ListedGames(const std::string& game, std::vector<Listing>* out) {
  out->clear();
  auto r = Run((std::string(kListingColumns) + "WHERE game = $1 AND listed = 1 ORDER BY last_seen DESC").c_str(),
               {game});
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
    out->push_back({{uint32_t(Number(r->r, i, 0)), uint16_t(Number(r->r, i, 1)), uint32_t(Number(r->r, i, 2))},
                    uint32_t(Number(r->r, i, 3))});
  return true;
}

// Both kinds of wake-up come on this one connection: a NAT cookie for
// this process (the wake itself is the news: the rows wait in the store)
// and a NAT party announced by another process, kept here until the NAT
// service takes it. Draining one kind must not lose the other.
void PostgresStore::ConsumeNotifies() {
  if (!PQconsumeInput(conn_)) return;
  while (PGnotify* n = PQnotifies(conn_)) {
    if (std::strcmp(n->relname, "velvane_nat") == 0 && natAnnouncements_.size() < kMaxNatAnnouncements) {
      // Only server processes write this channel, but its text is read
      // with care all the same.
      char* end = nullptr;
      const unsigned long long cookie = std::strtoull(n->extra, &end, 10);
      if (end != n->extra && *end == 0 && cookie <= 0xFFFFFFFFull) natAnnouncements_.push_back(uint32_t(cookie));
    }
    PQfreemem(n);
  }
}

void PostgresStore::DrainWakes() { ConsumeNotifies(); }

std::vector<uint32_t> PostgresStore::TakeNatAnnouncements() {
  ConsumeNotifies();
  return std::exchange(natAnnouncements_, {});
}

}  // namespace

std::unique_ptr<LobbyStore> OpenPostgresStore(const std::string& conninfo, std::string* error) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    *error = conn ? PQerrorMessage(conn) : "out of memory";
    while (!error->empty() && error->back() == '\n') error->pop_back();
    PQfinish(conn);
    return nullptr;
  }
  // The server's own notices (such as "relation already exists, skipping")
  // are not errors.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  auto store = std::make_unique<PostgresStore>(conn);
  if (!store->ListenForCookies()) {
    *error = store->Error();
    return nullptr;
  }
  return store;
}

}  // namespace vv::lobby
