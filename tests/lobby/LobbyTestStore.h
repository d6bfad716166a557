#pragma once

// A migrated store for a test: SQLite in the test's folder, or PostgreSQL
// in a database of its own on the cluster of scripts/with-postgres.

#include <memory>
#include <string>

#include "LobbyStore.h"
#include "LobbyTestDatabase.h"

namespace vv::test {

struct LobbyTestStore {
  // False with `error` set; the caller checks TestPostgres() first.
  bool Open(bool postgres, const std::string& folder) {
    if (postgres) {
      pg = std::make_unique<PostgresDatabase>();
      if (!pg->Ok()) {
        error = "the test database cannot be made";
        return false;
      }
      store = lobby::OpenPostgresStore(pg->Conninfo(), &error);
    } else {
      store = lobby::OpenSqliteStore(folder, &error);
    }
    if (store && !store->Migrate(lobby::LobbyMigrations())) error = store->Error();
    return store && error.empty();
  }
  std::unique_ptr<PostgresDatabase> pg;
  std::unique_ptr<lobby::LobbyStore> store;
  std::string error;
};

}  // namespace vv::test
