/*
 * Keeps the lobby's games, listings, NAT data, presence accounts, ladder results and friends' data
 * in one SQLite file, through a single connection. OpenSqliteStore prepares the file and the
 * connection; after that the queries go through Statement, which takes a compiled text from the
 * store's cache or compiles one, binds values and steps it. A failure leaves SQLite's message in
 * error_ and reaches most callers as false or -1. Writes that belong together run in Transaction,
 * or in the batch that BeginWrites opens and EndWrites closes. Neither the connection nor the
 * cache has a lock, so one store serves one thread at a time.
 */
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "LobbyStore.h"
#include "platform/matchmaking/PresenceWire.h"

namespace vv::lobby {
namespace {

// Owns the connection it is given and the compiled statements kept in prepared_. A Statement
// refers back to its store, so none may outlive it.
class SqliteStore : public LobbyStore {
 public:
  explicit SqliteStore(sqlite3* db) : db_(db) {}
  ~SqliteStore() override {
    // The statements go first: sqlite3_close refuses with SQLITE_BUSY, and leaves the connection
    // open, while one is not finalized.
    for (auto& [sql, cached] : prepared_) sqlite3_finalize(cached.stmt);
    sqlite3_close(db_);
  }

  int SchemaVersion() override;
  int Availability(const std::string& game) override;
  bool SetAvailability(const std::string& game, int answer) override;
  std::string GameKey(const std::string& game) override;
  // NAT negotiation's parties.
  bool PutNatParty(const NatParty& party) override;
  int FindNatParty(uint32_t cookie, uint8_t index, NatParty* out) override;
  bool ForgetNatPartiesBefore(int64_t stamped) override;

  bool LoadListing(const ListingKey& key, Listing* out, bool* found) override;
  bool SaveListing(const Listing& listing) override;
  bool RemoveListing(const ListingKey& key) override;
  // writes_ is set only when the BEGIN worked, so after a failed one the friends' writes still
  // open transactions of their own. IMMEDIATE takes the write lock here, not at the batch's first
  // write.
  bool BeginWrites() override { return writes_ = Exec("BEGIN IMMEDIATE"); }
  bool EndWrites(bool commit) override {
    writes_ = false;
    return Exec(commit ? "COMMIT" : "ROLLBACK");
  }
  int ExpireListings(int64_t beforeMs) override;
  bool ListedGames(const std::string& game, std::vector<Listing>* out, const std::string& exceptHolder) override;
  bool PostNatCookie(const std::string& holder, const ListingKey& key, uint32_t cookie) override;
  bool TakeNatCookies(const std::string& holder, std::vector<NatCookie>* out) override;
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
  // Friends.
  bool FriendsQuery(const char* sql, const std::vector<std::string>& values, TextRows* rows) override;
  // Inside a write batch the batch holds the write lock already, and the
  // friends' writes go with the batch's.
  // One process writes the file: its lock waits are its own lanes'.
  bool FriendsBegin(int64_t) override { return writes_ || Exec("BEGIN IMMEDIATE"); }
  bool FriendsEnd(bool commit) override { return writes_ ? commit : Exec(commit ? "COMMIT" : "ROLLBACK"); }

  // A compiled text and whether a live Statement holds it. Two holders at once would reset and
  // rebind each other's query halfway through its rows.
  struct Prepared {
    sqlite3_stmt* stmt;
    bool inUse;
  };
  static constexpr size_t kMaxPrepared = 256;

