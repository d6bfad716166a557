#include "script/ScriptHeap.h"

namespace vv {

namespace {
BinnedHeap& MakeScriptHeap() {
  static BinnedHeap heap(/*ownsBlock=*/true, /*locked=*/true);
  heap.Init(kScriptHeapSize);
  return heap;
}
// Built during static initialisation, like the other program-wide heaps.
[[maybe_unused]] BinnedHeap& g_scriptHeapAtStart = GetScriptHeap();
}  // namespace

BinnedHeap& GetScriptHeap() {
  static BinnedHeap& heap = MakeScriptHeap();
  return heap;
}

void* ScriptHeapAlloc(size_t n) { return GetScriptHeap().AllocLocked(n); }
void* ScriptHeapRealloc(void* p, size_t n) { return GetScriptHeap().ReallocLocked(n, p); }
void ScriptHeapFree(void* p) { GetScriptHeap().FreeLocked(p); }

}  // namespace vv
