#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <string>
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

  PGconn* conn_;
  bool listening_ = false;
};

std::unique_ptr<Result> PostgresStore::Run(const char* sql, std::initializer_list<std::string> values) {
  const char* params[8];
  int n = 0;
  for (const std::string& v : values)
    if (n < 8) params[n++] = v.c_str();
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
  return listening_ ? PQsocket(conn_) : -1;
}

std::vector<uint32_t> PostgresStore::TakeNatAnnouncements() {
  std::vector<uint32_t> cookies;
  if (!PQconsumeInput(conn_)) return cookies;
  while (PGnotify* n = PQnotifies(conn_)) {
    // Only server processes write this channel, but its text is read
    // with care all the same.
    char* end = nullptr;
    const unsigned long long cookie = std::strtoull(n->extra, &end, 10);
    if (end != n->extra && *end == 0 && cookie <= 0xFFFFFFFFull) cookies.push_back(uint32_t(cookie));
    PQfreemem(n);
  }
  return cookies;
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
  return std::make_unique<PostgresStore>(conn);
}

}  // namespace vv::lobby
