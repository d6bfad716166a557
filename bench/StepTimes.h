#pragma once

// Times fixed steps one by one for a benchmark (as its manual time) and
// reports their mean, their 99th percentile and the heap allocations made
// inside them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "AllocationCounter.h"

namespace vv::bench {

class StepTimes {
 public:
  explicit StepTimes(size_t steps) { times_.reserve(steps + 16); }

  template <class Step>
  void Time(benchmark::State& state, Step&& step) {
    const unsigned long long before = AllocationCount();
    const auto start = std::chrono::steady_clock::now();
    step();
    const auto end = std::chrono::steady_clock::now();
    allocations_ += AllocationCount() - before;
    const double seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    if (times_.size() < times_.capacity()) times_.push_back(seconds);
    ++steps_;
  }

  int Steps() const { return steps_; }

  // mean_us, p99_us and allocs/step (-1 where allocations are not counted).
  void Report(benchmark::State& state) const {
    std::vector<double> sorted = times_;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0.0;
    for (double t : times_) mean += t;
    mean /= double(std::max<size_t>(times_.size(), 1));
    const double p99 =
        sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.99))];
    state.counters["mean_us"] = mean * 1e6;
    state.counters["p99_us"] = p99 * 1e6;
    state.counters["allocs/step"] = kCountingAllocations ? double(allocations_) / std::max(steps_, 1) : -1.0;
  }

 private:
  std::vector<double> times_;
  unsigned long long allocations_ = 0;
  int steps_ = 0;
};

}  // namespace vv::bench
