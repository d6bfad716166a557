#pragma once

// The lobby's data: a versioned schema brought up to date by migrations
// applied in order, and the queries every server process answers from.
// Two back ends: SQLite (one process, a file in the data folder) and
// PostgreSQL (several processes serving one population from one
// database). Every statement is prepared with bound parameters; no SQL is
// ever built from what a client sent.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vv::lobby {

// One schema version: its statements, fixed text, run in one transaction
// with the version's entry in "schema_version"; then those of the back
// end's own dialect, where the two differ (a table's own id sequence).
struct Migration {
  int version;
  std::vector<const char*> statements;
  std::vector<const char*> sqlite = {};
  std::vector<const char*> postgres = {};
};

// The schema this server knows, oldest first.
const std::vector<Migration>& LobbyMigrations();

class LobbyStore {
 public:
  virtual ~LobbyStore() = default;

  // Brings the schema to the last of `steps` (each later issue appends its
  // tables). Fails, changing nothing, on a database newer than `steps`
  // knows. Safe when several processes migrate one database at once.
  bool Migrate(const std::vector<Migration>& steps);
  // The database's version: 0 for an empty one, -1 on error.
  virtual int SchemaVersion() = 0;

  // The availability answer for a game (1, 2 or 3); an unknown game is
  // unavailable (2); -1 when the database cannot be read.
  virtual int Availability(const std::string& game) = 0;
  virtual bool SetAvailability(const std::string& game, int answer) = 0;
  // The game's key, empty when the game is unknown.
  virtual std::string GameKey(const std::string& game) = 0;

