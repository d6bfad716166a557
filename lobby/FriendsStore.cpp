/*
 * Reads and writes the friends' tables through the store's text statements: numbers travel as
 * decimal text and are cast back in the SQL, frames travel as hex. Calls that check before they
 * write run their body through Transaction, whose answer is 0 for a commit, a positive protocol
 * code for a refusal and -1 for a database error. The presence row names the process and
 * connection holding a profile; a frame for another process goes in with Post and comes out with
 * that process's Take. Beat has to run before a process's first SetPresence, since SweepSilent
 * removes presence rows whose holder has no stamp.
 */
#include "FriendsStore.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include "platform/matchmaking/FriendsWire.h"
#include "platform/matchmaking/PresenceWire.h"

namespace vv::lobby {

namespace {

using Rows = LobbyStore::TextRows;

std::string N(int64_t v) { return std::to_string(v); }
// Text without leading digits reads as 0, so a column that may be missing or NULL must be settled
// in the SQL first.
int64_t Int(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// sodium_bin2hex also writes a closing zero byte, so the buffer has one character more than the
// digits and loses it again: 3 bytes need 7 characters and leave 6.
std::string Hex(const std::vector<unsigned char>& bytes) {
  std::string hex(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  hex.pop_back();
  return hex;
}

// The inverse of Hex. Empty text is a valid empty frame, which Take must pass on because it is the
// order to log a connection out. Odd lengths and non-hex characters answer false; `out` has been
// overwritten by then.
bool Unhex(const std::string& hex, std::vector<unsigned char>* out) {
  out->assign(hex.size() / 2, 0);
  if (hex.empty()) return true;
  size_t got = 0;
  return sodium_hex2bin(out->data(), out->size(), hex.data(), hex.size(), nullptr, &got, nullptr) == 0 &&
         got == out->size() && hex.size() % 2 == 0;
}

}  // namespace

template <typename Body>
int FriendsStore::Transaction(Body body, int64_t lockWaitMs) {
  // When the begin fails there is nothing to end, so this returns before either FriendsEnd.
  if (!store_.FriendsBegin(lockWaitMs)) return -1;
  const int result = body();
  // A failed commit falls through to the rollback below and answers -1. A body's own non-zero
  // answer is rolled back too and handed on as it is, so a refusal such as "list full" leaves no
  // writes behind.
  if (result == 0 && store_.FriendsEnd(true)) return 0;
  store_.FriendsEnd(false);
  return result == 0 ? -1 : result;
}

// Answers -1 for a failed query or an unexpected shape. Callers test for a negative count before
// comparing it with a limit, as -1 would otherwise pass for an almost empty list.
int64_t FriendsStore::Count(const char* sql, std::vector<std::string> values) {
  Rows rows;
  if (!store_.FriendsQuery(sql, values, &rows) || rows.size() != 1 || rows[0].empty()) return -1;
  return Int(rows[0][0]);
}

// COALESCE turns a missing unique nick into empty text. The two outputs are written only when the
// answer is 1.
int FriendsStore::FindProfile(int32_t profile, std::string* nick, std::string* uniqueNick) {
  Rows rows;
  if (!store_.FriendsQuery("SELECT nick, COALESCE(unique_nick, '') FROM presence_profiles WHERE id = CAST($1 AS "
                           "INTEGER)",
                           {N(profile)}, &rows))
    return -1;
  if (rows.empty()) return 0;
  *nick = rows[0][0];
  *uniqueNick = rows[0][1];
  return 1;
}

// The given name is lowered before the comparison, so unique_key has to hold the nick lowered in
// the same way. Matches are appended; `out` is not cleared.
bool FriendsStore::SearchUniqueNick(const std::string& name, std::vector<int32_t>* out) {
  Rows rows;
  if (!store_.FriendsQuery("SELECT id FROM presence_profiles WHERE unique_key = $1", {PresenceLower(name)}, &rows))
    return false;
  for (const auto& row : rows) out->push_back(int32_t(Int(row[0])));
  return true;
}

// One direction is enough here: Authorise writes a row for each side, so a profile's own rows are
// its whole list. Ids are appended to `out` in ascending order.
bool FriendsStore::Friends(int32_t profile, std::vector<int32_t>* out) {
  Rows rows;
  if (!store_.FriendsQuery("SELECT friend_id FROM friends WHERE profile_id = CAST($1 AS INTEGER) ORDER BY friend_id",
                           {N(profile)}, &rows))
    return false;
  for (const auto& row : rows) out->push_back(int32_t(Int(row[0])));
  return true;
}

int FriendsStore::AreFriends(int32_t a, int32_t b) {
  const int64_t n = Count(
      "SELECT COUNT(*) FROM friends WHERE profile_id = CAST($1 AS INTEGER) AND friend_id = CAST($2 AS INTEGER)",
      {N(a), N(b)});
  return n < 0 ? -1 : n > 0 ? 1 : 0;
}

int FriendsStore::Locked(const std::function<int()>& body) { return Transaction(body); }

int FriendsStore::AddRequest(int32_t from, int32_t to, const std::string& reason, const std::function<void()>& kept) {
  return Transaction([&]() -> int {
    const int friends = AreFriends(from, to);
    if (friends != 0) return friends < 0 ? -1 : kGpAddBuddyAlreadyBuddy;
    // Both lists are checked although nothing is added to them yet: accepting the request will
    // take one place in each.
    for (int32_t side : {from, to}) {
      const int64_t n = Count("SELECT COUNT(*) FROM friends WHERE profile_id = CAST($1 AS INTEGER)", {N(side)});
      if (n < 0) return -1;
      if (n >= int64_t(kMaxFriends)) return kGpAddBuddyListFull;
    }
    // A target takes so many waiting requests and no more (a renewed
    // reason is no new request).
    const int64_t waiting = Count("SELECT COUNT(*) FROM friend_requests WHERE to_id = CAST($1 AS INTEGER) AND from_id "
                                  "<> CAST($2 AS INTEGER)",
                                  {N(to), N(from)});
    if (waiting < 0) return -1;
    // With 63 requests from others the new one becomes the 64th; with 64 it is refused. A sender
    // whose own request is among those 64 counts only 63 others and may still renew it.
    if (waiting >= int64_t(kMaxWaitingRequests)) return kGpAddBuddyListFull;
    // The pair (from_id, to_id) is the conflict key, so asking again replaces the reason in the
    // one row instead of adding a second.
    if (!store_.FriendsQuery("INSERT INTO friend_requests (from_id, to_id, reason) VALUES (CAST($1 AS INTEGER), "
                             "CAST($2 AS INTEGER), $3) ON CONFLICT (from_id, to_id) DO UPDATE SET reason = "
                             "excluded.reason",
                             {N(from), N(to), reason}, nullptr))
      return -1;
    // Called before the commit, so a row it writes in this store stands or falls with the request.
    // An empty function would throw if called, hence the test.
    if (kept) kept();
    return 0;
  });
}

bool FriendsStore::RequestsTo(int32_t to, std::vector<std::pair<int32_t, std::string>>* out) {
  Rows rows;
  if (!store_.FriendsQuery("SELECT from_id, reason FROM friend_requests WHERE to_id = CAST($1 AS INTEGER) ORDER BY "
                           "from_id",
                           {N(to)}, &rows))
    return false;
  for (const auto& row : rows) out->emplace_back(int32_t(Int(row[0])), row[1]);
  return true;
}

int FriendsStore::Authorise(int32_t profile, int32_t requester) {
  return Transaction([&]() -> int {
    const int64_t waiting = Count("SELECT COUNT(*) FROM friend_requests WHERE from_id = CAST($1 AS INTEGER) AND "
                                  "to_id = CAST($2 AS INTEGER)",
                                  {N(requester), N(profile)});
    if (waiting < 0) return -1;
    if (waiting == 0) return kGpAuthAddBadFrom;
    // Profiles that are friends already take no new place, so a full list does not stop the
    // leftover request from being cleared.
    if (AreFriends(profile, requester) == 0)
      for (int32_t side : {profile, requester}) {
        const int64_t n = Count("SELECT COUNT(*) FROM friends WHERE profile_id = CAST($1 AS INTEGER)", {N(side)});
        if (n < 0) return -1;
        if (n >= int64_t(kMaxFriends)) return kGpAddBuddyListFull;
      }
    const char* add =
        "INSERT INTO friends (profile_id, friend_id) VALUES (CAST($1 AS INTEGER), CAST($2 AS INTEGER)) ON CONFLICT "
        "DO NOTHING";
    // The chain stops at the first failure and -1 rolls everything back, so a friendship is never
    // left in one direction only. The delete covers both directions: when each had asked the
    // other, one authorisation answers both requests.
    const bool ok = store_.FriendsQuery(add, {N(profile), N(requester)}, nullptr) &&
                    store_.FriendsQuery(add, {N(requester), N(profile)}, nullptr) &&
                    store_.FriendsQuery("DELETE FROM friend_requests WHERE (from_id = CAST($1 AS INTEGER) AND to_id = "
                                        "CAST($2 AS INTEGER)) OR (from_id = CAST($2 AS INTEGER) AND to_id = CAST($1 "
                                        "AS INTEGER))",
                                        {N(profile), N(requester)}, nullptr);
    return ok ? 0 : -1;
  });
}

// A single statement needs no transaction. Only the requester's own request goes; one in the other
// direction stays. Denying a request that is not there still succeeds.
bool FriendsStore::Deny(int32_t profile, int32_t requester) {
  return store_.FriendsQuery(
      "DELETE FROM friend_requests WHERE from_id = CAST($1 AS INTEGER) AND to_id = CAST($2 AS INTEGER)",
      {N(requester), N(profile)}, nullptr);
}

// Friendship and requests go in one transaction, so a failure leaves both as they were. Removing
// profiles that are not friends also answers true.
bool FriendsStore::Remove(int32_t a, int32_t b) {
  return Transaction([&]() -> int {
           const bool ok =
               store_.FriendsQuery("DELETE FROM friends WHERE (profile_id = CAST($1 AS INTEGER) AND friend_id = "
                                   "CAST($2 AS INTEGER)) OR (profile_id = CAST($2 AS INTEGER) AND friend_id = CAST($1 "
                                   "AS INTEGER))",
                                   {N(a), N(b)}, nullptr) &&
               store_.FriendsQuery("DELETE FROM friend_requests WHERE (from_id = CAST($1 AS INTEGER) AND to_id = "
                                   "CAST($2 AS INTEGER)) OR (from_id = CAST($2 AS INTEGER) AND to_id = CAST($1 AS "
                                   "INTEGER))",
                                   {N(a), N(b)}, nullptr);
           return ok ? 0 : -1;
         }) == 0;
}

int FriendsStore::FindPresence(int32_t profile, Presence* out) {
  Rows rows;
  if (!store_.FriendsQuery("SELECT holder, connection, status, status_text, location FROM friend_presence WHERE "
                           "profile_id = CAST($1 AS INTEGER)",
                           {N(profile)}, &rows))
    return -1;
  if (rows.empty()) return 0;
  out->holder = rows[0][0];
  // Connections are stored as signed BIGINT and cast back unchanged: 2^64-1 is written as -1 and
  // reads as 2^64-1 again.
  out->connection = uint64_t(Int(rows[0][1]));
  out->status = uint32_t(Int(rows[0][2]));
  out->text = rows[0][3];
  out->location = rows[0][4];
  return 1;
}

// There is one row per profile, so a newer log-in overwrites the older holder and connection.
// Whoever has to log the older connection out must read the row before calling this.
bool FriendsStore::SetPresence(int32_t profile, const Presence& p) {
  return store_.FriendsQuery(
      "INSERT INTO friend_presence (profile_id, holder, connection, status, status_text, location) VALUES (CAST($1 "
      "AS INTEGER), $2, CAST($3 AS BIGINT), CAST($4 AS BIGINT), $5, $6) ON CONFLICT (profile_id) DO UPDATE SET holder "
      "= excluded.holder, connection = excluded.connection, status = excluded.status, status_text = "
      "excluded.status_text, location = excluded.location",
      {N(profile), p.holder, N(int64_t(p.connection)), N(p.status), p.text, p.location}, nullptr);
}

int FriendsStore::ClearPresence(int32_t profile, const std::string& holder, uint64_t connection) {
  bool removed = false;
  const int result = Transaction([&]() -> int {
    Presence now;
    const int found = FindPresence(profile, &now);
    if (found < 0) return -1;
    // A late log-out must not remove a newer log-in's row. If connection 7 held the profile and
    // connection 9 has since taken it, clearing for 7 finds 9 and leaves the row. Holder and
    // connection are compared together, and the transaction keeps the row from changing before the
    // delete.
    if (found == 0 || now.holder != holder || now.connection != connection) return 0;
    removed = store_.FriendsQuery("DELETE FROM friend_presence WHERE profile_id = CAST($1 AS INTEGER)", {N(profile)},
                                  nullptr);
    return removed ? 0 : -1;
  });
  // The result is looked at first because `removed` may be true while the commit failed.
  return result != 0 ? -1 : removed ? 1 : 0;
}

// The stamp goes last: if an earlier delete fails, the stamp stays and, once stale, leads a sweep
// to what is left.
bool FriendsStore::ClearHolder(const std::string& holder) {
  return store_.FriendsQuery("DELETE FROM friend_presence WHERE holder = $1", {holder}, nullptr) &&
         store_.FriendsQuery("DELETE FROM friend_deliveries WHERE holder = $1", {holder}, nullptr) &&
         store_.FriendsQuery("DELETE FROM friend_holders WHERE holder = $1", {holder}, nullptr);
}

// RETURNING tells whether the update met a row. If none came back, the insert creates the stamp,
// and its conflict clause covers a row that appeared in between.
bool FriendsStore::Beat(const std::string& holder, int64_t nowMs, bool* wasGone) {
  Rows rows;
  // Parameters in the order they appear: SQLite numbers them so.
  if (!store_.FriendsQuery("UPDATE friend_holders SET beat = CAST($1 AS BIGINT) WHERE holder = $2 RETURNING holder",
                           {N(nowMs), holder}, &rows))
    return false;
  *wasGone = rows.empty();
  if (!rows.empty()) return true;
  return store_.FriendsQuery("INSERT INTO friend_holders (holder, beat) VALUES ($1, CAST($2 AS BIGINT)) ON CONFLICT "
                             "(holder) DO UPDATE SET beat = excluded.beat",
                             {holder, N(nowMs)}, nullptr);
}

bool FriendsStore::SweepSilent(int64_t staleBeforeMs, std::vector<int32_t>* loggedOut) {
  // Looked at without the friends transaction first: most polls find
  // nothing to sweep and need not hold off the other processes.
  const int64_t found = Count("SELECT (SELECT COUNT(*) FROM friend_holders WHERE beat < CAST($1 AS BIGINT)) + (SELECT "
                              "COUNT(*) FROM friend_presence WHERE holder NOT IN (SELECT holder FROM friend_holders))",
                              {N(staleBeforeMs)});
  // Nothing found is success, a failed count (-1) is not.
  if (found <= 0) return found == 0;
  // Ids are gathered here and handed over only after the commit, so nobody is reported logged out
  // by a sweep that was rolled back.
  std::vector<int32_t> out;
  auto sweep = [&]() -> int {
    Rows silent;
    // Read again inside the transaction, since a holder may have beaten or been swept since the
    // count. The bound is strict: with staleBeforeMs 85000 a stamp of 84999 is swept and one of
    // 85000 stays.
    if (!store_.FriendsQuery("SELECT holder FROM friend_holders WHERE beat < CAST($1 AS BIGINT)", {N(staleBeforeMs)},
                             &silent))
      return -1;
    for (const auto& row : silent) {
      Rows gone;
      if (!store_.FriendsQuery("DELETE FROM friend_presence WHERE holder = $1 RETURNING profile_id", {row[0]}, &gone) ||
          !store_.FriendsQuery("DELETE FROM friend_deliveries WHERE holder = $1", {row[0]}, nullptr) ||
          !store_.FriendsQuery("DELETE FROM friend_holders WHERE holder = $1", {row[0]}, nullptr))
        return -1;
      for (const auto& g : gone) out.push_back(int32_t(Int(g[0])));
    }
    Rows orphans;
    // Runs after the silent holders are gone with their rows, so no profile is listed twice.
    if (!store_.FriendsQuery("DELETE FROM friend_presence WHERE holder NOT IN (SELECT holder FROM friend_holders) "
                             "RETURNING profile_id",
                             {}, &orphans))
      return -1;
    for (const auto& g : orphans) out.push_back(int32_t(Int(g[0])));
    return 0;
  };
  const int result = Transaction(sweep, kSweepLockWaitMs);
  if (result != 0) return false;
  loggedOut->insert(loggedOut->end(), out.begin(), out.end());
  return true;
}

bool FriendsStore::Post(const std::string& holder, uint64_t connection, const std::vector<unsigned char>& frame) {
  // Orders one process's deliveries: milliseconds, then a count within
  // the millisecond.
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // One count for the whole process: the store worker's lanes post too.
  static std::atomic<int64_t> last{0};
  // The number is the millisecond times 1000, or the last one plus 1 if that is not larger: three
  // posts in millisecond 5 get 5000, 5001 and 5002, the first in millisecond 6 gets 6000. A clock
  // set back just goes on counting. When another thread wins the exchange, `seq` is reloaded and
  // `next` worked out anew.
  int64_t seq = last.load(), next = 0;
  do next = ms * 1000 > seq ? ms * 1000 : seq + 1;
  while (!last.compare_exchange_weak(seq, next));
  // The row goes in before the wake-up, so the woken process has something to find.
  return store_.FriendsQuery("INSERT INTO friend_deliveries (holder, connection, seq, body) VALUES ($1, CAST($2 AS "
                             "BIGINT), CAST($3 AS BIGINT), $4)",
                             {holder, N(int64_t(connection)), N(next), Hex(frame)}, nullptr) &&
         store_.NotifyFriends(holder);
}

bool FriendsStore::Take(const std::string& holder, std::vector<Delivery>* out) {
  // One statement, without the friends lock: a process's polls take their
  // deliveries while another process holds the lock (or was stopped
  // holding it), and a row committed after the statement waits for the
  // next take.
  Rows rows;
  if (!store_.FriendsQuery("DELETE FROM friend_deliveries WHERE holder = $1 RETURNING seq, connection, body", {holder},
                           &rows))
    return false;
  // DELETE ... RETURNING promises no order. The numbers are compared as integers, since as text
  // "10000" would come before "9000".
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return Int(a[0]) < Int(b[0]); });
  // Drops the sequence number, leaving the connection at 0 and the body at 1.
  for (auto& row : rows) row.erase(row.begin());
  for (const auto& row : rows) {
    Delivery d;
    d.connection = uint64_t(Int(row[0]));
    // Only server processes write these rows; a body that is not hex is
    // dropped all the same.
    if (Unhex(row[1], &d.frame)) out->push_back(std::move(d));
  }
  return true;
}

}  // namespace vv::lobby
