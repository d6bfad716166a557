#pragma once

// Arranges NAT negotiation between two members of an online session whose
// connection fell back to relaying through the host. A member whose
// connection gave up waiting for a hello asks the host (record 26); the
// host makes one cookie for the pair and tells both members (record 27,
// role 0 to the one who asked, 1 to the other); each member then runs the
// negotiation through the online services' kit and hands the outcome to
// the connection: NAT state 3 with the negotiated address, or 4.
//
// Three collections of 20: the host's recent pairs (a pair is answered
// once while it is among them), a member's answers waiting to start, and
// the negotiations running. Records arrive in the peer group's update and
// Update runs in the online services' update, both on the network tick, so
// the collections are only touched there. Destruction cancels what runs.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "net/transport/NetAddressBlock.h"
#include "net/transport/NetConnection.h"
#include "net/transport/TransportServices.h"
#include "platform/Sockets.h"

namespace vv::net {

// The negotiation itself, as the online services' kit runs it.
class NatNegotiationSdk {
 public:
  // Result 0 with the remote address (network byte order); any other
  // result is a failure.
  using Completion = std::function<void(int result, const platform::Ipv4Endpoint& remote)>;
  virtual ~NatNegotiationSdk() = default;
  // Gives 0 when started.
  virtual int StartNegotiation(platform::SocketHandle socket, uint32_t cookie, int index, Completion done) = 0;
  virtual void NegotiationWork() = 0;
  // Stops the cookie's negotiation without calling back.
  virtual void CancelNegotiation(uint32_t cookie) = 0;
};

// What the coordinator needs of the peer group.
class NatCoordinatorLink {
 public:
  virtual ~NatCoordinatorLink() = default;
  virtual bool IsHostMachine() = 0;
  virtual int32_t HostPeerId() = 0;
  // Queues the record reliably on that peer's connection; a missing or
  // failed connection gets nothing.
  virtual void SendReliable(int32_t peerId, const unsigned char* record) = 0;
  virtual void SetNatState(int32_t peerId, NetConnection::NatState state, const platform::Ipv4Endpoint& address) = 0;
  virtual platform::SocketHandle NegotiationSocket() = 0;
};

class NatNegotiationCoordinator : public NetNatCoordinator {
 public:
  static constexpr size_t kCapacity = 20;
  static constexpr uint8_t kRequestLength = 8;
  static constexpr uint8_t kAnswerLength = 9;

  struct Pair {
    int32_t requester;
    int32_t target;
    uint32_t cookie;
  };
  struct Answer {
    int32_t other;
    uint32_t cookie;
    uint8_t role;
  };
  struct Active {
    uint32_t cookie;
    int32_t other;
  };

  explicit NatNegotiationCoordinator(NatCoordinatorLink& link);
  ~NatNegotiationCoordinator() override;
  NatNegotiationCoordinator(const NatNegotiationCoordinator&) = delete;
  NatNegotiationCoordinator& operator=(const NatNegotiationCoordinator&) = delete;

  // The connection's hook: a peer that answered no hello.
  void Negotiate(int32_t peerId, int32_t ownPeerId) override { Request(peerId, ownPeerId); }

  // Sends record 26 to the host.
  void Request(int32_t targetPeerId, int32_t ownPeerId);
  // Record 26 on the host, from `senderId`'s connection.
  void OnRequest(const unsigned char* record, int32_t senderId);
  // Record 27 on a member, from `senderId`'s connection.
  void OnAnswer(const unsigned char* record, int32_t senderId);
  // Starts one waiting answer when there is room, then lets the kit work.
  void Update();
  // The kit that runs negotiations (the online services install it; null
  // cancels what runs, as its kit goes away).
  void SetSdk(NatNegotiationSdk* sdk);
  NatNegotiationSdk* Sdk() const { return sdk_; }

  // The peer group's message listener: records 26 and 27.
  static void RecordListener(const unsigned char* record, int32_t senderId, const NetAddressBlock& sender, void* user);

  const std::deque<Pair>& RecentPairs() const { return recentPairs_; }
  const std::deque<Answer>& PendingAnswers() const { return pendingAnswers_; }
  const std::vector<Active>& ActiveNegotiations() const { return active_; }

 private:
  void Complete(int32_t other, int result, const platform::Ipv4Endpoint& remote);
  void CancelActive();

  NatCoordinatorLink& link_;
  NatNegotiationSdk* sdk_ = nullptr;
  std::deque<Pair> recentPairs_;
  std::deque<Answer> pendingAnswers_;
  std::vector<Active> active_;
};

}  // namespace vv::net
