/*
 * Creates a database named after the process id on construction and drops it on destruction, each
 * over a connection opened for that one statement.
 */
#include "LoadDatabase.h"

#include <libpq-fe.h>
#include <unistd.h>

namespace vv::lobby {

LoadDatabase::LoadDatabase(std::string baseConninfo) : base_(std::move(baseConninfo)) {
  // Digits and letters of the run's own: nothing from outside reaches the
  // statement.
  name_ = "velvane_load_" + std::to_string(getpid());
  ok_ = Admin("CREATE DATABASE " + name_);
}

LoadDatabase::~LoadDatabase() {
  // FORCE ends sessions still open on the database, which would otherwise make the drop fail.
  if (ok_) Admin("DROP DATABASE " + name_ + " WITH (FORCE)");
}

bool LoadDatabase::Admin(const std::string& sql) {
  PGconn* c = PQconnectdb(base_.c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(c, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) error_ = PQresultErrorMessage(r);
    PQclear(r);
  } else {
    error_ = PQerrorMessage(c);
  }
  // A failed connection still leaves an object to free.
  PQfinish(c);
  return ok;
}

}  // namespace vv::lobby
