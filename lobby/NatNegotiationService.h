#pragma once

// The lobby's NAT negotiation on UDP B+1 and B+2. Each party of a
// negotiation sends INIT (cookie, its index 0 or 1, its private address)
// from its game socket to both sockets; the service keeps the party in the
// store under its cookie and index with the address the INIT came from,
// and once both indexes of a cookie are there it sends each party CONNECT
// with the other's address as the server saw it, from the socket the party
// wrote to. The store pairs them, so the two parties may reach different
// server processes on one database: a process that stores the second party
// announces it, and the process holding the first wakes and answers its
// own party. A party repeats INIT until CONNECT comes, so a lost CONNECT is
// answered again.

#include <cstdint>
#include <functional>
#include <vector>

#include "LobbyStore.h"
#include "platform/Sockets.h"

namespace vv::lobby {

class NatNegotiationService {
 public:
  // Parties waiting for their partner, at most this many, each this long.
  static constexpr size_t kMaxWaiting = 4096;
  static constexpr int64_t kWaitMs = 30000;
  // Rows older than this are removed from the store, at most once a
  // minute.
  static constexpr int64_t kRowLifeSeconds = 120;

  // Sends one datagram from NAT socket 0 (B+1) or 1 (B+2).
  using Send = std::function<void(int server, const platform::Ipv4Endpoint& to, const std::vector<unsigned char>& bytes)>;
  using Clock = std::function<int64_t()>;  // milliseconds

  NatNegotiationService(LobbyStore& store, Send send, Clock clock = nullptr);

  // One datagram that NAT socket `server` received; anything but a
  // well-formed INIT is dropped.
  void Receive(int server, const unsigned char* bytes, size_t length, const platform::Ipv4Endpoint& from);
  // What another process announced (the store's wake socket turned
  // readable), and the forgetting of old parties.
  void Wake();
  void Expire();
  // The descriptor to poll for announcements, or -1.
  int WakeSocket() { return store_.NatWakeSocket(); }
  size_t Waiting() const { return waiting_.size(); }

 private:
  struct Party {
    uint32_t cookie;
    uint8_t index;
    int server;
    platform::Ipv4Endpoint from;
    int64_t sinceMs;
  };
  // Sends CONNECT to every waiting party of the cookie whose partner the
  // store holds, and forgets them.
  void Answer(uint32_t cookie);
  int64_t Now() const;

  LobbyStore& store_;
  Send send_;
  Clock clock_;
  std::vector<Party> waiting_;
  int64_t lastForgetMs_ = 0;
};

}  // namespace vv::lobby
