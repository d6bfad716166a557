/*
 * Picks slots for new sounds and tells current handles from outdated ones. Choose changes nothing;
 * Start must follow it to move the generation on, after which Resolve turns the old handle away.
 */
#include "platform/AudioChannels.h"

namespace vv::platform {

int AudioChannels::Resolve(int channel) const {
  if (channel < 0) return -1;
  const int slot = channel & kSlotMask;
  const int generation = channel >> kSlotBits;
  if (slot >= kAudioChannelCount) return -1;
  // Slot 5 at generation 2 has handle 8197, which gives -1 once the slot reaches generation 3.
  if (generation != 0 && generation != slots_[size_t(slot)].generation) return -1;
  return slot;
}

int AudioChannels::Choose(int channel, int priority, const std::function<bool(int slot)>& busy) const {
  if (channel != kAudioFree) {
    if (channel < 0) return -1;
    // The generation is ignored here, so even an outdated handle picks its slot, reserved or not.
    const int slot = channel & kSlotMask;
    return slot < kAudioChannelCount ? slot : -1;
  }
  for (int slot = 0; slot < kAudioChannelCount; ++slot)
    if (!slots_[size_t(slot)].reserved && !busy(slot)) return slot;
  int chosen = -1;
  for (int slot = 0; slot < kAudioChannelCount; ++slot) {
    const Slot& s = slots_[size_t(slot)];
    if (s.reserved || s.priority > priority) continue;
    if (chosen < 0 || s.priority < slots_[size_t(chosen)].priority) chosen = slot;
  }
  return chosen;
}

int AudioChannels::Start(int slot, int priority) {
  Slot& s = slots_[size_t(slot)];
  // Generation 0 is kept for bare slot numbers.
  s.generation = s.generation >= kMaxGeneration ? 1 : s.generation + 1;
  s.priority = priority;
  return slot | s.generation << kSlotBits;
}

}  // namespace vv::platform
