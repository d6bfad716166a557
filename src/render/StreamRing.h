#pragma once

// A buffer the program writes through one mapping that lasts as long as
// the buffer (GL 4.4 buffer storage): every map, sub-data upload and
// orphaning costs the driver a heap allocation, and the race frame made
// hundreds of them, one or three per draw. Writes go round the ring; each
// quarter is fenced when the writer leaves it and waited for before it is
// written again, so the device never reads half-overwritten data. The ring
// starts small and doubles, up to its ceiling, whenever the quarter it
// enters is still in use: a driver fills a new buffer's every byte, so a
// ceiling-sized ring made at start cost the first frame tens of
// milliseconds for room the menus never use.

#include <cstdint>

namespace vv {

class StreamRing {
 public:
  StreamRing() = default;
  ~StreamRing() { Release(); }
  StreamRing(const StreamRing&) = delete;
  StreamRing& operator=(const StreamRing&) = delete;

  // Makes the buffer (bound to `target` while it is made) of `bytes`, each
  // piece starting on `alignment`, growing up to `maxBytes` (at least
  // `bytes`). False, with nothing made, where the driver lacks buffer
  // storage: the caller keeps its own uploads.
  bool Create(uint32_t target, uint32_t bytes, uint32_t alignment, uint32_t maxBytes = 0);
  void Release();
  bool Ready() const { return data_ != nullptr; }
  uint32_t Object() const { return object_; }

  // Room for `bytes` (at most a quarter of the ring): the memory to write
  // and its offset in Object(), which a growth changes.
  uint8_t* Allocate(uint32_t bytes, uint32_t* offset);
  uint32_t Size() const { return size_; }

  static constexpr int kSegments = 4;

 private:
  // A buffer of `bytes` mapped for good in place of the current one.
  bool Make(uint32_t bytes);
  void ReleaseFences();

  uint32_t target_ = 0;
  uint32_t object_ = 0;
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0, maxSize_ = 0, alignment_ = 1, offset_ = 0;
  int segment_ = 0;
  void* fences_[kSegments] = {};
};

}  // namespace vv
