// Runs bytes as the shared tyre model through the car's placing of its
// meshes: each mesh the car takes goes on one of the four wheels, and a
// model the car would refuse names a mesh it does not know.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "FuzzCarModel.h"
#include "car/CarPartMeshes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::fuzz::CarModelNodes model;
  if (!vv::fuzz::ReadCarModel(data, size, &model)) return 0;
  for (const std::string& name : model.objectNames) {
    const std::optional<vv::TireMeshPlace> place = vv::TireMeshPlaceOf(name);
    if (!place) continue;
    if (place->wheel < 0 || place->wheel > 3) std::abort();
  }
  return 0;
}
