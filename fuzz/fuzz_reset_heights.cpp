// The reset map's road heights ("resetmap.hgt") from bytes: taken only
// when every count, the size and every height hold, else refused with the
// map's heights as they were; once taken, the heights under points taken
// from the bytes (NaN and beyond the edges included) are at most a cell's
// count, finite and rising.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "world/ResetMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto map = std::make_unique<vv::ResetMap>();
  std::string error;
  const bool taken = map->SetHeights(data, size, error);
  if (taken != error.empty()) __builtin_trap();
  for (size_t i = 0; i + 12 <= size; i += 12) {
    vv::Vector3 p;
    std::memcpy(&p, data + i, 12);
    const auto heights = map->Heights(p);
    if (!taken && !heights.empty()) __builtin_trap();
    if (heights.size() > size_t(vv::ResetMap::kMaxHeightsPerCell)) __builtin_trap();
    for (size_t h = 0; h < heights.size(); ++h) {
      if (!(std::fabs(heights[h]) <= vv::ResetMap::kHeightLimit)) __builtin_trap();
      if (h > 0 && heights[h] < heights[h - 1]) __builtin_trap();
    }
  }
  return 0;
}
