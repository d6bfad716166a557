#include "render/StreamRing.h"

#include <algorithm>
#include <iterator>

#include "platform/Gl.h"

namespace vv {
namespace {

constexpr GLbitfield kMapping = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
constexpr GLuint64 kWaitNs = 1000000000ull;

}  // namespace

bool StreamRing::Create(uint32_t target, uint32_t bytes, uint32_t alignment, uint32_t maxBytes) {
  Release();
  if (!gl::BufferStorage || alignment == 0 || bytes < alignment * kSegments) return false;
  target_ = target;
  alignment_ = alignment;
  maxSize_ = std::max(bytes, maxBytes);
  return Make(bytes);
}

bool StreamRing::Make(uint32_t bytes) {
  gl::ClearErrors();
  GLuint name = 0;
  gl::GenBuffers(1, &name);
  gl::BindBuffer(target_, name);
  gl::BufferStorage(target_, GLsizeiptr(bytes), nullptr, kMapping);
  void* mapped = gl::MapBufferRange(target_, 0, GLsizeiptr(bytes), kMapping);
  if (!mapped || gl::GetError() != GL_NO_ERROR) {
    gl::DeleteBuffers(1, &name);
    return false;
  }
  // The old buffer goes at once: draws already issued from it keep its
  // storage until they are done.
  ReleaseFences();
  if (object_) gl::DeleteBuffers(1, &object_);
  object_ = name;
  data_ = static_cast<uint8_t*>(mapped);
  size_ = bytes;
  offset_ = 0;
  segment_ = 0;
  return true;
}

void StreamRing::ReleaseFences() {
  for (FrameFence& fence : frameFences_) {
    if (fence.sync) gl::DeleteSync(static_cast<GLsync>(fence.sync));
    fence = FrameFence{};
  }
  for (uint32_t& frame : written_) frame = 0;
}

void StreamRing::Release() {
  ReleaseFences();
  // Deleting the buffer ends its mapping.
  if (object_) gl::DeleteBuffers(1, &object_);
  object_ = 0;
  data_ = nullptr;
  size_ = maxSize_ = offset_ = 0;
}

void StreamRing::EndFrame() {
  if (!data_) return;
  if (std::find(std::begin(written_), std::end(written_), frame_) != std::end(written_)) {
    FrameFence& slot = frameFences_[frame_ % kFrameFences];
    // The frame that held the slot goes: its quarters count as free from
    // now on, so it must be done (long since, kFrameFences frames ago).
    if (slot.sync) {
      gl::ClientWaitSync(static_cast<GLsync>(slot.sync), GL_SYNC_FLUSH_COMMANDS_BIT, kWaitNs);
      gl::DeleteSync(static_cast<GLsync>(slot.sync));
    }
    slot = {frame_, gl::FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)};
  }
  ++frame_;
}

bool StreamRing::SegmentBusy(int segment, bool wait) {
  const uint32_t last = written_[segment];
  if (last == 0) return false;
  if (last == frame_) {
    // The ring went round within one frame: its draws are issued but not
    // fenced yet.
    if (!wait) return true;
    GLsync now = gl::FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl::ClientWaitSync(now, GL_SYNC_FLUSH_COMMANDS_BIT, kWaitNs);
    gl::DeleteSync(now);
    return false;
  }
  FrameFence& fence = frameFences_[last % kFrameFences];
  // A frame whose slot was taken since was waited for then.
  if (fence.frame != last || !fence.sync) return false;
  const GLenum done = wait ? gl::ClientWaitSync(static_cast<GLsync>(fence.sync), GL_SYNC_FLUSH_COMMANDS_BIT, kWaitNs)
                           : gl::ClientWaitSync(static_cast<GLsync>(fence.sync), 0, 0);
  if (!wait && done != GL_ALREADY_SIGNALED && done != GL_CONDITION_SATISFIED) return true;
  gl::DeleteSync(static_cast<GLsync>(fence.sync));
  fence = FrameFence{};
  return false;
}

uint8_t* StreamRing::Allocate(uint32_t bytes, uint32_t* offset) {
  const uint32_t segmentBytes = size_ / kSegments;
  if (!data_ || bytes == 0 || bytes > segmentBytes) return nullptr;
  uint32_t start = (offset_ + alignment_ - 1) / alignment_ * alignment_;
  // A piece never straddles two quarters: it starts the next one instead
  // (the first again once the ring is full to its end).
  if (start >= size_)
    start = 0;
  else if (start / segmentBytes != (start + bytes - 1) / segmentBytes || start + bytes > size_)
    start = (start / segmentBytes + 1) % kSegments * segmentBytes;
  const int segment = int(start / segmentBytes);
  if (segment != segment_) {
    // Entering a quarter: the draws of its last frame must be done. While
    // they are not, a larger ring instead of a wait, while it may grow.
    if (SegmentBusy(segment, false)) {
      if (size_ < maxSize_ && bytes <= std::min(maxSize_, size_ * 2) / kSegments && Make(std::min(maxSize_, size_ * 2))) {
        written_[0] = frame_;
        offset_ = bytes;
        *offset = 0;
        return data_;
      }
      SegmentBusy(segment, true);
    }
    segment_ = segment;
  }
  written_[segment] = frame_;
  offset_ = start + bytes;
  *offset = start;
  return data_ + start;
}

}  // namespace vv
