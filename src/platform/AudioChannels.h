#pragma once

// The 64 channel slots of the mixer as handles see them: a handle is the
// slot | generation << 12, and a slot's generation moves on each time a new
// sound starts there, so an old handle no longer reaches the sound that
// replaced it. Bare slot numbers (0-4095, generation 0) reach whatever
// plays in the slot; slots beyond the table are ignored.

#include <array>
#include <functional>

#include "platform/AudioLibrary.h"

namespace vv::platform {

class AudioChannels {
 public:
  static constexpr int kSlotBits = 12;
  static constexpr int kSlotMask = (1 << kSlotBits) - 1;
  static constexpr int kMaxGeneration = (1 << (31 - kSlotBits)) - 1;

  struct Slot {
    int generation = 0;
    int priority = 0;
    bool reserved = false;
  };

  // The slot a channel names, or -1.
  int Resolve(int channel) const;
  // Where a new sound of the priority goes. kAudioFree takes a free
  // unreserved slot, else the lowest-priority unreserved slot whose
  // priority is at most the new one's (the first of equals), else -1; a
  // slot number (or handle) replaces what plays there. `busy` tells
  // whether a slot is playing.
  int Choose(int channel, int priority, const std::function<bool(int slot)>& busy) const;
  // A new sound of the priority starts in the slot: its handle.
  int Start(int slot, int priority);

  Slot& operator[](int slot) { return slots_[size_t(slot)]; }
  const Slot& operator[](int slot) const { return slots_[size_t(slot)]; }

 private:
  std::array<Slot, kAudioChannelCount> slots_{};
};

}  // namespace vv::platform
