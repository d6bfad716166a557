#pragma once

// The friends' data in the lobby's store, over its friend statements
// (LobbyStore::FriendsQuery): friendships (both directions, at most
// kMaxFriends per profile), requests kept until answered, where each
// logged-in profile is held with its status, and the frames waiting for
// another server process's connection. Every call that checks and then
// writes runs in the store's friends transaction, so two processes
// cannot both take the last place of a list.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "LobbyStore.h"

namespace vv::lobby {

class FriendsStore {
 public:
  explicit FriendsStore(LobbyStore& store) : store_(store) {}

  // Answers 1 with the names (the unique nick empty when none), 0 when no
  // such profile, -1 on a database error.
  int FindProfile(int32_t profile, std::string* nick, std::string* uniqueNick);
  // Profiles whose unique nick is `name` in any case (one at most).
  bool SearchUniqueNick(const std::string& name, std::vector<int32_t>* out);
  bool Friends(int32_t profile, std::vector<int32_t>* out);
  // Answers 1 for friends, 0 for not, -1 on an error.
  int AreFriends(int32_t a, int32_t b);
  // Requests waiting for one profile at most.
  static constexpr size_t kMaxWaitingRequests = 64;
  // A request from `from` to `to`, kept (or its reason renewed). Answers
  // zero, or 1539 when they are friends, 1540 when either list is full or
  // kMaxWaitingRequests wait for `to`, or -1.
  // `kept` runs in the same friends transaction once the request is
  // kept (where to push it is decided there: see Locked).
  int AddRequest(int32_t from, int32_t to, const std::string& reason, const std::function<void()>& kept = {});
  bool RequestsTo(int32_t to, std::vector<std::pair<int32_t, std::string>>* out);
  // `profile` authorises `requester`'s request: friends both ways, the
  // request gone. 0, 1793 when no such request waits, 1540 when either
  // list is full (the request stays), -1.
  int Authorise(int32_t profile, int32_t requester);
  bool Deny(int32_t profile, int32_t requester);
  // The friendship goes both ways, with any request between the two.
  bool Remove(int32_t a, int32_t b);

  // Runs `body` in the friends transaction (inside a write batch, the
  // batch's own, held until it ends): committed when it answers 0; its
  // answer, or -1 when the transaction fails. A log-in sets its row and
  // reads its waiting requests so, as an add keeps its request and looks
  // for the target's row: of the two, exactly one delivers the request.
  int Locked(const std::function<int()>& body);

  // Where a logged-in profile is held: the server process's name and its
  // connection there, with the status it last set.
  struct Presence {
    std::string holder;
    uint64_t connection = 0;
    uint32_t status = 0;
    std::string text;
    std::string location;
  };
  // Answers 1 with the row, 0 when the profile is not logged in, -1.
  int FindPresence(int32_t profile, Presence* out);
  bool SetPresence(int32_t profile, const Presence& presence);
  // Removes the row only while that connection holds it: 1 removed, 0 a
  // newer log-in holds it, -1.
  int ClearPresence(int32_t profile, const std::string& holder, uint64_t connection);
  // Every row of a process (left behind when it ended).
  bool ClearHolder(const std::string& holder);

  // Each process stamps its own row of `friend_holders` with the wall
  // clock while it runs. `wasGone` tells that the row was missing: the
  // process is new, or others took it for dead and swept its rows.
  bool Beat(const std::string& holder, int64_t nowMs, bool* wasGone);
  // Sweeps what processes silent since before `staleBeforeMs` left (a
  // process that crashed or was killed removes nothing itself): their
  // presence rows, whose profiles are added to `loggedOut`, their
  // deliveries and their stamps; also presence rows of a holder that has
  // no stamp at all. False on a database error.
  // The sweep waits so long for the friends lock and no more, so that a
  // process stopped while it holds the lock does not hold up the poll it
  // runs in; the next poll tries again (the database ends the stopped
  // session's transaction within the silence limit).
  static constexpr int64_t kSweepLockWaitMs = 500;
  bool SweepSilent(int64_t staleBeforeMs, std::vector<int32_t>* loggedOut);

  // Frames for another process's connection; an empty frame logs that
  // connection out. Post wakes the process.
  struct Delivery {
    uint64_t connection = 0;
    std::vector<unsigned char> frame;
  };
  bool Post(const std::string& holder, uint64_t connection, const std::vector<unsigned char>& frame);
  // Takes (removes) this process's deliveries, oldest first.
  bool Take(const std::string& holder, std::vector<Delivery>* out);

 private:
  // Runs `body` in the friends transaction: committed when it answers 0;
  // -1 when the lock is not had within `lockWaitMs` (> 0).
  template <typename Body>
  int Transaction(Body body, int64_t lockWaitMs = 0);
  int64_t Count(const char* sql, std::vector<std::string> values);

  LobbyStore& store_;
};

}  // namespace vv::lobby
