// Runs bytes as a stage's ambient coefficients "lighting/sh_w1.ini" through
// the track's reader. What the track keeps is finite: a value that is no
// number leaves the default lighting.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDataFile.h"
#include "world/Track.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(argc, argv, "ambient",
                               "r = {0.47, 0.37, 0.055, -0.18}\ng = {0.61, 0.49, 0.058, -0.18}\n"
                               "b = {0.81, 0.69, 0.058, -0.16}\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!vv::fuzz::PrepareDataFile("stage/lighting/sh_w1.ini", data, size)) return 0;
  vv::Track track;
  track.stagePath = "stage/";
  track.weatherIndex = 0;
  try {
    track.ReadAmbientCoefficients();
  } catch (const vv::fuzz::Fatal&) {
    return 0;
  }
  for (const auto& row : track.ambientSH)
    for (float v : row)
      if (!std::isfinite(v)) std::abort();
  return 0;
}
