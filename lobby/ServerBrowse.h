#pragma once

// Server browsing on the lobby's TCP base port: listings of the games that
// match a browser's filter with the keys it asks for, every key of one
// server, the browser's own address as this server sees it, and NAT
// cookies for listed hosts (left in the store for the process that holds
// the host's listing). Everything is read from the store, so every
// process on one database answers alike.

#include <string>
#include <vector>

#include "LobbyStore.h"
#include "platform/Sockets.h"
#include "platform/matchmaking/LobbyWire.h"
#include "platform/matchmaking/ServerBrowseWire.h"

namespace vv::lobby {

class ServerBrowseService {
 public:
  // `ignored` hosts (public address and port) are never listed: a test
  // switch that stands for a master server that lost a game.
  ServerBrowseService(LobbyStore& store, std::vector<platform::Ipv4Endpoint> ignored = {})
      : store_(store), ignored_(std::move(ignored)) {}

  // A browsing frame from a connection whose other end is `peer`, its
  // answer appended to *out; false when the frame is no browsing request.
  bool Handle(const FrameView& frame, const platform::Ipv4Endpoint& peer, std::vector<unsigned char>* out);

 private:
  void List(const ListRequest& request, std::vector<unsigned char>* out);
  void Update(const ServerRequest& request, std::vector<unsigned char>* out);
  void PostCookie(const ServerRequest& request);
  // The newest listing of the game at that public address.
  bool FindListing(const std::string& game, const HostAddress& at, LobbyStore::Listing* out);
  bool Ignored(const LobbyStore::ListingKey& key) const;

  LobbyStore& store_;
  std::vector<platform::Ipv4Endpoint> ignored_;
};

}  // namespace vv::lobby
