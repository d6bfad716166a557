#pragma once

// The ordered group channel: every record that all members must see in a
// consistent order. A member's records are gathered into numbered blocks;
// each block travels in parts to every other member, is acknowledged by
// each receiver to everybody, and is delivered only after every block it
// depends on: the previous block of its member and every block its sender
// had acknowledged before sending it. A member's own records never come
// back to it.
//
// Capacities are fixed (256 held sends, deferred records, deliverable
// blocks and held blocks of a stream); past any of them this machine
// leaves the group with a logged reason rather than write beyond them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/peer/MemberList.h"

namespace vv::net {

// What the channel needs of the peer group.
class ChannelLink {
 public:
  virtual ~ChannelLink() = default;
  // One record reliably on the connection to a peer.
  virtual void SendTo(int32_t peerId, const unsigned char* record) = 0;
  virtual bool IsConnected(int32_t peerId) = 0;
  virtual void Drop(int32_t peerId) = 0;
  // Gives up the whole group; `why` goes to the log.
  virtual void LeaveGroup(const char* why) = 0;
};

class MemberStream;

struct ChannelBlock {
  enum Flags : uint8_t { kComplete = 1, kDone = 2, kContent = 4, kAbandoned = 8 };
  std::vector<unsigned char> records;
  size_t readAt = 0;
  uint8_t flags = 0;
  int32_t number = 0;
  int32_t requestedFrom = -1;
  int32_t addressee = -2;
  std::vector<ChannelBlock*> waitsFor;
  std::vector<ChannelBlock*> blocking;
  std::vector<std::pair<int32_t, int32_t>> satisfied;
  MemberStream* stream = nullptr;
};

class BlockRing {
 public:
  static constexpr int kSlots = 257;
  int32_t base = 0;
  int32_t count = 0;
  ChannelBlock* At(int32_t number) const;
  ChannelBlock* Front() const { return count > 0 ? slots_[Index(base)] : nullptr; }
  // False when the ring is full.
  bool Push(ChannelBlock* block);
  ChannelBlock* PopFront();

 private:
  static int Index(int32_t number) { return int(((number % kSlots) + kSlots) % kSlots); }
  ChannelBlock* slots_[kSlots] = {};
};

class MemberStream {
 public:
  Member* member = nullptr;
  std::vector<int32_t> acked;
  BlockRing ring;
  int32_t forwardTo = -1;
  // On a joiner after its catch-up: the host still forwards what this
  // member sent before it knew of the joiner, so the member's direct
  // records wait (see ReleaseDirect).
  bool awaitingForwardEnd = false;
  std::vector<std::unique_ptr<ChannelBlock>> owned;
};

class MessageChannel {
 public:
  static constexpr int kCapacity = 256;
  static constexpr int kOriginMarkers = 16;
  // Parts stay below this many payload bytes.
  static constexpr size_t kPartRoom = 249;
  // One block's records; a sender that goes past it is not followed.
  static constexpr size_t kMaxBlockBytes = 64 * 1024;
  // Members the catch-up records describe.
  static constexpr int kSnapshotMembers = 8;
  // Blocks made for reuse, all at once when the channel is made: a late
  // tick (a loaded machine's) holds blocks in flight in proportion to its
  // lateness and to how long the acknowledgements lag, and a tick that
  // went beyond the spare blocks allocated. A channel holding more at once
  // is seconds behind; the blocks it then makes stay for the next time.
  static constexpr int kKeptBlocks = 256;
  // The links a block has room for: at most one to each member's stream
  // (see DependOn), and one to spare.
  static constexpr size_t kBlockLinks = MemberList::kRoom + 1;

  MessageChannel(MemberList& members, ChannelLink& link, uint8_t channelNumber = 0);
  ~MessageChannel();

