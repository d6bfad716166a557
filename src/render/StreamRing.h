#pragma once

// A buffer the program writes through one mapping that lasts as long as
// the buffer (GL 4.4 buffer storage): every map, sub-data upload and
// orphaning costs the driver a heap allocation, and the race frame made
// hundreds of them, one or three per draw. Writes go round the ring; each
// quarter is fenced when the writer leaves it and waited for before it is
// written again, so the device never reads half-overwritten data.

#include <cstdint>

namespace vv {

class StreamRing {
 public:
  StreamRing() = default;
  ~StreamRing() { Release(); }
  StreamRing(const StreamRing&) = delete;
  StreamRing& operator=(const StreamRing&) = delete;

  // Makes the buffer (bound to `target` while it is made) of `bytes`, each
  // piece starting on `alignment`. False, with nothing made, where the
  // driver lacks buffer storage: the caller keeps its own uploads.
  bool Create(uint32_t target, uint32_t bytes, uint32_t alignment);
  void Release();
  bool Ready() const { return data_ != nullptr; }
  uint32_t Object() const { return object_; }

  // Room for `bytes` (at most a quarter of the ring): the memory to write
  // and its offset in the buffer.
  uint8_t* Allocate(uint32_t bytes, uint32_t* offset);

  static constexpr int kSegments = 4;

 private:
  uint32_t object_ = 0;
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0, alignment_ = 1, offset_ = 0;
  int segment_ = 0;
  void* fences_[kSegments] = {};
};

}  // namespace vv
