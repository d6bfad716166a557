#pragma once

// What the fuzz targets share around their parsers: a fatal message turned
// into an exception, so that a refused input ends one run instead of the
// fuzzer, and seeds written into the empty corpus folders the fuzzer is
// given, so that mutation starts from inputs the parser reads through.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/FatalError.h"

namespace vv::fuzz {

struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline void ThrowOnFatal() {
  SetFatalHandler([](const char* message) { throw Fatal(message); });
}

// Every corpus folder on the fuzzer's command line that is still empty gets
// the seeds makeSeeds() returns (each a string or a byte vector) as "seed0",
// "seed1", ...; a folder with files in it is left as it is, and the seeds
// are not made when no folder wants them.
template <class MakeSeeds>
void WriteSeeds(int argc, char** argv, MakeSeeds makeSeeds) {
  namespace fs = std::filesystem;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    if (argv[i][0] == '-' || !fs::is_directory(argv[i], ec) || !fs::is_empty(argv[i], ec)) continue;
    int n = 0;
    for (const auto& seed : makeSeeds())
      std::ofstream(std::string(argv[i]) + "/seed" + std::to_string(n++), std::ios::binary)
          .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
  }
}

// One text seed.
inline void WriteSeedText(int argc, char** argv, const char* text) {
  WriteSeeds(argc, argv, [text] { return std::vector<std::string>{text}; });
}

}  // namespace vv::fuzz
