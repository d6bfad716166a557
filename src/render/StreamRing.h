#pragma once

// A buffer the program writes through one mapping that lasts as long as
// the buffer (GL 4.4 buffer storage): every map, sub-data upload and
// orphaning costs the driver a heap allocation, and the race frame made
// hundreds of them, one or three per draw. Writes go round the ring in
// quarters; each frame is fenced once, when it ends, and a quarter is
// written again only once the frame that last wrote it is done, so the
// device never reads half-overwritten data. (A fence makes a software
// rasteriser hand over what it has binned so far: fences as the quarters
// were left cut its frame about three times.) The ring starts small and
// doubles, up to its ceiling, whenever the quarter it enters is still in
// use: a driver fills a new buffer's every byte, so a ceiling-sized ring
// made at start cost the first frame tens of milliseconds for room the
// menus never use.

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
  // The frame's writes are all issued: one fence covers them.
  void EndFrame();

  static constexpr int kSegments = 4;
  // Frames whose fences are kept; a quarter last written longer ago is
  // free (the fence of that frame was waited for as it was dropped).
  static constexpr uint32_t kFrameFences = 8;

 private:
  // A buffer of `bytes` mapped for good in place of the current one.
  bool Make(uint32_t bytes);
  void ReleaseFences();
  // Whether the draws that read `segment` may still be under way; `wait`
  // waits for them (flushing first).
  bool SegmentBusy(int segment, bool wait);

  uint32_t target_ = 0;
  uint32_t object_ = 0;
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0, maxSize_ = 0, alignment_ = 1, offset_ = 0;
  int segment_ = 0;
  // The frame being written (counted from 1) and the frame that last
  // wrote each quarter (0: none since the buffer was made).
  uint32_t frame_ = 1;
  uint32_t written_[kSegments] = {};
  // The fence of frame f, in slot f % kFrameFences.
  struct FrameFence {
    uint32_t frame = 0;
    void* sync = nullptr;
  };
  FrameFence frameFences_[kFrameFences];
};

}  // namespace vv
