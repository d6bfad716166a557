#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>

// Every allocation of the program passes through here: C++'s operator new
// ends in malloc, and the growable arrays use realloc. Not in the sanitizer
// build, whose runtime owns the allocator; the count is then reported as -1.
namespace {
unsigned long long allocationCount = 0;
}  // namespace

unsigned long long vv::bench::AllocationCount() { return allocationCount; }

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) {
  ++allocationCount;
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  ++allocationCount;
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  ++allocationCount;
  return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
  ++allocationCount;
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  ++allocationCount;
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void* aligned_alloc(size_t alignment, size_t size) {
  ++allocationCount;
  return __libc_memalign(alignment, size);
}
void free(void* p) { __libc_free(p); }
}
#endif