  // One prepared statement: its text is fixed, its values are bound. A
  // text is compiled once and kept (compiling took a tenth of the loop's
  // time under load); one in use already, or past the cache's size, is
  // compiled for this use alone.
  class Statement {
   public:
    Statement(SqliteStore& store, const char* sql) : store_(store) {
      // Looked up by the text itself, so two queries share an entry only when they match character
      // for character. Nothing is evicted: once 256 texts are kept, a new one is compiled at each
      // use.
      auto it = store.prepared_.find(sql);
      if (it != store.prepared_.end() && !it->second.inUse) {
        cached_ = &it->second;
      } else if (it == store.prepared_.end() && store.prepared_.size() < kMaxPrepared) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(store.db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
          // stmt_ stays null here. Bind then does nothing and Step gives SQLITE_ERROR, so callers
          // need not test the constructor: a text that does not compile shows up as a failed step.
          store.Fail();
          return;
        }
        // The pointer stays good while other texts are added, because an unordered_map does not
        // move its elements when it rehashes.
        cached_ = &store.prepared_.emplace(sql, Prepared{stmt, false}).first->second;
      }
      if (cached_) {
        cached_->inUse = true;
        stmt_ = cached_->stmt;
      } else if (sqlite3_prepare_v2(store.db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        store.Fail();
      }
    }
    // A statement left in the middle of its rows would keep its read transaction open, so the
    // reset here is what lets callers stop after the first row. Finalizing a null statement does
    // nothing.
    ~Statement() {
      if (!cached_) {
        sqlite3_finalize(stmt_);
        return;
      }
      // Ready for the next use, its values unbound.
      sqlite3_reset(stmt_);
      // sqlite3_reset alone keeps the bound values, and the next user of this text would inherit
      // any it did not bind itself.
      sqlite3_clear_bindings(stmt_);
      cached_->inUse = false;
    }
    // A copy would finalize or release the same compiled statement a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return stmt_ != nullptr; }
    Statement& Bind(int index, const std::string& text) {
      // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may be gone by the
      // time of the step. The length is passed, so a zero byte inside does not cut the value
      // short.
      if (stmt_) sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
      return *this;
    }
    Statement& Bind(int index, int value) {
      if (stmt_) sqlite3_bind_int(stmt_, index, value);
      return *this;
    }
    Statement& Bind64(int index, int64_t value) {
      if (stmt_) sqlite3_bind_int64(stmt_, index, value);
      return *this;
    }
    // Lets a signed 64-bit value use the plain name. A uint32_t fits this overload and the int one
    // equally well and does not compile, which is why callers widen such values or use Bind64.
    Statement& Bind(int index, int64_t value) { return Bind64(index, value); }
    // SQLITE_ROW, SQLITE_DONE, or an error (recorded).
    int Step() {
      if (!stmt_) return SQLITE_ERROR;
      const int rc = sqlite3_step(stmt_);
      // The message is copied at once, since the next call on the connection may replace it.
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) store_.Fail();
      return rc;
    }
    // True only for a statement that ends without giving a row. One that returns rows has to be
    // stepped by hand until SQLITE_DONE.
    bool Run() { return Step() == SQLITE_DONE; }
    // The column readers do not test for a null statement; they are for use after Step gave
    // SQLITE_ROW.
    int Int(int column) { return sqlite3_column_int(stmt_, column); }
    int Columns() { return stmt_ ? sqlite3_column_count(stmt_) : 0; }
    int64_t Int64(int column) { return sqlite3_column_int64(stmt_, column); }
    std::string Text(int column) {
      // The text is fetched before its length, because sqlite3_column_bytes counts the form the
      // value was last converted to. NULL reads as an empty string.
      const auto* t = sqlite3_column_text(stmt_, column);
      return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(stmt_, column))) : "";
    }

   private:
    SqliteStore& store_;
    sqlite3_stmt* stmt_ = nullptr;
    Prepared* cached_ = nullptr;
  };

 private:
  // Must run right after the failing call. The text is kept as a copy, so a later ROLLBACK that
  // works leaves it as it was.
  void Fail() { error_ = sqlite3_errmsg(db_); }
  bool Exec(const char* sql) { return Statement(*this, sql).Run(); }
  int CurrentVersion();
  bool BeginMigration() override;
  bool EndMigration(bool commit) override;
  bool ExecFixed(const char* sql) override { return Exec(sql); }
  int StoredVersion() override { return CurrentVersion(); }
  bool RecordVersion(int version) override;
  // Runs `body` in one write transaction: committed when it returns 0,
  // rolled back otherwise; -1 when the database fails.
  template <typename Body>
  int Transaction(Body body);
  // Adds one profile and gives 0 or -1. It opens no transaction itself; its callers run it inside
  // Transaction, together with the check for a taken nick.
  int InsertPresenceProfile(int64_t account, const std::string& nick, bool unique, int32_t* profile);

  sqlite3* db_;
  bool writes_ = false;  // a write batch is open
  std::unordered_map<std::string, Prepared> prepared_;
};

int SqliteStore::CurrentVersion() {
  // MAX over an empty table is NULL, which COALESCE turns into 0, so a table without versions
  // reads as version 0 and only a failure as -1.
  Statement s(*this, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
  return s.Step() == SQLITE_ROW ? s.Int(0) : -1;
}

bool SqliteStore::BeginMigration() {
  // IMMEDIATE takes the write lock first, so two processes migrating one
  // file do it one after the other.
  return Exec("BEGIN IMMEDIATE");
}

bool SqliteStore::EndMigration(bool commit) { return Exec(commit ? "COMMIT" : "ROLLBACK"); }

bool SqliteStore::RecordVersion(int version) {
  return Statement(*this, "INSERT INTO schema_version (version) VALUES (?)").Bind(1, version).Run();
}

int SqliteStore::SchemaVersion() {
  // The table is looked for first because a SELECT from a missing one does not compile, and a new
  // file would then read as -1, a failure, where 0 is meant.
  Statement exists(*this, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
  if (exists.Step() != SQLITE_ROW) return -1;
  return exists.Int(0) ? CurrentVersion() : 0;
}

int SqliteStore::Availability(const std::string& game) {
  Statement s(*this, "SELECT availability FROM games WHERE name = ?");
  switch (s.Bind(1, game).Step()) {
    case SQLITE_ROW:
      return s.Int(0);
    case SQLITE_DONE:
      // No row: a game the table does not name answers 2, apart from -1 for a failed read.
      return 2;
    default:
      return -1;
  }
}

bool SqliteStore::SetAvailability(const std::string& game, int answer) {
  Statement s(*this, "UPDATE games SET availability = ? WHERE name = ?");
  // An UPDATE that matches nothing still succeeds, so the count of changed rows is what tells an
  // unknown game: it gives false.
  return s.Bind(1, answer).Bind(2, game).Run() && sqlite3_changes(db_) == 1;
}

std::string SqliteStore::GameKey(const std::string& game) {
  Statement s(*this, "SELECT game_key FROM games WHERE name = ?");
  // An unknown game and a failed read both give an empty string; the caller cannot tell them apart
  // here.
  return s.Bind(1, game).Step() == SQLITE_ROW ? s.Text(0) : "";
}

// Query and reporting's listings and NAT cookies.

namespace {
// ReadListing takes these columns by position, so the two must change together. The trailing space
// lets a WHERE be appended directly.
constexpr const char* kListingColumns =
    "SELECT address, port, instance, game, listed, seq, challenge, pending, pending_digest, report, proof, "
    "last_seen, holder FROM listings ";

LobbyStore::Listing ReadListing(SqliteStore::Statement& s) {
  LobbyStore::Listing l;
  l.key = {uint32_t(s.Int64(0)), uint16_t(s.Int(1)), uint32_t(s.Int64(2))};
  l.game = s.Text(3);
  l.listed = s.Int(4) != 0;
  l.seq = uint32_t(s.Int64(5));
  l.challenge = s.Text(6);
  l.pending = s.Text(7);
  l.pendingDigest = s.Text(8);
  l.values = s.Text(9);
  l.proof = s.Text(10);
  l.lastSeenMs = s.Int64(11);
  l.holder = s.Text(12);
  return l;
}
}  // namespace

// The return value says whether the read worked and *found whether there was a row: a missing
// listing is true with *found false, and *out is then left untouched.
bool SqliteStore::LoadListing(const ListingKey& key, Listing* out, bool* found) {
  // The joined string lives only to the end of this declaration, which is long enough: SQLite
  // compiles from it at once and the cache keeps its own copy of the text.
  Statement s(*this, (std::string(kListingColumns) + "WHERE address = ? AND port = ? AND instance = ?").c_str());
  const int rc = s.Bind64(1, key.address).Bind(2, key.port).Bind64(3, key.instance).Step();
  *found = rc == SQLITE_ROW;
  if (*found) *out = ReadListing(s);
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool SqliteStore::SaveListing(const Listing& l) {
  // One statement inserts or replaces, so no other writer can come between a check and a write.
  // Address, port and instance form the key; every other column takes the new value. The binds
  // below follow the column list's order.
  Statement s(*this,
              "INSERT INTO listings (address, port, instance, game, listed, seq, challenge, pending, pending_digest, "
              "report, proof, last_seen, holder) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
              "ON CONFLICT (address, port, instance) DO UPDATE SET game = excluded.game, listed = excluded.listed, "
              "seq = excluded.seq, challenge = excluded.challenge, pending = excluded.pending, "
              "pending_digest = excluded.pending_digest, report = excluded.report, proof = excluded.proof, "
              "last_seen = excluded.last_seen, holder = excluded.holder");
  return s.Bind64(1, l.key.address)
      .Bind(2, l.key.port)
      .Bind64(3, l.key.instance)
      .Bind(4, l.game)
      .Bind(5, l.listed ? 1 : 0)
      .Bind64(6, l.seq)
      .Bind(7, l.challenge)
      .Bind(8, l.pending)
      .Bind(9, l.pendingDigest)
      .Bind(10, l.values)
      .Bind(11, l.proof)
      .Bind64(12, l.lastSeenMs)
      .Bind(13, l.holder)
      .Run();
}

bool SqliteStore::RemoveListing(const ListingKey& key) {
  Statement s(*this, "DELETE FROM listings WHERE address = ? AND port = ? AND instance = ?");
  return s.Bind64(1, key.address).Bind(2, key.port).Bind64(3, key.instance).Run();
}

int SqliteStore::ExpireListings(int64_t beforeMs) {
  Statement s(*this, "DELETE FROM listings WHERE last_seen < ?");
  // The count of listings removed, 0 when none was old enough; one last seen exactly at beforeMs
  // stays.
  return s.Bind64(1, beforeMs).Run() ? sqlite3_changes(db_) : -1;
}

bool SqliteStore::ListedGames(const std::string& game, std::vector<Listing>* out, const std::string& exceptHolder) {
  out->clear();
  // IS NOT also keeps rows whose holder is NULL, which <> would drop. The newest listing comes
  // first.
  Statement s(*this, (std::string(kListingColumns) + "WHERE game = ? AND listed = 1 AND holder IS NOT ? ORDER BY last_seen DESC").c_str());
  s.Bind(1, game).Bind(2, exceptHolder);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) out->push_back(ReadListing(s));
  // False means the reading broke off, and *out may then hold only part of the listings.
  return rc == SQLITE_DONE;
}

bool SqliteStore::PostNatCookie(const std::string& holder, const ListingKey& key, uint32_t cookie) {
  Statement s(*this, "INSERT INTO nat_cookies (holder, address, port, instance, cookie) VALUES (?, ?, ?, ?, ?)");
  return s.Bind(1, holder).Bind64(2, key.address).Bind(3, key.port).Bind64(4, key.instance).Bind64(5, cookie).Run();
}

bool SqliteStore::TakeNatCookies(const std::string& holder, std::vector<NatCookie>* out) {
  out->clear();
  // Reading and deleting are one statement, so a cookie is not handed out twice, nor is one lost
  // that is posted between a SELECT and a DELETE.
  Statement s(*this, "DELETE FROM nat_cookies WHERE holder = ? RETURNING address, port, instance, cookie");
  s.Bind(1, holder);
  int rc;
  // Stepped to the end even though the rows are already deleted: outside a transaction the
  // deletion is committed when the statement finishes.
  while ((rc = s.Step()) == SQLITE_ROW)
    out->push_back({{uint32_t(s.Int64(0)), uint16_t(s.Int(1)), uint32_t(s.Int64(2))}, uint32_t(s.Int64(3))});
  return rc == SQLITE_DONE;
}

bool SqliteStore::PutNatParty(const NatParty& p) {
  // A party that reports again under the same cookie and index replaces its earlier row, stamp
  // included, so it also counts as fresh for ForgetNatPartiesBefore.
  Statement s(*this,
              "INSERT INTO nat_parties (cookie, party_index, seen_address, seen_port, private_address, private_port, "
              "stamped) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (cookie, party_index) DO UPDATE SET seen_address = "
              "excluded.seen_address, seen_port = excluded.seen_port, private_address = excluded.private_address, "
              "private_port = excluded.private_port, stamped = excluded.stamped");
  // Widened before binding, so cookie 0xFFFFFFFF is stored as 4294967295 and not as -1.
  // FindNatParty widens the same way; otherwise the two would not match.
  return s.Bind(1, int64_t(p.cookie))
      .Bind(2, int(p.index))
      .Bind(3, int64_t(p.seenAddress))
      .Bind(4, int(p.seenPort))
      .Bind(5, int64_t(p.privateAddress))
      .Bind(6, int(p.privatePort))
      .Bind(7, p.stamped)
      .Run();
}

// Gives 1 with *out filled, 0 when that party has not been stored, -1 on a failure.
int SqliteStore::FindNatParty(uint32_t cookie, uint8_t index, NatParty* out) {
  Statement s(*this,
              "SELECT seen_address, seen_port, private_address, private_port, stamped FROM nat_parties WHERE cookie "
              "= ? AND party_index = ?");
  switch (s.Bind(1, int64_t(cookie)).Bind(2, int(index)).Step()) {
    case SQLITE_ROW:
      *out = {cookie,          index, uint32_t(s.Int64(0)), uint16_t(s.Int(1)), uint32_t(s.Int64(2)),
              uint16_t(s.Int(3)), s.Int64(4)};
      return 1;
    case SQLITE_DONE:
      return 0;
    default:
      return -1;
  }
}

bool SqliteStore::ForgetNatPartiesBefore(int64_t stamped) {
  return Statement(*this, "DELETE FROM nat_parties WHERE stamped < ?").Bind(1, stamped).Run();
}

// Presence: accounts, profiles and tokens.

template <typename Body>
int SqliteStore::Transaction(Body body) {
  // SQLite does not nest transactions, so inside an open write batch this BEGIN fails and the body
  // does not run.
  if (!Exec("BEGIN IMMEDIATE")) return -1;
  // The body's statements are its own locals, so they are reset before the COMMIT below. SQLite
  // refuses to commit while a write statement is still running.
  int result = body();
  if (result == 0 && Exec("COMMIT")) return 0;
  // Reached by a body that refused and by a COMMIT that failed. The body's own code is passed on,
  // such as 516 for a taken e-mail; a failed COMMIT becomes -1.
  Exec("ROLLBACK");
  return result == 0 ? -1 : result;
}

int SqliteStore::FindPresenceAccount(const std::string& email, PresenceAccount* out) {
  Statement s(*this, "SELECT id, password_hash FROM presence_accounts WHERE email = ?");
  switch (s.Bind(1, email).Step()) {
    case SQLITE_ROW:
      out->id = s.Int64(0);
      out->passwordHash = s.Text(1);
      return 1;
    case SQLITE_DONE:
      return 0;
    default:
      return -1;
  }
}

int SqliteStore::InsertPresenceProfile(int64_t account, const std::string& nick, bool unique, int32_t* profile) {
  // The nick is stored as typed, and beside it the form PresenceLower gives, which the checks for
  // a taken nick compare.
  const std::string key = PresenceLower(nick);
  // The id is the table's own next one.
  Statement insert(*this, unique ? "INSERT INTO presence_profiles (account_id, nick, nick_key, unique_nick, unique_key) "
                                   "VALUES (?, ?, ?, ?, ?)"
                                 : "INSERT INTO presence_profiles (account_id, nick, nick_key) VALUES (?, ?, ?)");
  insert.Bind(1, account).Bind(2, nick).Bind(3, key);
  // A unique nick starts out the same as the nick. Without one both columns are left out, and
  // PresenceProfiles reads the missing unique nick as empty.
  if (unique) insert.Bind(4, nick).Bind(5, key);
  if (!insert.Run()) return -1;
  *profile = int32_t(sqlite3_last_insert_rowid(db_));
  return 0;
}

int SqliteStore::CreatePresenceAccount(const std::string& email, const std::string& passwordHash,
                                       const std::string& nick, int64_t* account, int32_t* profile) {
  // The checks and both inserts share the write lock, so no other writer can take the e-mail or
  // nick in between. Gives 0, 516 for an e-mail in use, 515 for a unique nick in use, or -1.
  // *account and *profile count only with 0, as a rollback does not clear them.
  return Transaction([&] {
    Statement email1(*this, "SELECT COUNT(*) FROM presence_accounts WHERE email = ?");
    // COUNT(*) gives a row even when nothing matches, so anything but SQLITE_ROW is a failure.
    if (email1.Bind(1, email).Step() != SQLITE_ROW) return -1;
    if (email1.Int(0)) return 516;
    Statement nick1(*this, "SELECT COUNT(*) FROM presence_profiles WHERE unique_key = ?");
    if (nick1.Bind(1, PresenceLower(nick)).Step() != SQLITE_ROW) return -1;
    if (nick1.Int(0)) return 515;
    Statement insert(*this, "INSERT INTO presence_accounts (email, password_hash) VALUES (?, ?)");
    if (!insert.Bind(1, email).Bind(2, passwordHash).Run()) return -1;
    *account = sqlite3_last_insert_rowid(db_);
    // The account's id has to be read before this call, since inserting the profile changes what
    // sqlite3_last_insert_rowid returns.
    return InsertPresenceProfile(*account, nick, true, profile);
  });
}

bool SqliteStore::PresenceProfiles(int64_t account, std::vector<PresenceProfile>* out) {
  out->clear();
  Statement s(*this, "SELECT id, nick, COALESCE(unique_nick, '') FROM presence_profiles WHERE account_id = ? ORDER BY id");
  s.Bind(1, account);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) out->push_back({s.Int(0), s.Text(1), s.Text(2)});
  return rc == SQLITE_DONE;
}

int SqliteStore::CreatePresenceProfile(int64_t account, const std::string& nick, int32_t* profile) {
  return Transaction([&] {
    // Nicks are compared within one account only: two accounts may have the same nick, while one
    // account asking for it twice gets 1025.
    Statement taken(*this, "SELECT COUNT(*) FROM presence_profiles WHERE account_id = ? AND nick_key = ?");
    if (taken.Bind(1, account).Bind(2, PresenceLower(nick)).Step() != SQLITE_ROW) return -1;
    if (taken.Int(0)) return 1025;
    return InsertPresenceProfile(account, nick, false, profile);
  });
}

int SqliteStore::RegisterPresenceUniqueNick(int64_t account, int32_t profile, const std::string& uniqueNick) {
  return Transaction([&] {
    const std::string key = PresenceLower(uniqueNick);
    // The profile itself is left out, so it may register the unique nick it already has, for
    // instance with other capitals.
    Statement taken(*this, "SELECT COUNT(*) FROM presence_profiles WHERE unique_key = ? AND id <> ?");
    if (taken.Bind(1, key).Bind(2, profile).Step() != SQLITE_ROW) return -1;
    if (taken.Int(0)) return 4097;
    Statement set(*this, "UPDATE presence_profiles SET unique_nick = ?, unique_key = ? WHERE id = ? AND account_id = ?");
    if (!set.Bind(1, uniqueNick).Bind(2, key).Bind(3, profile).Bind(4, account).Run()) return -1;
    // The UPDATE names the account too, so a profile of another account changes no row and gets
    // 4097, the same answer as a taken nick. SQLite counts a matched row as changed even if its
    // values stay the same.
    return sqlite3_changes(db_) == 1 ? 0 : 4097;
  });
}

bool SqliteStore::SetPresencePassword(int64_t account, const std::string& passwordHash) {
  return Transaction([&] {
    Statement set(*this, "UPDATE presence_accounts SET password_hash = ? WHERE id = ?");
    // An unknown account changes no row; that counts as a failure and rolls back.
    if (!set.Bind(1, passwordHash).Bind(2, account).Run() || sqlite3_changes(db_) != 1) return -1;
    // The tokens go in the same transaction as the password, so none issued under the old password
    // outlasts it.
    return Statement(*this, "DELETE FROM presence_tokens WHERE account_id = ?").Bind(1, account).Run() ? 0 : -1;
  }) == 0;
}

bool SqliteStore::AddPresenceToken(int64_t account, const std::string& tokenHash) {
  return Transaction([&] {
    // issued is a running number over all accounts, not a time: with 41 the highest, the new token
    // gets 42, and the first in an empty table gets 1.
    Statement add(*this, "INSERT INTO presence_tokens (token_hash, account_id, issued) "
                         "SELECT ?, ?, COALESCE(MAX(issued), 0) + 1 FROM presence_tokens");
    if (!add.Bind(1, tokenHash).Bind(2, account).Run()) return -1;
    // Keeps the account's newest kPresenceTokensKept tokens, the new one among them. Were that 3,
    // an account with tokens issued 5, 7, 8 and 9 would lose 5.
    Statement trim(*this, "DELETE FROM presence_tokens WHERE account_id = ? AND token_hash NOT IN (SELECT token_hash "
                          "FROM presence_tokens WHERE account_id = ? ORDER BY issued DESC LIMIT ?)");
    return trim.Bind(1, account).Bind(2, account).Bind(3, kPresenceTokensKept).Run() ? 0 : -1;
  }) == 0;
}

// Gives the account's id, 0 for a token that is not stored, or -1 on a failure, so callers have to
// test for a value above 0.
int64_t SqliteStore::FindPresenceToken(const std::string& tokenHash) {
  Statement s(*this, "SELECT account_id FROM presence_tokens WHERE token_hash = ?");
  switch (s.Bind(1, tokenHash).Step()) {
    case SQLITE_ROW:
      return s.Int64(0);
    case SQLITE_DONE:
      return 0;
    default:
      return -1;
  }
}

bool SqliteStore::RevokePresenceTokens(int64_t account) {
  // True also when the account had no tokens; only a failing statement gives false.
  return Statement(*this, "DELETE FROM presence_tokens WHERE account_id = ?").Bind(1, account).Run();
}

int SqliteStore::AddLadderResult(const LadderResult& r) {
  Statement s(*this, kLadderInsert);
  s.Bind(1, r.profile).Bind(2, r.session).Bind(3, r.raceStart).Bind(4, r.position).Bind(5, r.points);
  switch (s.Step()) {
    case SQLITE_ROW:
      // The insert answers with a row, and a second step has to reach the end for the statement to
      // finish. 0 is a result that gave a row, 1 one that ended without any.
      return s.Step() == SQLITE_DONE ? 0 : -1;
    case SQLITE_DONE:
      return 1;
    default:
      return -1;
  }
}

// Column 4 fills the first field of *out and columns 0 to 3 the rest, so a change to the column
// order of kLadderStanding has to be followed here.
int SqliteStore::FindLadderStanding(int32_t profile, LadderStanding* out) {
  Statement s(*this, kLadderStanding);
  switch (s.Bind(1, profile).Step()) {
    case SQLITE_ROW:
      *out = {s.Int64(4), s.Int64(0), s.Int64(1), s.Int64(2), s.Int64(3)};
      return 1;
    case SQLITE_DONE:
      return 0;
    default:
      return -1;
  }
}

}  // namespace

