#pragma once

// Query and reporting on the lobby's UDP base port: hosting games send
// heartbeats with their key values, the server answers each with a fresh
// challenge, and only the keyed answer to it lists the game or changes its
// values. A listing is keyed by the heartbeat's source address and port
// and the instance key of that reporting start, so heartbeats from any
// other source never touch it.
//
// A heartbeat costs no database write: a source that has not answered a
// challenge yet waits in a bounded table in memory (a flood of made-up
// heartbeats pushes out only the oldest of its own), and the listings
// proved here are kept in memory too. The store gets a proved listing's
// row when it is new or its values change, and its age every third of
// the time-out otherwise, batched in one transaction; so every server
// process on one database lists every host. NAT cookies for a host wait
// in the store for the process that took its last heartbeat, which sends
// them from the port the host reports to.
//
// The store is written and read on a store worker's lane (a PostgreSQL
// round trip per row held the loop, and the heartbeats of thousands of
// hosts waited behind it): one batch of rows and one tick's reads at a
// time, their outcome taken back on the loop.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "LobbyStore.h"
#include "StoreWorker.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/QueryReportWire.h"

namespace vv::lobby {

// The store's hex text for binary fields.
std::string ToHex(const unsigned char* bytes, size_t length);
bool FromHex(const std::string& text, std::vector<unsigned char>* out);
// A listing's reported values as stored; false when they do not read.
bool DecodeValues(const std::string& hex, ReportedValues* out);

class QueryReportService {
 public:
  static constexpr int64_t kDefaultListingTimeoutMs = 45000;
  // Sources that have not answered: in all, from one address, and how
  // long one waits.
  static constexpr size_t kMaxUnproved = 16384;
  static constexpr size_t kMaxUnprovedPerSource = 8;
  static constexpr size_t kMaxUnprovedPerAddress = 256;
  static constexpr int64_t kUnprovedLifeMs = 30000;
  // Rows one Flush writes at most.
  static constexpr size_t kMaxWritesPerFlush = 256;

  struct Outgoing {
    std::vector<unsigned char> bytes;
    platform::Ipv4Endpoint to;
  };
  using Clock = std::function<int64_t()>;  // wall-clock milliseconds

  // `holder` names this process among those on one database. Store work
  // runs on `worker` (null: at once on `store`, on the caller's thread).
  QueryReportService(LobbyStore& store, std::string holder, int64_t listingTimeoutMs, Clock clock = nullptr,
                     StoreWorker* worker = nullptr);

  // One datagram of query and reporting from `from`; what to send back
  // goes to *out.
  void OnDatagram(const unsigned char* bytes, size_t length, const platform::Ipv4Endpoint& from,
                  std::vector<Outgoing>* out);
  // Drops listings past their time, writes what is due and collects the
  // NAT cookies waiting for this process, as datagrams to their hosts
  // (those the store gave since the last call: a worker's come later).
  void Tick(std::vector<Outgoing>* out);
  // The cookies' datagrams the store gave since the last call (after the
  // worker's completions ran).
  void TakeReady(std::vector<Outgoing>* out);
  // Writes the listings that are new or changed (and those whose age is
  // due) in one transaction, up to kMaxWritesPerFlush of them; one batch
  // at a time (the next waits for the one under way).
  void Flush();
  bool Writing() const { return writing_; }

  // The listings proved here, for browsing: the game's, each with its
  // key and values (newest answer first is not promised), until the
  // visitor returns false.
  using ListedVisitor = std::function<bool(const LobbyStore::ListingKey&, const ReportedValues&)>;
  void ForEachListed(const std::string& game, const ListedVisitor& visit) const;
  // Whether a listing proved here names that session with that profile
  // among its players (looked up by session, not by a walk over all).
  bool ListsSessionPlayer(const std::string& game, uint32_t session, int32_t profile) const;
  bool FindListed(const std::string& game, uint32_t address, uint16_t port, LobbyStore::ListingKey* key,
                  ReportedValues* values) const;
  size_t UnprovedCount() const { return unproved_.size(); }
  bool Holds(const LobbyStore::ListingKey& key) const { return proved_.count(KeyTuple(key)) != 0; }

  const std::string& Holder() const { return holder_; }
  // Moves on whenever a listing of this process comes, goes or changes
  // its values: an answer made from the listings stays right until then.
  uint64_t Generation() const { return generation_; }
  int64_t Now() const;

 private:
  using Key = std::tuple<uint32_t, uint16_t, uint32_t>;
  static Key KeyTuple(const LobbyStore::ListingKey& k) { return {k.address, k.port, k.instance}; }
  struct Held {
    LobbyStore::Listing listing;
    ReportedValues values;    // `listing.values` read
    bool dirty = true;        // the row differs from what the store has
    bool due = false;         // waits in `due_` for the next write
    int64_t session = -1;     // the session id its values name, -1: none
    int64_t writtenSeenMs = 0;  // `lastSeenMs` as last written
    uint64_t changes = 0;       // moves on whenever the row must be written for more than its age
    bool writing = false;       // in the batch under way
  };
  // Keeps `bySession_` to the listing's values (Unindex before it goes).
  void Index(const Key& k, Held& h);
  void Unindex(const Key& k, const Held& h);
  // Puts the listing on the list of rows the next Flush writes.
  void MarkDue(const Key& k, Held& h);
  void AddUnproved(const LobbyStore::Listing& l);
  void DropUnproved(Key key);  // a copy: the caller's may live in the entry
  LobbyStore::ListingKey KeyOf(const platform::Ipv4Endpoint& from, uint32_t instance) const;
  const std::string& GameKey(const std::string& game);
  // Unknown game names are asked again only after a while: a flood of
  // made-up names costs no query each.
  static constexpr size_t kMaxUnknownGames = 256;
  static constexpr int64_t kUnknownGameMs = 60000;
  void OnHeartbeat(const unsigned char* bytes, size_t length, const platform::Ipv4Endpoint& from,
                   std::vector<Outgoing>* out);
  void OnAnswer(const AnswerDatagram& a, const platform::Ipv4Endpoint& from, std::vector<Outgoing>* out);
  void OnStop(const StopDatagram& s, const platform::Ipv4Endpoint& from);

  LobbyStore& store_;
  std::string holder_;
  int64_t timeoutMs_;
  Clock clock_;
  std::unique_ptr<StoreWorker> ownWorker_;
  StoreWorker& worker_;
  bool writing_ = false;  // a batch of rows is under way
  bool ticking_ = false;  // a tick's store work is under way
  std::vector<Outgoing> ready_;
  std::map<std::string, std::string> gameKeys_;
  std::map<std::string, int64_t> unknownGames_;  // when last asked
  std::map<Key, Held> proved_;
  std::vector<Key> due_;
  std::multimap<uint32_t, Key> bySession_;
  std::map<Key, LobbyStore::Listing> unproved_;  // lastSeenMs: the first heartbeat
  std::map<uint32_t, size_t> unprovedPerAddress_;
  std::deque<std::pair<Key, int64_t>> unprovedOrder_;  // oldest first, with its first heartbeat
  uint64_t generation_ = 0;
};

}  // namespace vv::lobby
