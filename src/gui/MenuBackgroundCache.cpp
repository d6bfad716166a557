#include "gui/MenuBackgroundCache.h"

#include <strings.h>

#include <atomic>
#include <utility>

#include "core/FatalError.h"
#include "core/File.h"

namespace vv {

namespace {

std::atomic<bool> g_wholeOnCaller{false};

}  // namespace

void MenuBackgroundCache::SetWholeOnCaller(bool whole) { g_wholeOnCaller = whole; }

void MenuBackgroundCache::MoveToFront(int slot) {
  if (order_[0] != slot) order_ = {slot, order_[0]};
  ready_ = slot;
}

void MenuBackgroundCache::Load(const std::string& name, RenderDevice* device) {
  reader_.Cancel();
  state_ = kIdle;
  step_ = 0;
  filled_ = false;
  decoded_.reset();
  for (int slot = 0; slot < 2; ++slot)
    if (!slots_[size_t(slot)].name.empty() && strcasecmp(slots_[size_t(slot)].name.c_str(), name.c_str()) == 0) {
      MoveToFront(slot);
      state_ = kReady;
      return;
    }
  state_ = kReading;
  requested_ = name;
  device_ = g_wholeOnCaller ? nullptr : device;
  BackgroundFileRead::Then then;
  if (device_) {
    // The layout is the device's now, taken on this thread; the worker
    // cuts the picture for it.
    decoded_ = std::make_shared<Decoded>();
    TiledImageLayout layout = TiledImageLayout::Of(*device_);
    layout.stripRows = kStripRows;
    then = [decoded = decoded_, layout](const std::vector<uint8_t>& bytes) {
      decoded->ok = decoded->pixels.Decode(bytes.data(), bytes.size(), layout);
    };
  }
  // The read buffer goes to the worker and comes back with the file.
  reader_.Start(name, kOpenRead | kOpenBinary, std::move(buffer_), std::move(then));
  buffer_.clear();
  ++reads_;
  step_ = 1;
}

void MenuBackgroundCache::Pump() {
  if (step_ == 1 && reader_.Finished()) {
    std::string error;
    // A missing picture ends the game with the file layer's message.
    if (!reader_.Take(&buffer_, &error)) FatalError("%s", error.c_str());
    if (!decoded_) {
      state_ = kReady;
      step_ = 2;
      return;
    }
    // The slot to be replaced loses its name before its textures change; a
    // picture that does not decode leaves it empty.
    Slot& back = Back();
    back.name.clear();
    filled_ = true;
    const bool decoded = decoded_->ok;
    TiledImagePixels pixels = std::move(decoded_->pixels);
    decoded_.reset();
    if (!decoded || !back.picture.BeginFill(*device_, std::move(pixels), kTextureFlags)) {
      back.picture.Free();
      state_ = kReady;
      step_ = 2;
      return;
    }
    step_ = 3;
  }
  if (step_ == 3) {
    TiledImage& picture = Back().picture;
    if (!picture.FillRows(kStripRows) && picture.Filling()) return;
    // Filled, or emptied by a texture that failed.
    if (!picture.Tiles().empty()) Back().name = requested_;
    state_ = kReady;
    step_ = 2;
  }
}

void MenuBackgroundCache::Cancel() {
  reader_.Cancel();
  decoded_.reset();
  state_ = kIdle;
  step_ = 0;
}

TiledImage* MenuBackgroundCache::Take(RenderDevice& device) {
  if (state_ != kReady) return nullptr;
  if (step_ == 2) {
    MoveToFront(order_[1]);
    Slot& slot = slots_[size_t(ready_)];
    // A picture that does not decode is not kept under its name.
    if (!filled_)
      slot.name = slot.picture.LoadFromDesc(device, buffer_.data(), buffer_.size()) ? requested_ : std::string();
  }
  filled_ = false;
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
  Cancel();
  buffer_.clear();
  buffer_.shrink_to_fit();
}

}  // namespace vv
