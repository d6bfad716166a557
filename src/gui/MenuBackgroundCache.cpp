#include "gui/MenuBackgroundCache.h"

#include <strings.h>

#include <utility>

#include "core/FatalError.h"
#include "core/File.h"

namespace vv {

void MenuBackgroundCache::MoveToFront(int slot) {
  if (order_[0] != slot) order_ = {slot, order_[0]};
  ready_ = slot;
}

void MenuBackgroundCache::Load(const std::string& name) {
  reader_.Cancel();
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
  // The read buffer goes to the worker and comes back with the file.
  reader_.Start(name, kOpenRead | kOpenBinary, std::move(buffer_));
  buffer_.clear();
  ++reads_;
  step_ = 1;
}

void MenuBackgroundCache::Pump() {
  if (step_ != 1 || !reader_.Finished()) return;
  std::string error;
  // A missing picture ends the game with the file layer's message.
  if (!reader_.Take(&buffer_, &error)) FatalError("%s", error.c_str());
  state_ = kReady;
  step_ = 2;
}

void MenuBackgroundCache::Cancel() {
  reader_.Cancel();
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
  reader_.Cancel();
  buffer_.clear();
  buffer_.shrink_to_fit();
  state_ = kIdle;
  step_ = 0;
}

}  // namespace vv
