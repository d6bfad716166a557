#pragma once

// Server browsing on the lobby's TCP base port: listings of the games that
// match a browser's filter with the keys it asks for, every key of one
// server, the browser's own address as this server sees it, and NAT
// cookies for listed hosts (left in the store for the process that holds
// the host's listing). With a query and reporting service beside it, its
// own listings come from that service's memory and the other processes'
// from the store, read at most every kOthersMs; alone, everything is read
// from the store. So every process on one database answers alike. While
// requests keep coming, the reads and the NAT cookies' writes run on a
// store worker and answers use the last read meanwhile (kStaleMs old at
// most, unless the worker is slower); the first request after a quiet
// while reads at once.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LobbyStore.h"
#include "QueryReport.h"
#include "StoreWorker.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/LobbyWire.h"
#include "platform/matchmaking/ServerBrowseWire.h"

namespace vv::lobby {

class ServerBrowseService {
 public:
  // `ignored` hosts (public address and port) are never listed: a test
  // switch that stands for a master server that lost a game.
  // Store work runs on `worker` (null: at once on `store`).
  ServerBrowseService(LobbyStore& store, std::vector<platform::Ipv4Endpoint> ignored = {},
                      const QueryReportService* own = nullptr, StoreWorker* worker = nullptr);
  static constexpr int64_t kOthersMs = 100;
  // Older than this (no request came for a while), they are read again
  // before an answer, not after it.
  static constexpr int64_t kStaleMs = 2 * kOthersMs;
  // Games whose other listings are kept (a game name is the client's).
  static constexpr size_t kMaxOtherGames = 16;

  // A browsing frame from a connection whose other end is `peer`, its
  // answer appended to *out; false when the frame is no browsing request.
  bool Handle(const FrameView& frame, const platform::Ipv4Endpoint& peer, std::vector<unsigned char>* out);
  // Told each NAT cookie a browser asked for a listed host (the NAT
  // service then takes that cookie's parties for real).
  void SetCookieHook(std::function<void(uint32_t cookie)> hook) { cookieHook_ = std::move(hook); }
  // Whether a listing of the game names that session with that profile
  // among its players.
  bool ListsSessionPlayer(const std::string& game, uint32_t session, int32_t profile);
  // Listing answers made anew, and reads of other processes' listings,
  // so far (the server's trace of a slow round names them).
  uint64_t ListsBuilt() const { return built_; }
  uint64_t OthersReads() const { return othersRead_; }
  // The server loop's next round: other processes' listings are read at
  // most once a round (and kOthersMs apart). A round the machine stretched
  // to seconds would otherwise read them again every kOthersMs of it, and
  // make each answer anew, which stretches the round further.
  void NewRound() {
    rounds_ = true;
    othersReadThisRound_.clear();
  }

 private:
  // The answer kept from an earlier request alike while it is right, else
  // made anew (ListAnew).
  void List(const ListRequest& request, std::vector<unsigned char>* out);
  void ListAnew(const ListRequest& request, std::vector<unsigned char>* out);
  struct Entry {
    LobbyStore::ListingKey key;
    ReportedValues values;
    std::string holder;
  };
  // Every listing of the game until the visitor returns false (false
  // when the store cannot be read).
  bool Listings(const std::string& game, const QueryReportService::ListedVisitor& visit);
  // The other processes' listings of the game, read again when due.
  bool ReadOthers(const std::string& game);
  void Update(const ServerRequest& request, std::vector<unsigned char>* out);
  void PostCookie(const ServerRequest& request);
  // The newest listing of the game at that public address.
  bool FindListing(const std::string& game, const HostAddress& at, LobbyStore::Listing* out);
  bool Ignored(const LobbyStore::ListingKey& key) const;

  LobbyStore& store_;
  std::vector<platform::Ipv4Endpoint> ignored_;
  const QueryReportService* own_;
  std::unique_ptr<StoreWorker> ownWorker_;
  StoreWorker& worker_;
  std::function<void(uint32_t)> cookieHook_;
  // The store's listings of other processes, by game, and when read.
  struct Others {
    std::vector<Entry> entries;
    int64_t readMs = 0;
    bool reading = false;  // a read is under way on the worker
  };
  // Reads them on `store` (any thread) into `entries`, with the rows
  // read in `rows` (one whose values do not read is left out); false on
  // an error.
  static bool ReadEntries(LobbyStore& store, const std::string& game, const std::string& exceptHolder,
                          std::vector<Entry>* entries, size_t* rows);
  void Took(Others& others, std::vector<Entry>&& entries, size_t rows, int64_t now);
  std::map<std::string, Others> others_;
  uint64_t othersRead_ = 0;  // moves on with every read of other processes' listings
  bool rounds_ = false;                        // NewRound is called (a server loop runs)
  std::set<std::string> othersReadThisRound_;  // games read since NewRound
  // Whole listing answers by request (game, filter, keys): thousands of
  // players ask the same listing, which stays right while no listing
  // changed; a few kept at most.
  struct CachedList {
    uint64_t own = 0, others = 0;
    std::vector<unsigned char> bytes;
  };
  static constexpr size_t kMaxCachedLists = 64;
  std::map<std::string, CachedList> lists_;
  uint64_t built_ = 0;
};

}  // namespace vv::lobby
