#pragma once

// Query and reporting on the lobby's UDP base port: hosting games send
// heartbeats with their key values, the server answers each with a fresh
// challenge, and only the keyed answer to it lists the game or changes its
// values. A listing is keyed by the heartbeat's source address and port
// and the instance key of that reporting start, so heartbeats from any
// other source never touch it. Listings live in the store, so every
// server process on one database lists every host; NAT cookies for a host
// wait in the store for the process that took its last heartbeat, which
// sends them from the port the host reports to.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "LobbyStore.h"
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

  struct Outgoing {
    std::vector<unsigned char> bytes;
    platform::Ipv4Endpoint to;
  };
  using Clock = std::function<int64_t()>;  // wall-clock milliseconds

  // `holder` names this process among those on one database.
  QueryReportService(LobbyStore& store, std::string holder, int64_t listingTimeoutMs, Clock clock = nullptr);

  // One datagram of query and reporting from `from`; what to send back
  // goes to *out.
  void OnDatagram(const unsigned char* bytes, size_t length, const platform::Ipv4Endpoint& from,
                  std::vector<Outgoing>* out);
  // Drops listings past their time and collects the NAT cookies waiting
  // for this process, as datagrams to their hosts.
  void Tick(std::vector<Outgoing>* out);

  const std::string& Holder() const { return holder_; }
  int64_t Now() const;

 private:
  LobbyStore::ListingKey KeyOf(const platform::Ipv4Endpoint& from, uint32_t instance) const;
  const std::string& GameKey(const std::string& game);
  void OnHeartbeat(const unsigned char* bytes, size_t length, const platform::Ipv4Endpoint& from,
                   std::vector<Outgoing>* out);
  void OnAnswer(const AnswerDatagram& a, const platform::Ipv4Endpoint& from, std::vector<Outgoing>* out);
  void OnStop(const StopDatagram& s, const platform::Ipv4Endpoint& from);

  LobbyStore& store_;
  std::string holder_;
  int64_t timeoutMs_;
  Clock clock_;
  std::map<std::string, std::string> gameKeys_;
};

}  // namespace vv::lobby
