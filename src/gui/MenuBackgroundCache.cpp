#include "gui/MenuBackgroundCache.h"

#include <strings.h>

#include "core/File.h"

namespace vv {

void MenuBackgroundCache::MoveToFront(int slot) {
  if (order_[0] != slot) order_ = {slot, order_[0]};
  ready_ = slot;
}

void MenuBackgroundCache::Load(const std::string& name) {
  state_ = kIdle;
  step_ = 0;
  for (int slot = 0; slot < 2; ++slot)
    if (!slots_[size_t(slot)].name.empty() && strcasecmp(slots_[size_t(slot)].name.c_str(), name.c_str()) == 0) {
      MoveToFront(slot);
      state_ = kReady;
      return;
    }
  state_ = kReading;
  requested_ = name;
  // The whole file at once; a missing one ends the game with the file
  // layer's message.
  buffer_ = ReadRequiredFile(name.c_str(), kOpenRead | kOpenBinary);
  ++reads_;
  step_ = 1;
}

void MenuBackgroundCache::Pump() {
  if (step_ != 1) return;
  state_ = kReady;
  step_ = 2;
}

void MenuBackgroundCache::Cancel() {
  state_ = kIdle;
  step_ = 0;
}

TiledImage* MenuBackgroundCache::Take(RenderDevice& device) {
  if (state_ != kReady) return nullptr;
  if (step_ == 2) {
    MoveToFront(order_[1]);
    Slot& slot = slots_[size_t(ready_)];
    // A picture that does not decode is not kept under its name.
    slot.name = slot.picture.LoadFromDesc(device, buffer_.data(), buffer_.size()) ? requested_ : std::string();
  }
  state_ = kIdle;
  step_ = 0;
  return &slots_[size_t(ready_)].picture;
}

void MenuBackgroundCache::AllocateBuffers() { buffer_.reserve(kReadBufferBytes); }

void MenuBackgroundCache::FreeBuffers() {
  for (Slot& slot : slots_) {
    slot.picture.Free();
    slot.name.clear();
  }
  buffer_.clear();
  buffer_.shrink_to_fit();
  state_ = kIdle;
  step_ = 0;
}

}  // namespace vv