  // False when the record is dropped: this machine is no member, or the
  // record (with a part's header) does not fit a part.
  bool Send(const unsigned char* record, int32_t addressee = -1);
  void Receive(const unsigned char* record, int32_t senderId);
  const unsigned char* NextDelivered(int32_t* originId);
  void Update();
  void Hold() { holding_ = true; }
  void ReleaseHeldSends();
  bool IsStreamSettled(const Member& member) const;
  // The host's snapshot for the member just added at `newMemberIndex`;
  // with -1 it only holds the sends.
  void StartCatchUp(int newMemberIndex);
  // Ends the catch-up: deferred records are taken in their arrival order.
  void EndCatchUp();
  // This machine's open block goes out now when it has content.
  void SendOpenBlockNow() { SendOpenBlock(); }
  // How far `member` has got in the stream of member index `stream`, as
  // known here (-1 nothing yet).
  int32_t Acked(const Member& member, int stream) const;
  void SetAcked(Member& member, int stream, int32_t count);
  // The oldest block number still held of a member's stream.
  int32_t Base(const Member& member) const;

  void OnMemberAdded(Member& member);
  void OnMemberRemoved(Member& member);

  bool CatchingUp() const { return catchingUp_; }
  bool Holding() const { return holding_; }
  bool Left() const { return left_; }
  int DeliverableCount() const { return int(deliverable_.size()); }
  int HeldBlocks(const Member& member) const;
  // The streams as text (failure messages of tests): per member its peer
  // id, its acknowledged counts and its held blocks with their flags and
  // what they wait for.
  std::string Describe() const;

 private:
  MemberStream* StreamOf(int32_t peerId);
  MemberStream* OwnStream();
  ChannelBlock* Block(MemberStream& stream, int32_t number, bool create);
  void DependOn(ChannelBlock& later, ChannelBlock& earlier);
  static void KeepSatisfied(ChannelBlock& later, std::pair<int32_t, int32_t> key);
  void MarkDone(ChannelBlock& block);
  void MakeDeliverable(ChannelBlock& block);
  void Unlist(ChannelBlock& block);
  static std::unique_ptr<ChannelBlock> MakeBlock();
  std::unique_ptr<ChannelBlock> NewBlock();
  void KeepSpare(std::unique_ptr<ChannelBlock> block);
  void SendOpenBlock();
  void SendParts(const ChannelBlock& block, int32_t to, int32_t origin);
  void SendToOthers(const unsigned char* record);
  void ReceivePart(const unsigned char* record, MemberStream& stream);
  void ReceiveAcknowledged(const unsigned char* record, MemberStream& sender);
  void ReceiveResendRequest(const unsigned char* record, int32_t requester);
  void RefetchFromLostMembers();
  void Abandon(ChannelBlock& block);
  bool Abandonable(const ChannelBlock& block, int depth = 0);
  void Forward(const unsigned char* record, int32_t origin, int32_t to);
  void ReceiveStreamBases(const unsigned char* record);
  void ReceiveCatchUp(const unsigned char* record);
  void ReleaseDirect(bool all);
  void Leave(const char* why);
  void FreeStream(MemberStream& stream);
  int32_t OwnPeerId();

  MemberList& members_;
  ChannelLink& link_;
  uint8_t channelNumber_;
  std::vector<ChannelBlock*> deliverable_;
  std::vector<std::pair<int32_t, int32_t>> originMarkers_;
  std::vector<std::pair<int32_t, std::vector<unsigned char>>> heldSends_;
  std::vector<std::pair<int32_t, std::vector<unsigned char>>> deferred_;
  // Direct records of members whose forwarded stream has not ended yet.
  std::vector<std::pair<int32_t, std::vector<unsigned char>>> waitingDirect_;
  std::vector<std::unique_ptr<MemberStream>> streams_;
  // Blocks let go of, kept for reuse with their buffers.
  std::vector<std::unique_ptr<ChannelBlock>> spare_;
  bool holding_ = false;
  bool catchingUp_ = true;
  bool left_ = false;
};

}  // namespace vv::net
