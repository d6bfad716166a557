#include "ServerBrowse.h"

#include <algorithm>

#include "QueryReport.h"
#include "platform/matchmaking/FilterExpression.h"

namespace vv::lobby {

namespace p = platform;

namespace {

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
      if (const std::string* v = values.Find(id); v && !listed) e.keys.push_back({id, *v});
    }
  }
  return e;
}

}  // namespace

bool ServerBrowseService::Ignored(const LobbyStore::ListingKey& key) const {
  const HostAddress at = PublicOf(key);
  for (const p::Ipv4Endpoint& e : ignored_)
    if (e.address == at.address && e.port == at.port) return true;
  return false;
}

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

void ServerBrowseService::List(const ListRequest& request, std::vector<unsigned char>* out) {
  auto append = [out](const std::vector<unsigned char>& bytes) { out->insert(out->end(), bytes.begin(), bytes.end()); };
  FilterExpression filter;
  std::string error;
  if (!filter.Parse(request.filter, &error)) {
    append(WriteBrowseError(kBrowseErrorKind, "bad filter: " + error));
    return;
  }
  std::vector<LobbyStore::Listing> listings;
  if (!store_.ListedGames(request.game, &listings)) {
    append(WriteBrowseError(kBrowseErrorKind, "the listings cannot be read"));
    return;
  }
  size_t sent = 0;
  for (const LobbyStore::Listing& l : listings) {
    ReportedValues values;
    if (sent >= kMaxListedServers || Ignored(l.key) || !DecodeValues(l.values, &values)) continue;
    const bool match = filter.Matches([&values](std::string_view name) -> std::string_view {
      const int id = ReportedKeyId(std::string(name).c_str());
      const std::string* v = id ? values.Find(id) : nullptr;
      return v ? std::string_view(*v) : std::string_view();
    });
    if (!match) continue;
    append(WriteServerEntry(kFrameServerEntry, EntryOf(l.key, values, &request.keys)));
    ++sent;
  }
  append(WriteFrame(kFrameListComplete, {}));
}

bool ServerBrowseService::FindListing(const std::string& game, const HostAddress& at, LobbyStore::Listing* out) {
  std::vector<LobbyStore::Listing> listings;
  if (!store_.ListedGames(game, &listings)) return false;
  for (LobbyStore::Listing& l : listings) {
    if (PublicOf(l.key) == at && !Ignored(l.key)) {
      *out = std::move(l);
      return true;
    }
  }
  return false;
}

void ServerBrowseService::Update(const ServerRequest& request, std::vector<unsigned char>* out) {
  LobbyStore::Listing l;
  ReportedValues values;
  const auto bytes = FindListing(request.game, request.server, &l) && DecodeValues(l.values, &values)
                         ? WriteServerEntry(kFrameServerFull, EntryOf(l.key, values, nullptr))
                         : WriteAddressFrame(kFrameUpdateFailed, request.server);
  out->insert(out->end(), bytes.begin(), bytes.end());
}

void ServerBrowseService::PostCookie(const ServerRequest& request) {
  LobbyStore::Listing l;
  if (FindListing(request.game, request.server, &l)) store_.PostNatCookie(l.holder, l.key, request.cookie);
}

}  // namespace vv::lobby
