#pragma once

// A test tool that stands between peers on 127.0.0.1 and spoils their
// traffic on purpose. It opens one front UDP port per peer; each peer
// advertises its front port as its address, so every datagram between two
// peers arrives at the receiver's front port, from the sender's real
// socket. The relay forwards it from the sender's front port to the
// receiver's real socket, so that the receiver sees the sender's front
// port and replies through the relay too.
//
// Per direction it drops, duplicates, delays (uniformly within a range) and
// reorders (an extra delay for some datagrams), from one seeded generator;
// it can block pairs of peers outright, counts what it did, and stops
// after a given time. It runs on a thread of its own (Start/Stop) or in
// the caller's thread (Run).
//
// Its impairment is the only one it may add: on a loaded machine the
// relay's thread asks for a priority above the games', its front ports
// hold seconds of traffic while it waits for a core, each datagram's delay
// counts from when it reached the front port (the system's stamp), and the
// datagrams it holds wait in a queue ordered by due time, so no pass costs
// more the longer it fell behind.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <vector>

#include "platform/Sockets.h"

namespace vv::tools {

struct Impairment {
  double drop = 0.0;
  double duplicate = 0.0;
  double reorder = 0.0;
  uint32_t minDelayMs = 0;
  uint32_t maxDelayMs = 0;
  // The extra delay of a reordered datagram.
  uint32_t reorderDelayMs = 60;
};

struct RelayCounts {
  uint64_t received = 0;
  uint64_t forwarded = 0;
  uint64_t dropped = 0;
  uint64_t duplicated = 0;
  uint64_t delayed = 0;
  uint64_t reordered = 0;
  uint64_t blocked = 0;
  uint64_t unknownSource = 0;
};

class NetRelay {
 public:
  static constexpr int kMaxPeers = 8;
  // What each front port may hold while the relay waits (the system may
  // give less).
  static constexpr int kFrontBufferBytes = 4 << 20;
  // Datagrams read from one front port before the others get their turn.
  static constexpr int kReadsPerTurn = 64;

  // Binds `peers` front ports on 127.0.0.1 (`frontPorts` in host order, 0
  // or absent for any free port). False when a port cannot be bound.
  bool Open(int peers, uint32_t seed, const std::vector<uint16_t>& frontPorts = {});
  ~NetRelay();

  // The front port of peer i (host order), to be advertised by it.
  uint16_t FrontPort(int peer) const { return frontPort_[size_t(peer)]; }
  // Where peer i's own socket is.
  void SetPeer(int peer, const platform::Ipv4Endpoint& real);
  // The impairment of every direction, or of the one from `from` to `to`.
  void SetImpairment(const Impairment& impairment);
  void SetImpairment(int from, int to, const Impairment& impairment);
  // Drops everything between the two peers, both ways.
  void Block(int a, int b, bool blocked = true);
  // Drops, besides, each datagram from `from` to `to` for which `drop`
  // holds (called on the relay's thread; empty: none).
  using DropFilter = std::function<bool(int from, int to, const unsigned char* bytes, size_t length)>;
  void SetDropFilter(DropFilter drop);

  // Runs until Stop or until `durationMs` pass (0: no limit).
  void Run(uint32_t durationMs = 0);
  void Start(uint32_t durationMs = 0);
  void Stop();
  RelayCounts Counts() const;

 private:
  struct Pending {
    int64_t dueUs;
    uint64_t order;
    int from;
    int to;
    std::vector<unsigned char> bytes;
  };
  // Earliest due first; of equal due times, the first received first.
  struct LaterDue {
    bool operator()(const Pending& a, const Pending& b) const {
      return a.dueUs != b.dueUs ? a.dueUs > b.dueUs : a.order > b.order;
    }
  };

  int64_t NowUs() const;
  // Reads at most kReadsPerTurn datagrams; true when more may wait.
  bool Receive(int front);
  void Schedule(int from, int to, const unsigned char* bytes, size_t length, int64_t arrivalUs);
  void SendDue();

  int peers_ = 0;
  platform::SocketHandle front_[kMaxPeers] = {};
  uint16_t frontPort_[kMaxPeers] = {};
  int64_t lastArrivalUs_[kMaxPeers] = {};
  platform::Ipv4Endpoint real_[kMaxPeers];
  Impairment impairment_[kMaxPeers][kMaxPeers];
  bool blocked_[kMaxPeers][kMaxPeers] = {};
  DropFilter dropFilter_;
  std::mt19937 random_;
  std::priority_queue<Pending, std::vector<Pending>, LaterDue> pending_;
  uint64_t order_ = 0;
  mutable std::mutex lock_;
  RelayCounts counts_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace vv::tools
