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
      // Query and reporting's listings and the NAT cookies waiting for the
      // process that holds a listing.
      {2,
       {"CREATE TABLE listings (address BIGINT NOT NULL, port INTEGER NOT NULL, instance BIGINT NOT NULL, "
        "game TEXT NOT NULL, listed INTEGER NOT NULL, seq BIGINT NOT NULL, challenge TEXT NOT NULL, "
        "pending TEXT NOT NULL, pending_digest TEXT NOT NULL, report TEXT NOT NULL, proof TEXT NOT NULL, "
        "last_seen BIGINT NOT NULL, holder TEXT NOT NULL, PRIMARY KEY (address, port, instance))",
        "CREATE INDEX listings_by_game ON listings (game, listed)",
        "CREATE INDEX listings_by_age ON listings (last_seen)",
        "CREATE TABLE nat_cookies (holder TEXT NOT NULL, address BIGINT NOT NULL, port INTEGER NOT NULL, "
        "instance BIGINT NOT NULL, cookie BIGINT NOT NULL)",
        "CREATE INDEX nat_cookies_by_holder ON nat_cookies (holder)"}},
      // NAT negotiation's parties.
      {3,
       {"CREATE TABLE nat_parties (cookie BIGINT NOT NULL, party_index INTEGER NOT NULL, seen_address BIGINT NOT "
        "NULL, seen_port INTEGER NOT NULL, private_address BIGINT NOT NULL, private_port INTEGER NOT NULL, stamped "
        "BIGINT NOT NULL, PRIMARY KEY (cookie, party_index))",
        "CREATE INDEX nat_parties_stamped ON nat_parties (stamped)"}},
      // Presence: accounts, their profiles and login tokens. Passwords are
      // kept only as crypto_pwhash_str text, tokens only as their hash.
      // Keys compare in lower case; profile ids start at 100001.
      {4,
       {"CREATE TABLE presence_accounts (id BIGINT PRIMARY KEY, email TEXT NOT NULL UNIQUE, "
        "password_hash TEXT NOT NULL)",
        "CREATE TABLE presence_profiles (id INTEGER PRIMARY KEY CHECK (id > 100000), account_id BIGINT NOT NULL "
        "REFERENCES presence_accounts (id), nick TEXT NOT NULL, nick_key TEXT NOT NULL, unique_nick TEXT, "
        "unique_key TEXT UNIQUE, UNIQUE (account_id, nick_key))",
        "CREATE TABLE presence_tokens (token_hash TEXT PRIMARY KEY, account_id BIGINT NOT NULL REFERENCES "
        "presence_accounts (id), issued BIGINT NOT NULL)"}},
      // The ladder: one row per reported race result, at most one per
      // profile, session and race start.
      {5,
       {"CREATE TABLE ladder_results (profile_id INTEGER NOT NULL, session_id BIGINT NOT NULL, race_start BIGINT "
        "NOT NULL, position INTEGER NOT NULL, points INTEGER NOT NULL, PRIMARY KEY (profile_id, session_id, "
        "race_start))"}},
      // Friends: both directions of each friendship, requests kept until
      // answered, where each logged-in profile is held (process and
      // connection) with its status, and the frames waiting for another
      // process's connection (an empty body: that connection is logged
      // out by a newer log-in).
      {6,
       {"CREATE TABLE friends (profile_id INTEGER NOT NULL, friend_id INTEGER NOT NULL, PRIMARY KEY (profile_id, "
        "friend_id))",
        "CREATE TABLE friend_requests (from_id INTEGER NOT NULL, to_id INTEGER NOT NULL, reason TEXT NOT NULL, "
        "PRIMARY KEY (from_id, to_id))",
        "CREATE INDEX friend_requests_to ON friend_requests (to_id)",
        "CREATE TABLE friend_presence (profile_id INTEGER PRIMARY KEY, holder TEXT NOT NULL, connection BIGINT NOT "
        "NULL, status BIGINT NOT NULL, status_text TEXT NOT NULL, location TEXT NOT NULL)",
        "CREATE TABLE friend_deliveries (holder TEXT NOT NULL, connection BIGINT NOT NULL, seq BIGINT NOT NULL, "
        "body TEXT NOT NULL)",
        "CREATE INDEX friend_deliveries_holder ON friend_deliveries (holder, seq)"}},
      // Each server process's heartbeat, so that the others can clear the
      // rows of one that died without removing them.
      {7, {"CREATE TABLE friend_holders (holder TEXT PRIMARY KEY, beat BIGINT NOT NULL)"}},
      // Account and profile ids come from the database's own sequence
      // (they were the highest id plus one, which two inserts at once
      // could both take): SQLite's AUTOINCREMENT, which needs the table
      // made anew with its rows, and PostgreSQL's identity. Every id made
      // so far stays; the sequences go on after the highest, profiles
      // from 100001.
      {8,
       {},
       {"CREATE TABLE presence_accounts_8 (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL UNIQUE, "
        "password_hash TEXT NOT NULL)",
        "INSERT INTO presence_accounts_8 (id, email, password_hash) SELECT id, email, password_hash FROM "
        "presence_accounts",
        "DROP TABLE presence_accounts", "ALTER TABLE presence_accounts_8 RENAME TO presence_accounts",
        "CREATE TABLE presence_profiles_8 (id INTEGER PRIMARY KEY AUTOINCREMENT CHECK (id > 100000), account_id "
        "BIGINT NOT NULL REFERENCES presence_accounts (id), nick TEXT NOT NULL, nick_key TEXT NOT NULL, unique_nick "
        "TEXT, unique_key TEXT UNIQUE, UNIQUE (account_id, nick_key))",
        "INSERT INTO presence_profiles_8 (id, account_id, nick, nick_key, unique_nick, unique_key) SELECT id, "
        "account_id, nick, nick_key, unique_nick, unique_key FROM presence_profiles",
        "DROP TABLE presence_profiles", "ALTER TABLE presence_profiles_8 RENAME TO presence_profiles",
        // (The copy leaves the table's sequence row at 0 when it had none.)
        "INSERT INTO sqlite_sequence (name, seq) SELECT 'presence_profiles', 100000 WHERE NOT EXISTS (SELECT 1 FROM "
        "sqlite_sequence WHERE name = 'presence_profiles')",
        "UPDATE sqlite_sequence SET seq = MAX(seq, 100000) WHERE name = 'presence_profiles'"},
       {"ALTER TABLE presence_accounts ALTER COLUMN id ADD GENERATED BY DEFAULT AS IDENTITY",
        "SELECT setval(pg_get_serial_sequence('presence_accounts', 'id'), COALESCE(MAX(id), 0) + 1, false) FROM "
        "presence_accounts",
        "ALTER TABLE presence_profiles ALTER COLUMN id ADD GENERATED BY DEFAULT AS IDENTITY (MINVALUE 100001)",
        "SELECT setval(pg_get_serial_sequence('presence_profiles', 'id'), GREATEST(COALESCE(MAX(id), 0) + 1, 100001), "
        "false) FROM presence_profiles"}},
  };
  return steps;
}

