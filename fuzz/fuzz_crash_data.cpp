// Parses bytes as a car's "crash.dat". Whatever the parser accepts has
// whole vertices in every block and writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "car/CrashDataFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::CrashDataFile file;
  std::string error;
  if (!vv::ParseCrashDataFile(data, size, file, error)) return 0;
  for (const auto& e : file.entries)
    for (const auto& s : e.subMeshes)
      if (!s.vertices.empty() && s.vertexBlock.size() % s.vertices.size() != 0) std::abort();
  const std::vector<uint8_t> bytes = vv::WriteCrashDataFile(file);
  if (bytes != std::vector<uint8_t>(data, data + size)) std::abort();
  return 0;
}
