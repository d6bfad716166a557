#pragma once

// A database of the test's own for each store test: SQLite in a temporary
// folder, or a new PostgreSQL database on the cluster that
// scripts/with-postgres started (VELVANE_TEST_PG), dropped afterwards.

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "LobbyProcess.h"

namespace vv::test {

inline const char* TestPostgres() { return std::getenv("VELVANE_TEST_PG"); }
inline constexpr const char* kNoPostgres =
    "VELVANE_TEST_PG is not set: run the tests through scripts/with-postgres (make test does)";

class PostgresDatabase {
 public:
  PostgresDatabase() {
    static int made = 0;
    name_ = "velvane_test_" + std::to_string(getpid()) + "_" + std::to_string(++made);
    ok_ = Admin("CREATE DATABASE " + name_);
  }
  ~PostgresDatabase() {
    if (ok_) Admin("DROP DATABASE " + name_ + " WITH (FORCE)");
  }
  bool Ok() const { return ok_; }
  // A later keyword wins in libpq's connection strings.
  std::string Conninfo() const { return std::string(TestPostgres()) + " dbname=" + name_; }

 private:
  // The name is made of digits and letters of the test's own; nothing
  // from outside reaches this text.
  static bool Admin(const std::string& sql) {
    PGconn* c = PQconnectdb(TestPostgres());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
      PGresult* r = PQexec(c, sql.c_str());
      ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
    }
    PQfinish(c);
    return ok;
  }
  std::string name_;
  bool ok_ = false;
};

}  // namespace vv::test
