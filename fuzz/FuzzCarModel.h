#pragma once

// A car part's model read from the fuzzer's bytes as the car reads it: its
// objects' and dummies' names and places, as the loaded model holds them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"
#include "render/ModelData.h"

namespace vv::fuzz {

struct CarModelNodes {
  std::vector<std::string> objectNames, dummyNames;
  std::vector<Vector3> objectPlaces, dummyPlaces;
};

// False when the bytes are no model.
inline bool ReadCarModel(const uint8_t* data, size_t size, CarModelNodes* out) {
  ModelData model;
  std::string error;
  if (!ParseModel(data, size, model, error)) return false;
  for (const ModelObject& o : model.objects) {
    out->objectNames.push_back(o.name);
    out->objectPlaces.push_back(o.matrix.Translation());
  }
  for (const ModelDummy& d : model.dummies) {
    out->dummyNames.push_back(d.name);
    out->dummyPlaces.push_back(d.matrix.Translation());
  }
  return true;
}

}  // namespace vv::fuzz
