#pragma once

// Server browsing on the wire (lobby/PROTOCOL.md, "Browsing"): frames on
// the lobby's TCP base port. A browser asks for the listed games that
// match a filter, with the keys it wants of each; for all keys of one
// server; for its own address as the server sees it; and sends a NAT
// cookie to a listed host.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/matchmaking/LobbyWire.h"
#include "platform/matchmaking/QueryReportWire.h"

namespace vv::lobby {

enum BrowseFrameType : uint8_t {
  kFrameListRequest = 0x10,       // browser: list with filter and keys
  kFrameUpdateRequest = 0x11,     // browser: every key of one server
  kFrameNatCookieRequest = 0x12,  // browser: a cookie for a listed host
  kFrameOwnAddressRequest = 0x13, // browser: my address as you see it
  kFrameServerEntry = 0x90,       // server: one listed game (requested keys)
  kFrameListComplete = 0x91,      // server: the listing is complete
  kFrameServerFull = 0x92,        // server: one server with every key
  kFrameUpdateFailed = 0x93,      // server: no such listed server
  kFrameOwnAddress = 0x94,        // server: the browser's address
  kFrameBrowseError = 0x95,       // server: u8 kind, string message
};

// The error kind a bad request answers (the browser's error callback).
inline constexpr uint8_t kBrowseErrorKind = 5;
inline constexpr size_t kMaxRequestedKeys = 64;
// Listed games one listing answers at most.
inline constexpr size_t kMaxListedServers = 500;

struct ListRequest {
  std::string game;
  std::string filter;
  std::vector<uint8_t> keys;
};
std::vector<unsigned char> WriteListRequest(const ListRequest& r);
bool ReadListRequest(const FrameView& frame, ListRequest* out);

// Update and NAT cookie requests name a server by its public address.
struct ServerRequest {
  std::string game;
  HostAddress server;
  uint32_t cookie = 0;  // the NAT cookie request's only
};
std::vector<unsigned char> WriteServerRequest(uint8_t type, const ServerRequest& r);
bool ReadServerRequest(const FrameView& frame, uint8_t type, ServerRequest* out);

struct ServerEntry {
  HostAddress publicAddress;
  bool hasPrivate = false;
  HostAddress privateAddress;
  bool direct = false;  // the public address is one of the reported private ones
  std::vector<KeyValue> keys;
};
std::vector<unsigned char> WriteServerEntry(uint8_t type, const ServerEntry& e);
bool ReadServerEntry(const FrameView& frame, ServerEntry* out);

// Frames of one address: update failed, own address.
std::vector<unsigned char> WriteAddressFrame(uint8_t type, const HostAddress& a);
bool ReadAddressFrame(const FrameView& frame, uint8_t type, HostAddress* out);

std::vector<unsigned char> WriteBrowseError(uint8_t kind, const std::string& message);
bool ReadBrowseError(const FrameView& frame, uint8_t* kind, std::string* message);

}  // namespace vv::lobby
