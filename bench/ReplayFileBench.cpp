// The replay file of an eight-car race: each car's recording of 120 s (a
// keyframe every 200 ms) and a thrown driver's of 3 s, written into the
// file's bytes, and read and checked back into recordings ready to be
// installed; and the same through the disk (SaveFile, then a whole read).
// The file's size is the "bytes" counter.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KeyframeGenerator.h"
#include "core/File.h"
#include "core/SaveFile.h"
#include "replay/CarRecorder.h"
#include "replay/DriverRecorder.h"
#include "replay/ReplayFile.h"

namespace {

using namespace vv;

constexpr int kCars = 8;
constexpr int kCarKeyframes = 600, kDriverKeyframes = 20;

struct EightCarRace {
  EightCarRace() {
    test::KeyframeGenerator generator(3);
    for (int c = 0; c < kCars; ++c) {
      CarKeyframe k;
      cars[c].packed.Clear();
      for (int i = 0; i < kCarKeyframes; ++i) {
        generator.NextCar(k);
        k.time = i * 200;
        cars[c].packed.FromKeyframe(k);
        cars[c].packed.Write(cars[c].stream);
      }
      cars[c].count = kCarKeyframes;
      cars[c].endMs = (kCarKeyframes - 1) * 200;
      DriverKeyframe d;
      drivers[c].packed.Clear();
      for (int i = 0; i < kDriverKeyframes; ++i) {
        generator.NextDriver(d);
        d.time = 60000 + i * 150;
        drivers[c].packed.FromKeyframe(d);
        drivers[c].packed.Write(drivers[c].stream);
      }
      drivers[c].count = kDriverKeyframes;
      participants.push_back({&cars[c], &drivers[c]});
    }
    preRace.Rules = GR_RACE;
    limits.participants = kCars;
    limits.carBufferBytes = 138000;
    limits.driverBufferBytes = 107400;
  }
  void Write(std::vector<uint8_t>& out) const {
    ReplayFile::Write(preRace, std::vector<PlayerInfo>(kCars, PlayerInfo{}), participants, nullptr, nullptr, out);
  }
  CarRecorder cars[kCars];
  DriverRecorder drivers[kCars];
  std::vector<ReplayFile::Participant> participants;
  PreRace preRace{};
  ReplayLimits limits;
};

const EightCarRace& Race() {
  static const EightCarRace race;
  return race;
}

void BM_ReplayFileWrite(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    bytes.clear();
    Race().Write(bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_ReplayFileWrite)->Unit(benchmark::kMillisecond);

void BM_ReplayFileRead(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  Race().Write(bytes);
  ReplayContents contents;
  std::string reason;
  for (auto _ : state) {
    if (!ReplayFile::Read(bytes.data(), bytes.size(), Race().limits, contents, reason)) state.SkipWithError(reason.c_str());
    benchmark::DoNotOptimize(contents.cars.data());
  }
  state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_ReplayFileRead)->Unit(benchmark::kMillisecond);

// Saved crash-safe (flushed to the disk) and read whole again.
void BM_ReplayFileDiskRoundTrip(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() / "velvane-bench-replay/race.rep").string();
  std::vector<uint8_t> bytes, read;
  ReplayContents contents;
  std::string reason;
  for (auto _ : state) {
    bytes.clear();
    Race().Write(bytes);
    if (!SaveFile(path, bytes.data(), bytes.size(), "the replay")) state.SkipWithError("not saved");
    if (!ReadWholeFile(path.c_str(), kOpenDiskOnly, &read, &reason) ||
        !ReplayFile::Read(read.data(), read.size(), Race().limits, contents, reason))
      state.SkipWithError(reason.c_str());
  }
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
  state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_ReplayFileDiskRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace
