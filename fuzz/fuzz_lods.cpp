// Runs bytes as "data/settings/lods.ini" through the track geometry's
// reader of the objects' fade-in distances: every distance taken is a
// finite number of 0 or more.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDataFile.h"
#include "world/TrackGeometry.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(argc, argv, "lods", "FadeInDynamicRanges = { 60, 120, 250, 400 }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr const char* kPath = "data/settings/lods.ini";
  if (!vv::fuzz::PrepareDataFile(kPath, data, size)) return 0;
  float ranges[4];
  try {
    vv::TrackGeometry::ReadFadeInRanges(kPath, ranges);
  } catch (const vv::fuzz::Fatal&) {
    return 0;
  }
  for (float r : ranges)
    if (!std::isfinite(r) || r < 0.0f) std::abort();
  return 0;
}
