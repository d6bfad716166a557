#pragma once

// The newest eight encoded frames of the local player, waiting to ride
// behind datagrams. Frame numbers count every frame captured in voice chat,
// talking or not, from 0; frame n lives in slot n mod 8, and its present
// bit says whether the slot holds an encoded frame (clear: the player was
// silent). The owner guards it against the transport thread.

#include <cstddef>
#include <cstdint>

namespace vv {

class BinnedHeap;

class VoiceSendRing {
 public:
  static constexpr int kSlots = 8;

  VoiceSendRing() = default;
  ~VoiceSendRing();
  VoiceSendRing(const VoiceSendRing&) = delete;
  VoiceSendRing& operator=(const VoiceSendRing&) = delete;

  // Storage for kSlots slots of slotSize bytes from the heap; false when
  // the heap has no room.
  bool Init(BinnedHeap& heap, size_t slotSize);

  // The next frame's number (newest + 1), which becomes the newest.
  int32_t Advance() { return ++newest_; }
  // The slot of frame n.
  uint8_t* Slot(int32_t n) { return storage_ + size_t(n % kSlots) * slotSize_; }
  const uint8_t* Slot(int32_t n) const { return storage_ + size_t(n % kSlots) * slotSize_; }
  void SetPresent(int32_t n, bool present) {
    const uint32_t bit = 1u << (n % kSlots);
    present_ = present ? present_ | bit : present_ & ~bit;
  }
  bool Present(int32_t n) const { return (present_ >> (n % kSlots)) & 1u; }
  void ClearPresent() { present_ = 0; }

  int32_t Newest() const { return newest_; }
  uint32_t PresentBits() const { return present_; }
  size_t SlotSize() const { return slotSize_; }

 private:
  BinnedHeap* heap_ = nullptr;
  uint8_t* storage_ = nullptr;
  size_t slotSize_ = 0;
  int32_t newest_ = -1;
  uint32_t present_ = 0;
};

}  // namespace vv
