/*
 * Keeps one remote player's encoded frames in storage taken from a locked heap or from its own
 * vector, with two bit masks saying what each slot holds.
 */
#include "online/voice/VoiceReceiveRing.h"

#include <algorithm>
#include <cstring>

#include "core/BinnedHeap.h"

namespace vv {

bool VoiceReceiveRing::Allocate(int slotSize, int slotCount, BinnedHeap* heap) {
  Release();
  slotSize_ = std::max(1, slotSize);
  slotCount_ = std::clamp(slotCount, 1, kSlotCount);
  size_t bytes = size_t(slotSize_) * size_t(slotCount_);
  if (heap) {
    storage_ = static_cast<uint8_t*>(heap->AllocLocked(bytes));
    // Set only on success, so Release hands the heap nothing but a block that came from it.
    if (storage_) heap_ = heap;
  } else {
    own_.assign(bytes, 0);
    storage_ = own_.data();
  }
  if (storage_) std::memset(storage_, 0, bytes);
  Clear();
  return storage_ != nullptr;
}

void VoiceReceiveRing::Release() {
  if (heap_) heap_->FreeLocked(storage_);
  heap_ = nullptr;
  own_.clear();
  storage_ = nullptr;
}

void VoiceReceiveRing::Store(int32_t n, const uint8_t* data) {
  if (n > newest_) {
    // Past a whole turn of the ring every slot is stepped onto once.
    int64_t steps = std::min<int64_t>(int64_t(n) - newest_, slotCount_);
    // With 32 slots and newest 5, storing frame 8 clears slots 8, 7 and 6, so frames 6 and 7 count
    // as missing until they arrive.
    for (int64_t i = 0; i < steps; ++i) presentBits_ &= ~(1u << Slot(int32_t(int64_t(n) - i)));
    newest_ = n;
  }
  uint32_t bit = 1u << Slot(n);
  if (data && HasStorage()) {
    emptyBits_ &= ~bit;
    std::memcpy(storage_ + size_t(Slot(n)) * size_t(slotSize_), data, size_t(slotSize_));
  } else {
    emptyBits_ |= bit;
  }
  presentBits_ |= bit;
}

}  // namespace vv
