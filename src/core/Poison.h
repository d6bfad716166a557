#pragma once

#include <cstddef>

// The program's own allocators hand out memory that AddressSanitizer sees as
// one big allocation. In sanitizer builds they mark their free memory as
// poisoned, so a use after free or an overrun into free memory is still
// caught; elsewhere these are no-ops.

#if defined(__SANITIZE_ADDRESS__)
#define VV_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VV_HAS_ASAN 1
#endif
#endif

#ifdef VV_HAS_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace vv {

inline void PoisonMemory(const void* p, size_t n) {
#ifdef VV_HAS_ASAN
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

inline void UnpoisonMemory(const void* p, size_t n) {
#ifdef VV_HAS_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace vv
