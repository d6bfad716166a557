#pragma once

// The host's door for join requests (record 7) from machines it does not
// know yet. A request is no secret (its digest is the same for every copy
// of the game) and its source address can be forged, so a stranger may ask
// again and again under fresh machine ids. Each request let in costs a
// connection, since the answer (record 8) travels on one; the gate keeps
// that cost bounded: a few joins open at once, one per source (address and
// port), and a source opens at most one a second. An open join becomes a
// membership change only once the joiner has answered on its connection,
// which a forged source never does; the membership closes one that has not
// answered in kAnswerMs of the host's own network ticks. Not of the wall
// clock: a loaded host ticks seconds apart, and a join whose answer was
// still on its way (a resend through a lossy link) was closed at the next
// tick, and again at each attempt.

#include <array>
#include <cstdint>

#include "net/peer/MembershipOp.h"
#include "platform/Sockets.h"

namespace vv::net {

class JoinGate {
 public:
  // Joins open or waiting as membership changes, at most, at once.
  static constexpr int kMaxOpen = 4;
  static constexpr uint32_t kPaceMs = 1000;
  static constexpr uint32_t kAnswerMs = 2000;
  // Sources remembered for the pace; the oldest is forgotten first.
  static constexpr int kSources = 32;

  struct Open {
    int32_t peerId = -1;
    platform::Ipv4Endpoint source{};
    // The host's network-tick time since it opened (each tick counts at
    // most the peer group's longest step).
    int32_t waitedMs = 0;
    unsigned char request[MembershipOp::kRequestSize] = {};
  };

  // Whether a join from `source` may open a connection at `nowMs`, with
  // `waiting` joins already in the membership queue: room for it, no join
  // of the source open, and the source's last opening kPaceMs ago or more.
  bool MayOpen(const platform::Ipv4Endpoint& source, uint32_t nowMs, int waiting) const;
  // Keeps a join whose connection `peerId` was opened, and the source's time.
  void Opened(int32_t peerId, const platform::Ipv4Endpoint& source, uint32_t nowMs, const unsigned char* request);
  int Count() const { return count_; }
  Open& At(int i) { return open_[size_t(i)]; }
  void RemoveAt(int i);
  void Clear() { count_ = 0; }

 private:
  struct Seen {
    platform::Ipv4Endpoint source{};
    uint32_t openedMs = 0;
    bool used = false;
  };

  std::array<Open, kMaxOpen> open_{};
  int count_ = 0;
  std::array<Seen, kSources> seen_{};
};

}  // namespace vv::net
