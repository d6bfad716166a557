/*
 * Serves reads from bytes already in memory. Read and Seek share the position, while ReadAsync
 * copies from its own offset, is finished on return and leaves the position alone.
 */
#include "core/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace vv {

size_t MemoryStream::Read(void* buffer, size_t n) {
  const size_t left = size_t(size_ - position_);
  n = std::min(n, left);
  if (n) std::memcpy(buffer, bytes_ + position_, n);
  position_ += int64_t(n);
  return n;
}

int64_t MemoryStream::Seek(int64_t offset, int whence) {
  int64_t base = whence == kSeekStart ? 0 : whence == kSeekBackFromEnd ? size_ : position_;
  // The offset counts backwards from the end: with 100 bytes, 10 gives position 90.
  if (whence == kSeekBackFromEnd) offset = -offset;
  // Seeks stay inside the bytes.
  position_ = std::clamp(base + offset, int64_t(0), size_);
  return position_;
}

void MemoryStream::ReadAsync(void* buffer, uint32_t offset, uint32_t n) {
  if (int64_t(offset) >= size_) return;
  const size_t count = std::min(size_t(n), size_t(size_ - offset));
  std::memcpy(buffer, bytes_ + offset, count);
}

}  // namespace vv
