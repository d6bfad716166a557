#pragma once

// Benchmarks over the demo game mount its archive first; without a built
// archive they report why and skip instead of measuring nothing.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/QfsManager.h"

namespace vv::bench {

inline bool MountDemoArchive(benchmark::State& state) {
  const std::string archive = std::string(VELVANE_GAME_DIR) + "/demo.qfs";
  if (!std::filesystem::exists(archive)) {
    state.SkipWithError("the demo archive is not built");
    return false;
  }
  MountArchive(archive.c_str());
  return true;
}

}  // namespace vv::bench
