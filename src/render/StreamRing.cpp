#include "render/StreamRing.h"

#include <algorithm>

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
  for (void*& fence : fences_) {
    if (fence) gl::DeleteSync(static_cast<GLsync>(fence));
    fence = nullptr;
  }
}

void StreamRing::Release() {
  ReleaseFences();
  // Deleting the buffer ends its mapping.
  if (object_) gl::DeleteBuffers(1, &object_);
  object_ = 0;
  data_ = nullptr;
  size_ = maxSize_ = offset_ = 0;
}

uint8_t* StreamRing::Allocate(uint32_t bytes, uint32_t* offset) {
  const uint32_t segmentBytes = size_ / kSegments;
  if (!data_ || bytes == 0 || bytes > segmentBytes) return nullptr;
  uint32_t start = (offset_ + alignment_ - 1) / alignment_ * alignment_;
  // A piece never straddles two quarters: it starts the next one instead.
  if (start / segmentBytes != (start + bytes - 1) / segmentBytes || start + bytes > size_)
    start = (start / segmentBytes + 1) % kSegments * segmentBytes;
  const int segment = int(start / segmentBytes);
  if (segment != segment_) {
    // Leaving a quarter: fence what was drawn from it; entering one: wait
    // until the draws of its last round are done.
    if (fences_[segment_]) gl::DeleteSync(static_cast<GLsync>(fences_[segment_]));
    fences_[segment_] = gl::FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (GLsync fence = static_cast<GLsync>(fences_[segment])) {
      // Still in use: a larger ring instead of a wait, while it may grow.
      const GLenum done = gl::ClientWaitSync(fence, 0, 0);
      if (done != GL_ALREADY_SIGNALED && done != GL_CONDITION_SATISFIED && size_ < maxSize_ &&
          bytes <= std::min(maxSize_, size_ * 2) / kSegments && Make(std::min(maxSize_, size_ * 2))) {
        offset_ = bytes;
        *offset = 0;
        return data_;
      }
      gl::ClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, kWaitNs);
      gl::DeleteSync(fence);
      fences_[segment] = nullptr;
    }
    segment_ = segment;
  }
  offset_ = start + bytes;
  *offset = start;
  return data_ + start;
}

}  // namespace vv
