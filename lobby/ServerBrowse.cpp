/*
 * Answers browsers' frames from two sources: the listings this process holds in memory, and the
 * other processes' rows, kept per game in others_. Handle sorts a frame by its type; whatever
 * needs the rows of others passes through ReadOthers, which serves the kept copy, renews it on the
 * worker or reads on the spot. Where both sources have a listing, the one in memory wins. Finished
 * list answers are kept in lists_ and reused until the own Generation or othersRead_ moves on.
 */
#include "ServerBrowse.h"

#include <algorithm>

#include "QueryReport.h"
#include "platform/matchmaking/FilterExpression.h"

namespace vv::lobby {

namespace p = platform;

namespace {

// Listing keys are in host byte order, while the wire, the ignored endpoints and the addresses in
// requests are in network order; comparisons here are made in the latter.
HostAddress PublicOf(const LobbyStore::ListingKey& key) {
  return {p::HostToNet32(key.address), p::HostToNet16(key.port)};
}

// One listing as a browser sees it: the requested keys (all of them when
// `keys` is null), the first reported private address, and whether the
// public address is one of the private ones (no NAT between).
ServerEntry EntryOf(const LobbyStore::ListingKey& key, const ReportedValues& values, const std::vector<uint8_t>* keys) {
  ServerEntry e;
  e.publicAddress = PublicOf(key);
  if (!values.privates.empty()) {
    e.hasPrivate = true;
    e.privateAddress = values.privates.front();
  }
  for (const HostAddress& a : values.privates) e.direct = e.direct || a == e.publicAddress;
  if (!keys) {
    e.keys = values.keys;
  } else {
    // A browser may name a key twice; an entry carries it once, since the
    // kit refuses an entry with a key twice and would lose the game.
    for (uint8_t id : *keys) {
      const bool listed = std::any_of(e.keys.begin(), e.keys.end(), [id](const KeyValue& k) { return k.id == id; });
      // A requested key the host did not report is left out of the entry, not sent empty.
      if (const std::string* v = values.Find(id); v && !listed) e.keys.push_back({id, *v});
    }
  }
  return e;
}

}  // namespace

// Without `own` each listing comes from the store and there is no clock to age a kept copy by.
// worker_ may bind to *ownWorker_, so ownWorker_ must be declared before it in the class.
ServerBrowseService::ServerBrowseService(LobbyStore& store, std::vector<p::Ipv4Endpoint> ignored,
                                         const QueryReportService* own, StoreWorker* worker)
    : store_(store),
      ignored_(std::move(ignored)),
      own_(own),
      ownWorker_(worker ? nullptr : std::make_unique<StoreWorker>(store)),
      worker_(worker ? *worker : *ownWorker_) {}

// Address and port must both match: another host on an ignored address stays listed.
bool ServerBrowseService::Ignored(const LobbyStore::ListingKey& key) const {
  const HostAddress at = PublicOf(key);
  for (const p::Ipv4Endpoint& e : ignored_)
    if (e.address == at.address && e.port == at.port) return true;
  return false;
}

// False means only that the frame type is not one of these. A known type gives true even when its
// content does not read; of those, only a malformed listing request gets an error frame, the
// others get no answer.
bool ServerBrowseService::Handle(const FrameView& frame, const p::Ipv4Endpoint& peer, std::vector<unsigned char>* out) {
  auto append = [out](const std::vector<unsigned char>& bytes) { out->insert(out->end(), bytes.begin(), bytes.end()); };
  switch (frame.type) {
    case kFrameListRequest: {
      ListRequest request;
      if (ReadListRequest(frame, &request)) {
        List(request, out);
      } else {
        append(WriteBrowseError(kBrowseErrorKind, "malformed listing request"));
      }
      return true;
    }
    case kFrameUpdateRequest: {
      ServerRequest request;
      if (ReadServerRequest(frame, kFrameUpdateRequest, &request)) Update(request, out);
      return true;
    }
    case kFrameNatCookieRequest: {
      ServerRequest request;
      if (ReadServerRequest(frame, kFrameNatCookieRequest, &request)) PostCookie(request);
      return true;
    }
    case kFrameOwnAddressRequest:
      if (frame.fieldBytes == 0) append(WriteAddressFrame(kFrameOwnAddress, {peer.address, peer.port}));
      return true;
    default:
      return false;
  }
}

// Runs on the caller's thread or on the worker's lane, so it must touch nothing but its arguments.
// `rows` counts what the store gave, including rows whose values do not decode and which are
// dropped from `entries`.
bool ServerBrowseService::ReadEntries(LobbyStore& store, const std::string& game, const std::string& exceptHolder,
                                      std::vector<Entry>* entries, size_t* rows) {
  std::vector<LobbyStore::Listing> listings;
  if (!store.ListedGames(game, &listings, exceptHolder)) return false;
  *rows = listings.size();
  for (LobbyStore::Listing& l : listings) {
    Entry e{l.key, {}, std::move(l.holder)};
    if (DecodeValues(l.values, &e.values)) entries->push_back(std::move(e));
  }
  return true;
}

void ServerBrowseService::Took(Others& others, std::vector<Entry>&& entries, size_t rows, int64_t now) {
  // A read that finds nothing where nothing was kept leaves the number alone, so a process alone
  // on its database keeps its cached lists. Three entries before and no rows now does move it on,
  // as the answer changed. Rows read again unchanged also move it.
  if (!others.entries.empty() || rows != 0) ++othersRead_;
  others.entries = std::move(entries);
  others.readMs = now;
}

// False only when a read made here fails; on true, others_[game] exists. A copy younger than
// kOthersMs is served as it is, one between that and kStaleMs is served while the worker renews
// it, and an older one is read anew before the answer. While a renewal is under way the kept copy
// serves whatever its age.
bool ServerBrowseService::ReadOthers(const std::string& game) {
  auto found = others_.find(game);
  if (found == others_.end() && others_.size() >= kMaxOtherGames) {
    // Made-up game names each take a place: the oldest names go (those
    // read under way come back when their read ends).
    others_.clear();
    othersReadThisRound_.clear();
  }
  // After the clearing above, `found` is still end(), which std::map's clear leaves valid, so the
  // game counts as new.
  const bool first = found == others_.end();
  Others& others = first ? others_[game] : found->second;
  const int64_t now = own_ ? own_->Now() : 0;
  // The clock is wall time and may be set back; a negative age then counts as stale, not as fresh.
  const int64_t age = now - others.readMs;
  if (!first && own_ &&
      (others.reading || (age < kOthersMs && age >= 0) || (rounds_ && othersReadThisRound_.count(game))))
    return true;
  // Marked before the outcome is known: a game that stays in others_ is not read again while the
  // mark stands.
  if (rounds_) othersReadThisRound_.insert(game);
  // This process's own come from memory, as they are now.
  const std::string except = own_ ? own_->Holder() : std::string();
  if (first || !own_ || age >= kStaleMs || age < 0) {
    // Nothing to answer from yet, or what there is may have changed
    // long since: read here.
    std::vector<Entry> entries;
    size_t rows = 0;
    if (!ReadEntries(store_, game, except, &entries, &rows)) {
      // An empty place left behind would pass for a game without listings at the next request.
      if (first) others_.erase(game);
      return false;
    }
    Took(others, std::move(entries), rows, now);
    return true;
  }
  others.reading = true;
  // Shared, since the job fills these on the worker's lane and the completion empties them later,
  // when this call has long returned.
  auto entries = std::make_shared<std::vector<Entry>>();
  auto rows = std::make_shared<size_t>(0);
  auto ok = std::make_shared<bool>(false);
  worker_.Submit(
      0,
      [entries, rows, ok, game, except](LobbyStore& store) {
        *ok = ReadEntries(store, game, except, entries.get(), rows.get());
      },
      [this, entries, rows, ok, game] {
        // Looked up by name again: others_ may have been cleared meanwhile, and a reference kept
        // from above would dangle.
        auto it = others_.find(game);
        if (it == others_.end()) return;
        it->second.reading = false;
        // A failed read keeps the last one; the next is due at once.
        if (*ok) Took(it->second, std::move(*entries), *rows, own_ ? own_->Now() : 0);
      });
  return true;
}

// Visits the own listings, then the others', until the visitor returns false; `more` carries that
// stop from the first walk into the second. A failed read returns before the first visit.
bool ServerBrowseService::Listings(const std::string& game, const QueryReportService::ListedVisitor& visit) {
  if (!ReadOthers(game)) return false;
  bool more = true;
  if (own_)
    own_->ForEachListed(game, [&](const LobbyStore::ListingKey& key, const ReportedValues& values) {
      return more = visit(key, values);
    });
  for (const Entry& e : others_[game].entries) {
    if (!more) break;
    // The store may still hold another process's row for a host that is now proved here; without
    // this check it would be listed twice.
    if (!own_ || !own_->Holds(e.key)) more = visit(e.key, e.values);
  }
  return true;
}

// The own listings are asked first, so a hit there costs no store read. False can also mean that
// the others could not be read.
bool ServerBrowseService::ListsSessionPlayer(const std::string& game, uint32_t session, int32_t profile) {
  if (own_ && own_->ListsSessionPlayer(game, session, profile)) return true;
  if (!ReadOthers(game)) return false;
  for (const Entry& e : others_[game].entries)
    if ((!own_ || !own_->Holds(e.key)) && lobby::ListsSessionPlayer(e.values, session, profile)) return true;
  return false;
}

void ServerBrowseService::List(const ListRequest& request, std::vector<unsigned char>* out) {
  if (!own_) return ListAnew(request, out);
  // The key bytes go in as asked, so the same keys in another order make a separate cached answer.
  std::string signature = request.game + '\n' + request.filter + '\n';
  signature.append(request.keys.begin(), request.keys.end());
  // The other processes' listings first, as the answer would read them.
  if (!ReadOthers(request.game)) return ListAnew(request, out);
  auto it = lists_.find(signature);
  if (it != lists_.end() && it->second.own == own_->Generation() && it->second.others == othersRead_) {
    out->insert(out->end(), it->second.bytes.begin(), it->second.bytes.end());
    return;
  }
  // The numbers are taken before the answer is built. Should a read during the building move
  // othersRead_, the entry carries the old number and is built again next time.
  CachedList made{own_->Generation(), othersRead_, {}};
  ListAnew(request, &made.bytes);
  out->insert(out->end(), made.bytes.begin(), made.bytes.end());
  // A full cache is emptied whole, but only for a new signature; replacing an outdated answer
  // needs no room.
  if (lists_.size() >= kMaxCachedLists && it == lists_.end()) lists_.clear();
  lists_[signature] = std::move(made);
}

void ServerBrowseService::ListAnew(const ListRequest& request, std::vector<unsigned char>* out) {
  ++built_;
  auto append = [out](const std::vector<unsigned char>& bytes) { out->insert(out->end(), bytes.begin(), bytes.end()); };
  FilterExpression filter;
  std::string error;
  if (!filter.Parse(request.filter, &error)) {
    append(WriteBrowseError(kBrowseErrorKind, "bad filter: " + error));
    return;
  }
  std::map<std::string, int, std::less<>> ids;
  size_t sent = 0;
  // Up to the most a listing sends: the rest are not looked at.
  const bool read = Listings(request.game, [&](const LobbyStore::ListingKey& key, const ReportedValues& values) {
    if (Ignored(key)) return true;
    const bool match = filter.Matches([&values, &ids](std::string_view name) -> std::string_view {
      // A filter names few keys: each name is looked up once per request.
      auto it = ids.find(name);
      if (it == ids.end()) it = ids.emplace(std::string(name), ReportedKeyId(std::string(name).c_str())).first;
      const int id = it->second;
      // Id 0 stands for a name that is no reported key. That and a key the host left out both read
      // as empty text to the filter.
      const std::string* v = id ? values.Find(id) : nullptr;
      return v ? std::string_view(*v) : std::string_view();
    });
    if (!match) return true;
    append(WriteServerEntry(kFrameServerEntry, EntryOf(key, values, &request.keys)));
    // Counted after sending: the entry that reaches the limit still goes out, then the walk ends.
    // Ignored and unmatched listings do not count.
    return ++sent < kMaxListedServers;
  });
  // (The store is read before any listing is visited: nothing went out.)
  if (!read) {
    append(WriteBrowseError(kBrowseErrorKind, "the listings cannot be read"));
    return;
  }
  // Sent after no match as well, so an empty result is this frame alone.
  append(WriteFrame(kFrameListComplete, {}));
}

// Fills only key, values and holder. Listings from memory are encoded back to the store's hex
// text, so callers decode one form whichever source it came from.
bool ServerBrowseService::FindListing(const std::string& game, const HostAddress& at, LobbyStore::Listing* out) {
  ReportedValues values;
  if (own_ && own_->FindListed(game, p::NetToHost32(at.address), p::NetToHost16(at.port), &out->key, &values)) {
    // An ignored listing found here ends the search; the other processes' rows are not tried.
    if (Ignored(out->key)) return false;
    WireWriter w;
    WriteReportedValues(w, values);
    out->values = ToHex(w.Bytes().data(), w.Bytes().size());
    out->holder = own_->Holder();
    return true;
  }
  // Another process's, as last read.
  if (!ReadOthers(game)) return false;
  const Entry* newest = nullptr;
  // The request gives address and port but no instance key, so several rows may match, one for
  // each reporting start.
  for (const Entry& e : others_[game].entries)
    if (PublicOf(e.key) == at && !Ignored(e.key) && (!own_ || !own_->Holds(e.key))) {
      newest = &e;
      break;  // read newest first
    }
  if (!newest) return false;
  WireWriter w;
  WriteReportedValues(w, newest->values);
  out->key = newest->key;
  out->values = ToHex(w.Bytes().data(), w.Bytes().size());
  out->holder = newest->holder;
  return true;
}

void ServerBrowseService::Update(const ServerRequest& request, std::vector<unsigned char>* out) {
  LobbyStore::Listing l;
  ReportedValues values;
  // The order matters: the values are decoded only once a listing is found. No listing and
  // unreadable values both answer with the failure frame, naming the server asked for.
  const auto bytes = FindListing(request.game, request.server, &l) && DecodeValues(l.values, &values)
                         ? WriteServerEntry(kFrameServerFull, EntryOf(l.key, values, nullptr))
                         : WriteAddressFrame(kFrameUpdateFailed, request.server);
  out->insert(out->end(), bytes.begin(), bytes.end());
}

// A cookie for an unlisted server is dropped without an answer, and the hook does not run.
void ServerBrowseService::PostCookie(const ServerRequest& request) {
  LobbyStore::Listing l;
  if (!FindListing(request.game, request.server, &l)) return;
  // Filed under the listing's holder, the process whose port the host reports to. The job copies
  // its fields, as `l` ends with this call.
  worker_.Submit(
      0, [holder = l.holder, key = l.key, cookie = request.cookie](LobbyStore& store) {
        store.PostNatCookie(holder, key, cookie);
      },
      [] {});
  // Called once the job is handed over, whatever becomes of the write.
  if (cookieHook_) cookieHook_(request.cookie);
}

}  // namespace vv::lobby