// One result per profile and session.
const char* const LobbyStore::kLadderInsert =
    "INSERT INTO ladder_results (profile_id, session_id, race_start, position, points) SELECT CAST($1 AS INTEGER), "
    "CAST($2 AS BIGINT), CAST($3 AS BIGINT), CAST($4 AS INTEGER), CAST($5 AS INTEGER) WHERE NOT EXISTS (SELECT 1 "
    "FROM ladder_results WHERE profile_id = CAST($1 AS INTEGER) AND session_id = CAST($2 AS BIGINT)) ON CONFLICT DO "
    "NOTHING RETURNING profile_id";
const char* const LobbyStore::kLadderStanding =
    "SELECT s.points, s.races, s.wins, s.podiums, (SELECT COUNT(*) FROM (SELECT profile_id, SUM(points) AS total "
    "FROM ladder_results GROUP BY profile_id) t WHERE t.total > s.points OR (t.total = s.points AND t.profile_id < "
    "s.profile_id)) + 1 FROM (SELECT profile_id, SUM(points) AS points, COUNT(*) AS races, SUM(CASE WHEN position "
    "= 1 THEN 1 ELSE 0 END) AS wins, SUM(CASE WHEN position BETWEEN 1 AND 3 THEN 1 ELSE 0 END) AS podiums FROM "
    "ladder_results WHERE profile_id = CAST($1 AS INTEGER) GROUP BY profile_id) s";

bool LobbyStore::Migrate(const std::vector<Migration>& steps) {
  if (!BeginMigration()) return false;
  auto fail = [this] {
    const std::string kept = error_;
    EndMigration(false);
    error_ = kept;
    return false;
  };
  if (!ExecFixed("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")) return fail();
  const int current = StoredVersion();
  if (current < 0) return fail();
  const int latest = steps.empty() ? 0 : steps.back().version;
  if (current > latest) {
    error_ = "the database's schema version " + std::to_string(current) + " is newer than this server's " +
             std::to_string(latest);
    return fail();
  }
  for (const Migration& step : steps) {
    if (step.version <= current) continue;
    for (const char* sql : step.statements)
      if (!ExecFixed(sql)) return fail();
    for (const char* sql : Postgres() ? step.postgres : step.sqlite)
      if (!ExecFixed(sql)) return fail();
    if (!RecordVersion(step.version)) return fail();
  }
  return EndMigration(true) || fail();
}

}  // namespace vv::lobby
