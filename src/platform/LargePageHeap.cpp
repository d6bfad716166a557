#include "platform/LargePageHeap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace vv::platform {

namespace {
constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
// The allocator's own ceiling for this setting: larger blocks are mapped.
constexpr int kHeapBlockLimit = 32 << 20;
}  // namespace

size_t PlaceHeapOnLargePages(size_t reserve) {
  if (reserve > size_t(1) << 30) reserve = size_t(1) << 30;
  // Blocks up to 32 MB come from the heap and their pages stay with it when
  // freed, instead of each block being mapped, faulted in and unmapped.
  if (mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit) != 1) return 0;
  // The heap keeps the reserve free at its top whenever it grows or gives
  // memory back, whatever trim threshold is set later: the range asked for
  // large pages below stays the heap's.
  if (mallopt(M_TOP_PAD, int(reserve)) != 1) return 0;
  // Makes the heap grow by the reserve now, with a block larger than what
  // is left at its top (through a volatile pointer, or the compiler drops
  // the unused block).
  auto* before = static_cast<char*>(sbrk(0));
  void* volatile block = std::malloc(1 << 20);
  auto* after = static_cast<char*>(sbrk(0));
  std::free(block);
  if (before == reinterpret_cast<char*>(-1) || after <= before) return 0;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(before) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(after) & ~(kLargePage - 1);
  if (end <= begin) return 0;
  if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) != 0) return 0;
  return end - begin;
}

}  // namespace vv::platform
