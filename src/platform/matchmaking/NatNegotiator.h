#pragma once

// The kit's side of NAT negotiation. A negotiation has a cookie that both
// parties know and an index (0 or 1) for each. It sends INIT from the given
// socket (the game's) to both NAT servers every second until one answers
// CONNECT with the other party's address as the server saw it; then it
// pings that address from the same socket every 250 ms, up to ten times.
// The first ping or ping answer from the other party ends it with result 0
// and the address it came from (a ping is answered first). No partner
// within 30 s ends it with result 1; a partner that never pings, 2.
// Cancel ends one without its callback. Every datagram leaves through the
// send function (the kit's NAT send hook) and every one for it arrives
// through Parse, from whoever reads the game's socket.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Sockets.h"

namespace vv::platform {

class NatNegotiator {
 public:
  static constexpr size_t kMaxNegotiations = 64;
  static constexpr int64_t kInitResendMs = 1000;
  static constexpr int64_t kPartnerWaitMs = 30000;
  static constexpr int64_t kPingMs = 250;
  static constexpr int kPings = 10;

  enum Result { kNegotiated = 0, kNoPartner = 1, kNoPing = 2 };

  using Completion = std::function<void(int result, const Ipv4Endpoint& remote)>;
  // Sends one datagram from `socket`; what the send returned.
  using Send = std::function<int(int socket, const std::vector<unsigned char>& bytes, const Ipv4Endpoint& to)>;
  using Clock = std::function<int64_t()>;  // milliseconds

  NatNegotiator(Send send, Clock clock);
  ~NatNegotiator() = default;
  NatNegotiator(const NatNegotiator&) = delete;
  NatNegotiator& operator=(const NatNegotiator&) = delete;

  // The two NAT servers (network byte order); a zero address is left out.
  void SetServers(const Ipv4Endpoint& first, const Ipv4Endpoint& second);

  // Gives 0 when started; -1 for an index other than 0 or 1, no server, a cookie
  // and index already running, or no room. `privateAddress` goes in INIT
  // (zero: the socket's own).
  int Start(int socket, uint32_t cookie, int index, Completion done, const Ipv4Endpoint& privateAddress = {});
  // Sends what is due and ends what ran out of time.
  void Work();
  // Ends the cookie's negotiations without a callback.
  void Cancel(uint32_t cookie);
  void CancelAll() { running_.clear(); }
  // One NAT datagram that arrived on a negotiation's socket.
  void Parse(const unsigned char* bytes, size_t length, const Ipv4Endpoint& from);
  size_t Running() const { return running_.size(); }

  // A cookie from the operating system's random source.
  static uint32_t NewCookie() { return SystemRandom32(); }

 private:
  struct Negotiation {
    int socket = kNoSocket;
    uint32_t cookie = 0;
    uint8_t index = 0;
    Ipv4Endpoint privateAddress;
    Completion done;
    int64_t startMs = 0;
    int64_t nextInitMs = 0;
    bool connected = false;
    Ipv4Endpoint partner;
    int pingsSent = 0;
    int64_t nextPingMs = 0;
  };
  void SendInit(const Negotiation& n);
  void Ping(Negotiation& n, int64_t now);
  // Removes the negotiation, then calls its callback (which may start
  // another).
  void Finish(size_t at, int result, const Ipv4Endpoint& remote);
  int64_t Now() const;

  Send send_;
  Clock clock_;
  Ipv4Endpoint servers_[2];
  std::vector<Negotiation> running_;
};

}  // namespace vv::platform
