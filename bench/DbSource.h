#pragma once

// A benchmark's database from source text: compiled and made current, or
// the program ends (a benchmark without its tables measures nothing).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"

namespace vv::bench {

inline void LoadDbSourceOrAbort(const std::string& source) {
  DbTable root;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ParsePropertyDbSource(source.c_str(), &root, &error) || !WritePropertyDb(root, &bytes, &error) ||
      !LoadPropertyDbImage(bytes, &error))
    std::abort();
}

}  // namespace vv::bench
