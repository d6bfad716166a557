#pragma once

// The last 32 encoded frames received from one remote player, each in the
// slot of its frame number modulo the slot count. A present bit says the
// slot holds its frame (or a mark that the frame carried no speech); an
// empty bit says the frame is known to be silent. Storage is made once,
// when the player is added as a remote player; a ring that never gets it
// stays empty and is never decoded.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vv {

class BinnedHeap;

class VoiceReceiveRing {
 public:
  static constexpr int kSlotCount = 32;
  static constexpr int kSlotSize = 20;

  VoiceReceiveRing() = default;
  ~VoiceReceiveRing() { Release(); }
  VoiceReceiveRing(const VoiceReceiveRing&) = delete;
  VoiceReceiveRing& operator=(const VoiceReceiveRing&) = delete;

  // Makes the storage for slotCount (at most 32, one bit each) slots of
  // slotSize bytes, from the (shared, locked) heap when one is given; the
  // ring forgets what it held. False when the heap has no room.
  bool Allocate(int slotSize = kSlotSize, int slotCount = kSlotCount, BinnedHeap* heap = nullptr);
  bool HasStorage() const { return storage_ != nullptr; }

  // Frame n carries the slot's bytes (data) or no speech (null). The
  // newest number steps up to n, clearing the present bit of every slot
  // stepped onto. A frame older than the window is not refused: it takes
  // the slot of the newer frame with the same slot number.
  void Store(int32_t n, const uint8_t* data);
  // Frame n was covered by a block but not carried: no speech.
  void StoreEmpty(int32_t n) { Store(n, nullptr); }
  // Forgets every frame; the newest number stays.
  void Clear() { presentBits_ = 0; emptyBits_ = 0; }

  int32_t Newest() const { return newest_; }
  int SlotSize() const { return slotSize_; }
  int SlotCount() const { return slotCount_; }
  uint32_t PresentBits() const { return presentBits_; }
  uint32_t EmptyBits() const { return emptyBits_; }
  bool Present(int32_t n) const { return (presentBits_ >> Slot(n)) & 1u; }
  bool Empty(int32_t n) const { return (emptyBits_ >> Slot(n)) & 1u; }
  const uint8_t* SlotData(int32_t n) const { return storage_ + size_t(Slot(n)) * size_t(slotSize_); }

 private:
  void Release();
  int Slot(int32_t n) const { return int(uint32_t(n) % uint32_t(slotCount_)); }

  int slotSize_ = kSlotSize;
  int slotCount_ = kSlotCount;
  int32_t newest_ = -1;
  uint8_t* storage_ = nullptr;
  BinnedHeap* heap_ = nullptr;
  std::vector<uint8_t> own_;
  uint32_t presentBits_ = 0;
  uint32_t emptyBits_ = 0;
};

}  // namespace vv
