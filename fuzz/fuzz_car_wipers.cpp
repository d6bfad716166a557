// Runs bytes as a car's "wipers.qgm" through the car's finding of its two
// wipers: when it takes the model, both are objects of it, each other's
// own, and their offsets from the body are finite and within the car.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzCarModel.h"
#include "car/CarBodyBoxes.h"
#include "car/CarPartMeshes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::fuzz::CarModelNodes model;
  if (!vv::fuzz::ReadCarModel(data, size, &model)) return 0;
  const vv::Vector3 bodyOrigin(0.1f, 0.5f, -0.2f);
  vv::WiperMeshes wipers;
  if (!vv::FindWiperMeshes(model.objectNames, model.objectPlaces, bodyOrigin, &wipers)) return 0;
  if (wipers.index[0] == wipers.index[1]) std::abort();
  for (int side = 0; side < 2; ++side) {
    const int i = wipers.index[side];
    if (i < 0 || size_t(i) >= model.objectNames.size()) std::abort();
    const vv::Vector3& o = wipers.offset[side];
    for (float v : {o.x, o.y, o.z})
      if (!(std::fabs(v) <= 2 * vv::kMaxBodyCorner)) std::abort();
  }
  return 0;
}
