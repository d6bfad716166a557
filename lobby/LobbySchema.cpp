#include "LobbyStore.h"

namespace vv::lobby {

const std::vector<Migration>& LobbyMigrations() {
  // Both back ends read this text: plain SQL that SQLite and PostgreSQL
  // agree on.
  static const std::vector<Migration> steps = {
      {1,
       {"CREATE TABLE games (name TEXT PRIMARY KEY, game_key TEXT NOT NULL, availability INTEGER NOT NULL "
        "CHECK (availability BETWEEN 1 AND 3))",
        "INSERT INTO games (name, game_key, availability) VALUES ('velvane2pc', 'QbWnRk', 1)"}},
  };
  return steps;
}

}  // namespace vv::lobby
