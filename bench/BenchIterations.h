#pragma once

// The iteration count of a benchmark that runs a fixed number of steps (a
// race of so many frames): the count given, or 1 when the environment sets
// VELVANE_BENCH_ONCE (the CTest entry `bench_once`, which runs every
// benchmark once to catch a broken one, not to measure it). Google
// Benchmark's --benchmark_min_time does not shorten an explicit count, and
// the counts are fixed when the benchmarks register, before main, so the
// switch comes from the environment. Work a benchmark does outside its
// timed loop in proportion to its count uses state.iterations().

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace vv::bench {

inline bool RunOnce() {
  const char* once = std::getenv("VELVANE_BENCH_ONCE");
  return once && *once && *once != '0';
}

inline benchmark::IterationCount Iterations(benchmark::IterationCount count) { return RunOnce() ? 1 : count; }

}  // namespace vv::bench
