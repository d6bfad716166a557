#pragma once

// The start-up fills tens of megabytes (the mixer's voices, textures, the
// back buffer, image conversions); touched a 4 KB page at a time, each page
// costs a fault, and the faults cost more than the filling. This moves the
// program's heap onto 2 MB pages where the system offers them on request,
// and keeps large blocks in the heap so that a freed block's pages serve
// the next one.

#include <cstddef>

namespace vv::platform {

// Grows the main heap by `reserve` bytes (address space only until used)
// and asks for large pages on it. Call it first thing in main, before
// threads start. Returns the bytes placed on large pages (0 where the
// allocator or the system does not allow it).
size_t PlaceHeapOnLargePages(size_t reserve);

}  // namespace vv::platform
