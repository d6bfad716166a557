// Parses bytes as a ".qgm" model. Whatever the parser accepts must have
// every reference inside its stream (checked again here, as the builder
// relies on it) and write back to bytes that parse to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "render/ModelData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::ModelData model;
  std::string error;
  if (!vv::ParseModel(data, size, model, error)) return 0;
  for (const auto& s : model.surfaces) {
    if (s.material >= model.materials.size()) std::abort();
    for (const auto& ref : s.references)
      if (ref.stream >= model.streams.size() || ref.offset > model.streams[ref.stream].bytes.size()) std::abort();
  }
  for (const auto& l : model.levels)
    for (uint32_t s : l.surfaces)
      if (s >= model.surfaces.size()) std::abort();
  for (const auto& o : model.objects) {
    if (o.levels.size() > 3) std::abort();
    for (uint32_t l : o.levels)
      if (l >= model.levels.size()) std::abort();
  }
  const std::vector<uint8_t> bytes = vv::WriteModel(model);
  vv::ModelData again;
  if (!vv::ParseModel(bytes.data(), bytes.size(), again, error)) std::abort();
  if (vv::WriteModel(again) != bytes) std::abort();
  return 0;
}
