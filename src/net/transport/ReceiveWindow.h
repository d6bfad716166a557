#pragma once

// The reliable blocks of one peer that arrived ahead of the one awaited,
// in 32 slots, each a small record queue, starting at the base number. Records
// leave only in block order, so a missing block holds back all later ones.

#include <cstddef>
#include <cstdint>

#include "net/transport/NetMessageQueue.h"

namespace vv {
class BinnedHeap;
}

namespace vv::net {

class ReceiveWindow {
 public:
  static constexpr int kSlots = 32;
  static constexpr size_t kSlotSize = 260;

  enum class Placement { kOld, kAhead, kDuplicate, kNew };

  bool Init(BinnedHeap& heap);

  // Where block `number` belongs; a new block's slot is marked used and
  // takes its records through Push.
  Placement Place(uint32_t number);
  // Copies a record into the slot of block `number` (placed as new); false
  // when the slot refuses it.
  bool Push(uint32_t number, const unsigned char* record);
  // The next record in block order, valid until the next call; null when
  // the block at the base has not arrived (or nothing is left).
  const unsigned char* Next();

  uint32_t Base() const { return base_; }
  bool Used(uint32_t number) const;

 private:
  int SlotOf(uint32_t number) const { return int((uint32_t(head_) + number - base_) % kSlots); }

  NetMessageQueue slots_[kSlots];
  bool used_[kSlots] = {};
  unsigned char storage_[kSlots][kSlotSize] = {};
  int head_ = 0;
  uint32_t base_ = 0;
};

}  // namespace vv::net
