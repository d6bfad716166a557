// The action-map reader: any bytes either give a valid map that writes
// back to the same bytes, or leave the map as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/ActionMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::ActionMap map;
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
  return 0;
}
