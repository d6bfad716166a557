#pragma once

// One machine's stream of turns as this machine sees it: the turns it holds
// of that machine, how far that machine has come, what it last reported of
// everybody else, and the peers this machine relays the stream to.

#include <cstdint>

#include "net/peer/TurnHistory.h"

namespace vv::net {

class PeerStream {
 public:
  // A tick has one count and one flag for each of 12 machines.
  static constexpr int kSlots = 12;
  static constexpr int kMostSubscribers = 12;

  struct Subscriber {
    int32_t peerId;
    uint32_t next;
  };

  explicit PeerStream(int32_t peerId) : peerId(peerId) { Start(); }

  // Fresh for a race: one open turn, nothing received, nothing relayed.
  void Start();
  // False when the peer is listed already or 12 are.
  bool AddSubscriber(int32_t peer, uint32_t next);
  void RemoveSubscriber(int32_t peer);
  bool Live() const { return active && !stopped && !left; }

  TurnHistory history;
  bool active = false;
  // Given up: no longer waited for.
  bool gone = false;
  bool departureRecorded = false;
  // While set, records from this peer belong to the redirect's stream,
  // and are of that stream's turn `redirectTurn`.
  int32_t redirect = -1;
  uint32_t redirectTurn = 0;
  Subscriber subscribers[kMostSubscribers] = {};
  int subscriberCount = 0;
  // The peer this machine receives the stream through, when not directly.
  int32_t relay = -1;
  int32_t leaveTime = -1;
  uint32_t ticksReceived = 0;
  // What the owner last reported in a tick: how many turns it holds of the
  // machine in each slot, and which machines it cannot reach.
  uint32_t acknowledged[kSlots] = {};
  bool unreachable[kSlots] = {};
  bool stopped = false;
  bool left = false;
  int32_t leftAt = 0;
  int32_t peerId;
};

}  // namespace vv::net
