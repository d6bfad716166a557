/*
 * Puts numbered blocks back in order: Place claims a slot, Push fills it, and Next empties slots
 * from the base on. Push all records of a block before calling Next, which otherwise frees the
 * slot early.
 */
#include "net/transport/ReceiveWindow.h"

namespace vv::net {

bool ReceiveWindow::Init(BinnedHeap& heap) {
  for (int i = 0; i < kSlots; ++i) {
    if (!slots_[i].Init(heap, 0, false, storage_[i], kSlotSize)) return false;
    used_[i] = false;
  }
  head_ = 0;
  base_ = 0;
  return true;
}

ReceiveWindow::Placement ReceiveWindow::Place(uint32_t number) {
  // The signed difference survives number wrap: with base 0xFFFFFFFE, number 1 is 3 ahead, not
  // old.
  if (int32_t(number - base_) < 0) return Placement::kOld;
  if (number - base_ >= uint32_t(kSlots)) return Placement::kAhead;
  const int slot = SlotOf(number);
  if (used_[slot]) return Placement::kDuplicate;
  used_[slot] = true;
  return Placement::kNew;
}

bool ReceiveWindow::Used(uint32_t number) const {
  if (number - base_ >= uint32_t(kSlots)) return false;
  return used_[SlotOf(number)];
}

bool ReceiveWindow::Push(uint32_t number, const unsigned char* record) {
  return slots_[SlotOf(number)].Push(record) != nullptr;
}

const unsigned char* ReceiveWindow::Next() {
  while (used_[head_]) {
    if (const unsigned char* record = slots_[head_].Next()) return record;
    // The block at the base is delivered whole: its slot waits for the
    // block 32 numbers on.
    used_[head_] = false;
    // Resetting only on the following call keeps the last returned record readable until then.
    slots_[head_].Reset();
    head_ = (head_ + 1) % kSlots;
    ++base_;
  }
  return nullptr;
}

}  // namespace vv::net
