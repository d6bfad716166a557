#pragma once

#include <cstddef>

#include "core/BinnedHeap.h"

namespace vv {

// Every script object lives in one binned heap of its own, so a whole
// generation of them can be dropped by re-initialising the heap instead of
// collecting it. Pointers are twice as wide as on the 32-bit platform
// the 3 MB budget was set for, so the arena is twice that.
inline constexpr size_t kScriptHeapSize = 2 * 0x300000;

// Created (with its lock flag set) the first time anything asks for it;
// the script host clears the lock flag, so in the game it runs unlocked.
BinnedHeap& GetScriptHeap();

// The heap's operations, inside its lock while the lock flag is set.
void* ScriptHeapAlloc(size_t n);
void* ScriptHeapRealloc(void* p, size_t n);
void ScriptHeapFree(void* p);

}  // namespace vv
