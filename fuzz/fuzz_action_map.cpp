// The action-map reader: any bytes either give a valid map that writes
// back to the same bytes, or leave the map as it was. Besides the raw
// input, the input is laid over a valid file (XOR), so that most runs reach
// the checks of the settings and rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/ActionMap.h"

namespace {

void Check(const uint8_t* data, size_t size) {
  vv::ActionMap map;
  map.Row(3).code = 'Q';
  const vv::ActionMap::FileBytes before = map.Write();
  if (map.Read(data, size)) {
    if (size != vv::ActionMap::kFileSize || std::memcmp(map.Write().data(), data, size) != 0) std::abort();
  } else if (map.Write() != before) {
    std::abort();
  }
  for (int row = 0; row < vv::kActionCount; ++row) {
    map.ResolveDuplicates(row);
    if (std::strlen(map.Name(row)) >= size_t(vv::ActionMap::kNameSize)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(data, size);
  vv::ActionMap::FileBytes file = vv::ActionMap().Write();
  for (size_t i = 0; i < size && i < file.size(); ++i) file[i] ^= data[i];
  Check(file.data(), file.size());
  return 0;
}
