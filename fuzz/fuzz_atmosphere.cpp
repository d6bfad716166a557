// Runs bytes as an atmosphere file ("data/global/atmosphere/*.ini")
// through the sky dome's reader, without a renderer, and reads the sky's
// colour toward directions from the zenith to below the horizon. A
// gradient that is empty or too long is refused with a fatal message; what
// is taken never reads outside the gradient.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDataFile.h"
#include "world/TrackEnvironment.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(argc, argv, "atmosphere",
                               "SkyDome_Sides = 16\nSkyDome_Slices = 8\nSkyDome_Radius = 20000\nSkyDome_Ambient = 0.9\n"
                               "CloudLayer_VtxGridSize = 16\nCloudLayer_Altitude = 1500\nCloudLayer_Size = 40000\n"
                               "SkyGradient = { {0.18, 0.36, 0.78}, {0.46, 0.64, 0.89}, {0.72, 0.82, 0.93} }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!vv::fuzz::PrepareDataFile("data/global/atmosphere/default.ini", data, size)) return 0;
  vv::TrackEnvironment environment;
  try {
    environment.LoadSkyDome("data/global/atmosphere/", {0.0f, 0.6f, 0.8f}, "default", "sky", 1.0f);
  } catch (const vv::fuzz::Fatal&) {
    return 0;
  }
  if (environment.gradientCount < 1 || environment.gradientCount > vv::TrackEnvironment::kMaxGradient) std::abort();
  for (float y : {1.0f, 0.7f, 0.3f, 0.0f, -0.5f}) (void)environment.SkyColor(vv::Vector3{0.0f, y, 1.0f}.Normalized());
  return 0;
}
