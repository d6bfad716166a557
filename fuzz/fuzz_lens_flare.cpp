// Runs bytes as a sun flare file ("data/global/flares/*.ini") through the
// lens flare's reader, without a renderer: the glow's size and the
// elements strung along the flare's line.
#include <cstddef>
#include <cstdint>

#include "FuzzDataFile.h"
#include "world/LensFlare.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(
      argc, argv, "lens-flare",
      "GlowMap = 'sun_glow.tga'\nFlareMap = 'sun_flare.tga'\nGlowSize = 9\nFlares = {\n"
      "  { UVTopLeft = {0.5, 0.5}, UVBottomRight = {1, 1}, Size = 6, Sharpness = 1, Location = -1,\n"
      "    AngleScale = 0.5, AngleRotation = 1 } }\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr const char* kPath = "data/global/flares/sunflare.ini";
  if (!vv::fuzz::PrepareDataFile(kPath, data, size)) return 0;
  try {
    vv::LensFlare flare(kPath);
  } catch (const vv::fuzz::Fatal&) {
  }
  return 0;
}
