#pragma once

// One change of the peer group's membership, as the queue holds it, and the
// queue itself: a ring of 17 entries, so that at most 16 changes wait at
// once. The head is the change in progress; changes are applied one at a
// time and in the same order on every member.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/transport/NetAddressBlock.h"

namespace vv::net {

struct MembershipOp {
  enum Kind : int32_t {
    kJoinAsked = 0,
    kAddPeer = 1,
    kPeerLost = 2,
    kRemovePeer = 3,
    kOwnIdAssigned = 4,
    kHostLost = 5,
    kNewHost = 6,
  };
  static constexpr int kMaxIds = 12;
  static constexpr size_t kRequestSize = 119;

  int32_t kind = kJoinAsked;
  // The first id is the subject of the change.
  std::vector<int32_t> ids;
  std::vector<NetAddressBlock> blocks;
  unsigned char request[kRequestSize] = {7, kRequestSize - 2};
  // One flag per member index.
  bool acked[kMaxIds] = {};
  bool excused[kMaxIds] = {};
  bool meshed = false;
  // Members that reported (record 33) that the coordinator is gone; they are
  // excused once this machine sees it gone too.
  bool reportedGone[kMaxIds] = {};

  int32_t Subject() const { return ids.empty() ? -1 : ids.front(); }
};

class MembershipQueue {
 public:
  static constexpr int kSlots = 17;
  static constexpr int kRoom = kSlots - 1;

  // Null when 16 changes wait already: the caller refuses the change.
  MembershipOp* Push(int32_t kind, int32_t subject);
  MembershipOp* Head() { return count_ > 0 ? &ring_[size_t(head_)] : nullptr; }
  void PopHead();
  void Clear();
  int Count() const { return count_; }
  MembershipOp& At(int i) { return ring_[size_t((head_ + i) % kSlots)]; }
  // Whether a change of that kind about `subject` waits (-1: any subject).
  bool Has(int32_t kind, int32_t subject);
  // How many changes of that kind wait.
  int CountOf(int32_t kind);

 private:
  std::array<MembershipOp, kSlots> ring_;
  int head_ = 0;
  int count_ = 0;
};

}  // namespace vv::net
