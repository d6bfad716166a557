#pragma once

// The heap allocations the whole benchmark program makes (the C allocator
// is replaced once, in AllocationCounter.cpp): benchmarks read the count
// around the work they time. Not counted in the sanitizer build, whose
// runtime owns the allocator.

namespace vv::bench {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kCountingAllocations = false;
#else
inline constexpr bool kCountingAllocations = true;
#endif

unsigned long long AllocationCount();

}  // namespace vv::bench
