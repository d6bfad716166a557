/*
 * Takes the send ring's slots from a heap and gives them back.
 */
#include "online/voice/VoiceSendRing.h"

#include <cstring>

#include "core/BinnedHeap.h"

namespace vv {

VoiceSendRing::~VoiceSendRing() {
  if (storage_) heap_->FreeLocked(storage_);
}

bool VoiceSendRing::Init(BinnedHeap& heap, size_t slotSize) {
  // On a repeated Init the old block must go back to its own heap before heap_ is replaced.
  if (storage_) heap_->FreeLocked(storage_);
  heap_ = &heap;
  slotSize_ = slotSize;
  storage_ = static_cast<uint8_t*>(heap.AllocLocked(kSlots * slotSize));
  if (storage_) std::memset(storage_, 0, kSlots * slotSize);
  newest_ = -1;
  present_ = 0;
  return storage_ != nullptr;
}

}  // namespace vv