// The caller gets a store with no tables made yet, or null with *error filled. An empty folder
// means the current one.
std::unique_ptr<LobbyStore> OpenSqliteStore(const std::string& folder, std::string* error) {
  const std::string path = (folder.empty() ? std::string(".") : folder) + "/lobby.db";
  // Password hashes and e-mails: the owner's alone. SQLite makes its
  // journal files with the database file's mode, so that one is enough;
  // one made readable by an older server is mended.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // The mode given to open applies only to a file it creates, so fchmod is what narrows one that
  // was already there.
  if (fd < 0 || ::fchmod(fd, 0600) != 0) {
    *error = path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  ::close(fd);
  // Results are ignored because these files exist only if an earlier run left them.
  for (const char* journal : {"-wal", "-shm"}) ::chmod((path + journal).c_str(), 0600);
  sqlite3* db = nullptr;
  // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use it at
  // once; each needs a store of its own.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    *error = path + ": " + (db ? sqlite3_errmsg(db) : "cannot be opened");
    // SQLite usually hands back a connection even when opening fails; it carries the message and
    // must still be closed. Closing null does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  auto store = std::make_unique<SqliteStore>(db);
  sqlite3_busy_timeout(db, 5000);
  // With a write-ahead log, readers go on while one connection writes.
  SqliteStore::Statement wal(*store, "PRAGMA journal_mode = WAL");
  if (wal.Step() != SQLITE_ROW) {
    *error = path + ": " + store->Error();
    return nullptr;
  }
  // In WAL mode this syncs at checkpoints and not at each commit: a power cut can lose the last
  // commits but does not damage the file.
  SqliteStore::Statement sync(*store, "PRAGMA synchronous = NORMAL");
  sync.Step();
  return store;
}

bool SqliteStore::FriendsQuery(const char* sql, const std::vector<std::string>& values, TextRows* rows) {
  Statement s(*this, sql);
  // SQLite numbers its parameters from 1, so values[0] goes to the first one. Every value is bound
  // as text.
  for (size_t i = 0; i < values.size(); ++i) s.Bind(int(i + 1), values[i]);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    // Without a place for rows the statement is still stepped to its end, so that a write
    // finishes. Rows are added to what *rows already holds.
    if (!rows) continue;
    std::vector<std::string> row;
    for (int c = 0; c < s.Columns(); ++c) row.push_back(s.Text(c));
    rows->push_back(std::move(row));
  }
  return rc == SQLITE_DONE;
}

}  // namespace vv::lobby
