// Runs bytes as "data/global/water/water.qed" through both of its readers:
// the track's water colours and the water shader's scroll settings. The
// colours the track took are then used as the environment build uses them,
// for directions above, along and below the surface: nothing may fault or
// turn a value into an index it cannot be.
#include <cstddef>
#include <cstdint>

#include "FuzzDataFile.h"
#include "render/Shader.h"
#include "world/EnvironmentMaps.h"
#include "world/Track.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(argc, argv, "water",
                               "WaterColorMin = {0.08, 0.18, 0.25}\nWaterColorMax = {0.18, 0.32, 0.36}\n"
                               "WaterBackground = {0.25, 0.5}\nWaterVariance = {0.1, 0.4}\n"
                               "WaterScroll_1 = {0.01, 0.02, 1, 1}\nWaterScroll_2 = {-0.02, 0.01, 2, 2}\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!vv::fuzz::PrepareDataFile("data/global/water/water.qed", data, size)) return 0;
  try {
    (void)vv::LoadWaterSettings();
    vv::Track track;
    track.ReadWaterColours();
    const vv::Vector3 sun = vv::Vector3{0.3f, 0.8f, 0.2f}.Normalized();
    for (int face = 0; face < 6; ++face)
      for (int texel = 0; texel < 4; ++texel)
        (void)vv::WaterColorForDirection(vv::CubeTexelDirection(face, texel, 3 - texel, 4), track, sun);
  } catch (const vv::fuzz::Fatal&) {
  }
  return 0;
}