  // Query and reporting and browsing: one listing per reporting host,
  // keyed by the heartbeat's source (host byte order) and the instance key
  // of that reporting start. Binary fields travel as hex text.
  struct ListingKey {
    uint32_t address = 0;
    uint16_t port = 0;
    uint32_t instance = 0;
    bool operator==(const ListingKey&) const = default;
  };
  struct Listing {
    ListingKey key;
    std::string game;
    bool listed = false;      // a challenge was answered
    uint32_t seq = 0;         // the heartbeat the challenge is for
    std::string challenge;    // open challenge, "" when none
    std::string pending;      // the values of that heartbeat
    std::string pendingDigest;
    std::string values;       // the values of the last answered heartbeat
    std::string proof;        // the challenge last answered (stops name it)
    int64_t lastSeenMs = 0;   // wall clock of the last answer (or first heartbeat)
    std::string holder;       // the process that took the last heartbeat
  };
  // false on a database error; *found tells whether the row exists.
  virtual bool LoadListing(const ListingKey& key, Listing* out, bool* found) = 0;
  virtual bool SaveListing(const Listing& listing) = 0;
  virtual bool RemoveListing(const ListingKey& key) = 0;
  // Several writes in one transaction (each alone otherwise).
  virtual bool BeginWrites() { return true; }
  virtual bool EndWrites(bool /*commit*/) { return true; }
  // Removes every listing seen last before `beforeMs`; how many, -1 on error.
  virtual int ExpireListings(int64_t beforeMs) = 0;
  // Listed games of a game name, newest first; those held by
  // `exceptHolder` left out (a process lists its own from memory).
  virtual bool ListedGames(const std::string& game, std::vector<Listing>* out, const std::string& exceptHolder = {}) = 0;
  // A cookie for the listing, to be sent by its holder; the holder's
  // process is woken where the back end can (PostgreSQL's NOTIFY).
  virtual bool PostNatCookie(const std::string& holder, const ListingKey& key, uint32_t cookie) = 0;
  struct NatCookie {
    ListingKey key;
    uint32_t cookie = 0;
  };
  // Takes (removes) the cookies waiting for this holder.
  virtual bool TakeNatCookies(const std::string& holder, std::vector<NatCookie>* out) = 0;
  // A descriptor that turns readable when another process posted a
  // cookie, -1 when the back end has none; Drain clears it.
  virtual int WakeDescriptor() { return -1; }
  virtual void DrainWakes() {}
  // NAT negotiation: one row per party of a cookie (index 0 or 1), so that
  // whichever server process a party reached finds the other. Addresses
  // and ports in network byte order; `stamped` in seconds since the epoch.
  struct NatParty {
    uint32_t cookie = 0;
    uint8_t index = 0;
    uint32_t seenAddress = 0;
    uint16_t seenPort = 0;
    uint32_t privateAddress = 0;
    uint16_t privatePort = 0;
    int64_t stamped = 0;
  };
  // Adds the party or replaces its row.
  virtual bool PutNatParty(const NatParty& party) = 0;
  // The row gives 1, no row 0, an error -1.
  virtual int FindNatParty(uint32_t cookie, uint8_t index, NatParty* out) = 0;
  virtual bool ForgetNatPartiesBefore(int64_t stamped) = 0;
  // Tells every other server process on this database that a party of the
  // cookie arrived (one process alone needs nothing).
  virtual bool AnnounceNatParty(uint32_t cookie) {
    (void)cookie;
    return true;
  }
  // A descriptor that turns readable when another process announced a
  // party (-1: none, one process alone), and the cookies announced since
  // the last call.
  virtual int NatWakeSocket() { return -1; }
  virtual std::vector<uint32_t> TakeNatAnnouncements() { return {}; }
  // Presence accounts and profiles (lobby/PresenceService.h). E-mails,
  // nicks and unique nicks arrive checked and e-mails in lower case;
  // passwords only as their crypto_pwhash_str text and login tokens only as
  // their hash. -1 (or false) when the database cannot be read or written
  // (and from a store without presence tables).
  struct PresenceAccount {
    int64_t id = 0;
    std::string passwordHash;
  };
  struct PresenceProfile {
    int32_t id = 0;
    std::string nick;
    std::string uniqueNick;  // empty while none is registered
  };
  // 1 with the account, 0 when no account has the e-mail.
  virtual int FindPresenceAccount(const std::string&, PresenceAccount*) { return -1; }
  // The account with one profile whose nick and unique nick are `nick`:
  // 0, 516 when the e-mail is registered, 515 when the unique nick is taken.
  virtual int CreatePresenceAccount(const std::string& /*email*/, const std::string& /*passwordHash*/,
                                    const std::string& /*nick*/, int64_t* /*account*/, int32_t* /*profile*/) {
    return -1;
  }
  virtual bool PresenceProfiles(int64_t /*account*/, std::vector<PresenceProfile>*) { return false; }
  // 0, or 1025 when the account has a profile of that nick (any case).
  virtual int CreatePresenceProfile(int64_t /*account*/, const std::string& /*nick*/, int32_t*) { return -1; }
  // 0, or 4097 when another profile has the unique nick (any case) or the
  // profile is not the account's.
  virtual int RegisterPresenceUniqueNick(int64_t /*account*/, int32_t /*profile*/, const std::string&) { return -1; }
  // A new password hash; every login token of the account goes with it.
  virtual bool SetPresencePassword(int64_t /*account*/, const std::string& /*hash*/) { return false; }
  // Keeps a token's hash for the account (the newest few per account).
  virtual bool AddPresenceToken(int64_t /*account*/, const std::string& /*hash*/) { return false; }
  // The account a token's hash belongs to, 0 when none.
  virtual int64_t FindPresenceToken(const std::string& /*hash*/) { return -1; }
  virtual bool RevokePresenceTokens(int64_t /*account*/) { return false; }
  static constexpr int kPresenceTokensKept = 8;
  // Presence ends here.

