#include "camera/CameraPool.h"

#include "core/FatalError.h"

namespace vv {

SmallBlockHeap& CameraPool::Heap() {
  static SmallBlockHeap heap(kFirstChunk, kGrowth);
  return heap;
}

void* CameraPool::Allocate(size_t n) {
  void* block = Heap().Allocate(n);
  if (!block) FatalError("Out of poolmememory!");
  return block;
}

namespace {
// The first chunk is taken when the program starts, not at the first camera.
[[maybe_unused]] const bool kPoolReady = (CameraPool::Heap(), true);
}  // namespace

}  // namespace vv
