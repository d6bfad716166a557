/*
 * Adds, drops and searches waiting changes in a fixed ring, where entries are addressed by
 * distance from the head.
 */
#include "net/peer/MembershipOp.h"

namespace vv::net {

MembershipOp* MembershipQueue::Push(int32_t kind, int32_t subject) {
  if (count_ >= kRoom) return nullptr;
  // Wraps at the end: head_ 15 with count_ 3 gives slot 1.
  MembershipOp& op = ring_[size_t((head_ + count_) % kSlots)];
  op = MembershipOp{};
  op.kind = kind;
  op.ids.reserve(MembershipOp::kMaxIds);
  op.ids.push_back(subject);
  ++count_;
  return &op;
}

void MembershipQueue::PopHead() {
  if (count_ == 0) return;
  // The slot is blanked in place, so a pointer kept from Push or Head no longer shows this change.
  ring_[size_t(head_)] = MembershipOp{};
  head_ = (head_ + 1) % kSlots;
  --count_;
}

void MembershipQueue::Clear() {
  while (count_ > 0) PopHead();
}

bool MembershipQueue::Has(int32_t kind, int32_t subject) {
  // Starts at the head, so the change in progress matches too.
  for (int i = 0; i < count_; ++i) {
    const MembershipOp& op = At(i);
    if (op.kind == kind && (subject < 0 || op.Subject() == subject)) return true;
  }
  return false;
}

int MembershipQueue::CountOf(int32_t kind) {
  int n = 0;
  for (int i = 0; i < count_; ++i) n += At(i).kind == kind ? 1 : 0;
  return n;
}

}  // namespace vv::net
