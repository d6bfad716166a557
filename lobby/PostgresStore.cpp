#include <libpq-fe.h>

#include <memory>
#include <string>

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