  // The ladder: race results reported by logged-in profiles.
  struct LadderResult {
    int32_t profile = 0;
    int64_t session = 0;
    int64_t raceStart = 0;
    int32_t position = 0;
    int32_t points = 0;
  };
  struct LadderStanding {
    int64_t position = 0;  // by points (most first), then profile id
    int64_t points = 0;
    int64_t races = 0;
    int64_t wins = 0;
    int64_t podiums = 0;
  };
  // 0 when kept, 1 when the profile already reported that session
  // (nothing changes), -1 on a database error.
  virtual int AddLadderResult(const LadderResult&) { return -1; }
  // 1 with the profile's standing, 0 when it has no results, -1 on error.
  virtual int FindLadderStanding(int32_t /*profile*/, LadderStanding*) { return -1; }
  // The ladder ends here.
  // Their statement text, shared by both back ends ($1.. in order).
  static const char* const kLadderInsert;
  static const char* const kLadderStanding;

  // Friends (lobby/FriendsStore.h): fixed statement text with text values
  // bound in order ($1.. as CAST where a number is meant), its rows as
  // text; a transaction that holds off every other process's friend
  // writes; and the wake-up of the process whose connections a delivery
  // is for. A store without them fails every call.
  using TextRows = std::vector<std::vector<std::string>>;
  virtual bool FriendsQuery(const char* /*sql*/, const std::vector<std::string>& /*values*/, TextRows* /*rows*/) {
    return false;
  }
  // `lockWaitMs` > 0: fails when the lock is not had within that time
  // (the transaction's own wait only: inside a write batch it waits as
  // long as it takes, since a failed lock would end the batch).
  virtual bool FriendsBegin(int64_t /*lockWaitMs*/) { return false; }
  virtual bool FriendsEnd(bool /*commit*/) { return false; }
  // Wakes the process named `holder` (one process alone needs nothing).
  virtual bool NotifyFriends(const std::string& /*holder*/) { return true; }
  // Whether deliveries were announced since the last call.
  virtual bool TakeFriendsWake() { return false; }
  // Friends end here.

  // A lost connection (PostgreSQL's) is made again beside the caller: a
  // statement meanwhile waits up to `ms` from the attempt's start
  // (kConnectWaitMs unless set), then fails ("connecting again"). The
  // server's loop sets 0: it waits for no database.
  static constexpr int64_t kConnectWaitMs = 2000;
  virtual void SetConnectWait(int64_t /*ms*/) {}
  // How many transactions a lost connection ended so far: their writes
  // went with them (the database ended a session left idle in a
  // transaction past its limit, or the link broke).
  virtual uint64_t CutTransactions() const { return 0; }
  // Waits up to `ms` for the connection; true when it is up.
  virtual bool AwaitConnection(int64_t /*ms*/) { return true; }

  const std::string& Error() const { return error_; }

 protected:
  // What a migration needs of a back end: a transaction that holds off
  // every other process's migration until it ends, fixed statements, and
  // the version table's highest entry (0 when empty, -1 on error).
  virtual bool BeginMigration() = 0;
  virtual bool EndMigration(bool commit) = 0;
  virtual bool ExecFixed(const char* sql) = 0;
  virtual int StoredVersion() = 0;
  virtual bool RecordVersion(int version) = 0;
  // Which of a migration's dialect statements this back end runs.
  virtual bool Postgres() const { return false; }

  std::string error_;
};

// A store in DIR/lobby.db (WAL journal), made when missing; null with
// *error on failure.
std::unique_ptr<LobbyStore> OpenSqliteStore(const std::string& folder, std::string* error);
// A store on a PostgreSQL connection string (libpq's key=value form or a
// URI); null with *error on failure. `idleTransactionMs` > 0: the server
// ends the session when it is left that long idle inside a transaction
// (a process stopped while it held a lock others wait for). A lost
// connection is told on standard error and made again on a thread of its
// own (each attempt gives up after 10 s); a transaction it cut short
// fails up to its end.
std::unique_ptr<LobbyStore> OpenPostgresStore(const std::string& conninfo, std::string* error,
                                              int64_t idleTransactionMs = 0);

}  // namespace vv::lobby
