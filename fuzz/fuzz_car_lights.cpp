// Runs bytes as a car's "lights.ini" through its reader: at most the car's
// lights, each with at most four flares, and every number the car takes
// finite (a NaN sharpness would reach a glow's power as an integer).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDataFile.h"
#include "car/CarLightsFile.h"

namespace {

constexpr const char* kPath = "data/cars/car01/lights.ini";
constexpr int kMaxLights = 16, kMaxFlares = 4;

void RequireFinite(const float* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::InitDataFileTarget(
      argc, argv, "car-lights",
      "Count = 2\nLights = {\n"
      "  { Position = \"light_head_l\", DamageSpeed = { 6, 12 }, Material = \"light_head_l\", Priority = 1,\n"
      "    NumFlares = 1, Flares = { { Orientation = \"flare_head_l\", Mapping = { 0, 0, 1, 1 },\n"
      "    Size = { 0.6, 0.6 }, Sharpness = 4, MaxAlpha = 1, MinAlpha = 0, Toggle = 0 } } },\n"
      "  { Position = \"light_brake_l\", DamageSpeed = { 6, 12 }, Material = \"light_brake_l\", NumFlares = 1,\n"
      "    Flares = { { Orientation = \"flare_brake_l\", Size = { 0.4, 0.4 }, Sharpness = 2, Toggle = 1 } } },\n"
      "}\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!vv::fuzz::PrepareDataFile(kPath, data, size)) return 0;
  try {
    const std::vector<vv::CarLightSpec> lights = vv::ReadCarLightsFile(kPath, kMaxLights, kMaxFlares);
    if (lights.size() > size_t(kMaxLights)) std::abort();
    for (const vv::CarLightSpec& light : lights) {
      if (light.flares.size() > size_t(kMaxFlares)) std::abort();
      RequireFinite(light.damageSpeed, 2);
      for (const vv::CarFlareSpec& f : light.flares) {
        RequireFinite(f.mapping, 4);
        RequireFinite(f.size, 2);
        const float numbers[3] = {f.sharpness, f.alphaMax, f.alphaMin};
        RequireFinite(numbers, 3);
      }
    }
  } catch (const vv::fuzz::Fatal&) {
  }
  return 0;
}
