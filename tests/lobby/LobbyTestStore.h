#pragma once

// A migrated store for a test: SQLite in the test's folder, or PostgreSQL
// in a database of its own on the cluster of scripts/with-postgres.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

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

// Ends `store`'s PostgreSQL session from `admin`'s connection, as a
// database restart or a broken link would, and waits until it is gone.
inline bool EndSession(lobby::LobbyStore& store, lobby::LobbyStore& admin) {
  lobby::LobbyStore::TextRows pid;
  if (!store.FriendsQuery("SELECT pg_backend_pid()", {}, &pid) || pid.size() != 1) return false;
  if (!admin.FriendsQuery("SELECT pg_terminate_backend(CAST($1 AS INTEGER))", {pid[0][0]}, nullptr)) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    lobby::LobbyStore::TextRows alive;
    if (admin.FriendsQuery("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = CAST($1 AS INTEGER)", {pid[0][0]},
                           &alive) &&
        alive.size() == 1 && alive[0][0] == "0")
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace vv::test
