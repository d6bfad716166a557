#pragma once

// The peer group's membership protocol: how a machine joins through the
// host, how every member learns of every other and connects to it, how a
// lost peer is removed and how a new host takes over when the host is
// lost. Every change is an operation that the host (or the host candidate)
// proposes, every member acknowledges (50) and the proposer commits (51);
// acknowledgements and commits travel on the ordered channel, so changes
// apply one at a time and in the same order everywhere. The records that
// open a join (7, 8, 19, 9) and the full-mesh report (59) travel directly.
//
// Whom it believes: records 8, 9 and 19 only on the host's connection
// while joining; record 7 only on the host, from a machine without a
// connection, through the join gate (a join is a change only once the
// joiner answered on its connection); records 47 and 48 only from the host as their channel
// origin; record 51 only from the coordinator of the change in progress;
// record 49 only from the first connected member after the host; the
// record 50 only from members; record 59 only from the joiner of the
// change in progress.

#include <cstdint>
#include <vector>

#include "net/peer/JoinGate.h"
#include "net/peer/MembershipOp.h"
#include "net/peer/PeerGroup.h"

namespace vv {
class MessageQueue;
}

namespace vv::net {

class Membership : public MembershipHooks {
 public:
  static constexpr int32_t kConnectTimeoutMs = 2000;
  // The group is quiet enough for a join when every connected member is
  // within this many blocks of member 0 in every stream.
  static constexpr int32_t kQuietBlocks = 64;

  explicit Membership(PeerGroup& group);

  // Processes the change at the head of the queue.
  void BeforeTraffic(int32_t stepMs) override;
  void Dispatch(const unsigned char* record, int32_t senderId, const NetAddressBlock& sender) override;

  MembershipQueue& Queue() { return queue_; }
  // Where 7006 is sent and 7007 posted; null: the program's queue.
  void SetMessages(MessageQueue* messages) { messages_ = messages; }
  // Records and changes not taken (untrusted, malformed, or a full queue).
  uint32_t Refused() const { return refused_; }
  // Joins opened on this host that have not become a change yet.
  const JoinGate& Joins() const { return joins_; }
  // A joiner that asks again: no change of the lost join waits.
  void Restart() {
    queue_.Clear();
    joins_.Clear();
  }

 private:
  // Open joins that answered become changes; those that did not in time
  // are closed.
  void AdvanceJoins(int32_t stepMs);
  void ProcessHead();
  void Excuse(MembershipOp& op);
  bool AllExcused(const MembershipOp& op);
  bool AllAcknowledged(MembershipOp& op);
  bool Quiet();
  void ProcessOnHost(MembershipOp& op);
  void ProcessOnClient(MembershipOp& op);
  void Admit(MembershipOp& op);
  void BecomeHost();
  void ApplyCommit();

  void OnJoinRequest(const unsigned char* record, const NetAddressBlock& sender);
  void OnOwnId(const unsigned char* record);
  void OnMemberEntry(const unsigned char* record);
  void OnAdmitted();
  void OnAddPeer(const unsigned char* record);
  void OnRemovePeer(const unsigned char* record);
  void OnHostCandidate(int32_t senderId);
  void OnAcknowledge(int32_t senderId);
  void OnFullyMeshed(int32_t senderId);
  void OnPeerGone(const unsigned char* record, int32_t senderId);

  MembershipOp* Queue(int32_t kind, int32_t subject);
  bool Connected(const Member& member);
  bool Settled(const Member& member);
  bool JoinerConnected(int32_t peerId);
  int32_t Coordinator(const MembershipOp& op);
  void SendOnChannel(const unsigned char* record);
  // A record of no payload ([type][0]) on the channel.
  void SendBare(uint8_t type);
  // `key`: the peer's public key as the host knows it.
  void Connect(int32_t peerId, const NetAddressBlock& block, const unsigned char* key);
  MessageQueue* Messages();
  void PostNewHost(int32_t hostId);
  static void Tell(std::vector<PeerGroup::Delegate<PeerGroup::PeerListener>>& listeners, int32_t peerId);

  PeerGroup& group_;
  MembershipQueue queue_;
  JoinGate joins_;
  MessageQueue* messages_ = nullptr;
  uint32_t refused_ = 0;
};

}  // namespace vv::net
