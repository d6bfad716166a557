// Runs bytes as a car's body model through the car's reading of its engine
// fire and smoke dummies: the points it takes are finite and within the
// car, whatever the dummies' places.
#include <strings.h>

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
  for (const char* name : {"engine_fire_dummy", "engine_smoke_dummy"}) {
    const vv::Vector3* place = nullptr;
    for (size_t i = 0; i < model.dummyNames.size() && !place; ++i)
      if (strcasecmp(model.dummyNames[i].c_str(), name) == 0) place = &model.dummyPlaces[i];
    const vv::Vector3 point = vv::EffectPointOf(place);
    for (float v : {point.x, point.y, point.z})
      if (!(std::fabs(v) <= vv::kMaxBodyCorner)) std::abort();
  }
  return 0;
}
