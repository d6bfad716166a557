// Replay keyframes: a car keyframe and a driver keyframe encoded and written
// into a bit stream, and read and decoded again, per keyframe, with the
// heap allocations made per keyframe; and the size of the car keyframes a
// race gives, its cars' states taken every 200 ms over 60 s of the demo
// race.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "AllocationCounter.h"
#include "KeyframeGenerator.h"
#include "RaceHarness.h"
#include "WeavingRace.h"
#include "core/BitStream.h"
#include "replay/CarKeyframe.h"
#include "replay/CarKeyframePacked.h"
#include "replay/CarRecorder.h"
#include "replay/DriverKeyframe.h"
#include "replay/DriverKeyframePacked.h"

namespace {

using namespace vv;

constexpr int kKeyframes = 1024;

template <class Keyframe, class Next>
std::vector<Keyframe> MakeKeyframes(Next next) {
  test::KeyframeGenerator generator(5);
  std::vector<Keyframe> out(kKeyframes);
  Keyframe k;
  for (Keyframe& slot : out) {
    next(generator, k);
    slot = k;
  }
  return out;
}

void ReportAllocations(benchmark::State& state, unsigned long long before) {
  if (!bench::kCountingAllocations) return;
  state.counters["allocs_per_keyframe"] =
      double(bench::AllocationCount() - before) / double(std::max<int64_t>(1, int64_t(state.iterations())));
}

// One keyframe per iteration, the stream started over every kKeyframes.
template <class Packed, class Keyframe>
void EncodeAndWrite(benchmark::State& state, const std::vector<Keyframe>& keyframes) {
  Packed packed;
  packed.Clear();
  BitStream stream;
  stream.Reserve(kKeyframes * sizeof(Keyframe));
  size_t i = 0;
  uint64_t bits = 0;
  const unsigned long long before = bench::AllocationCount();
  for (auto _ : state) {
    if (i == keyframes.size()) {
      bits += stream.WritePosition();
      stream.Clear();
      packed.Clear();
      i = 0;
    }
    packed.FromKeyframe(keyframes[i++]);
    packed.Write(stream);
  }
  ReportAllocations(state, before);
  bits += stream.WritePosition();
  state.counters["bits_per_keyframe"] = double(bits) / double(std::max<int64_t>(1, int64_t(state.iterations())));
  state.SetItemsProcessed(int64_t(state.iterations()));
}

template <class Packed, class Keyframe>
void ReadAndDecode(benchmark::State& state, const std::vector<Keyframe>& keyframes) {
  BitStream written;
  {
    Packed writer;
    writer.Clear();
    for (const Keyframe& k : keyframes) {
      writer.FromKeyframe(k);
      writer.Write(written);
    }
  }
  BitStream stream(written.Data(), written.UsedBytes());
  Packed packed;
  packed.Clear();
  Keyframe k;
  size_t i = 0;
  const unsigned long long before = bench::AllocationCount();
  for (auto _ : state) {
    if (i == keyframes.size()) {
      stream.SetReadPosition(0);
      packed.Clear();
      i = 0;
    }
    if (!packed.Read(stream)) state.SkipWithError("read failed");
    packed.ToKeyframe(k);
    ++i;
  }
  benchmark::DoNotOptimize(k);
  ReportAllocations(state, before);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

const std::vector<CarKeyframe>& Cars() {
  static const auto cars =
      MakeKeyframes<CarKeyframe>([](test::KeyframeGenerator& g, CarKeyframe& k) { g.NextCar(k); });
  return cars;
}

const std::vector<DriverKeyframe>& Drivers() {
  static const auto drivers =
      MakeKeyframes<DriverKeyframe>([](test::KeyframeGenerator& g, DriverKeyframe& k) { g.NextDriver(k); });
  return drivers;
}

void BM_CarKeyframeEncodeWrite(benchmark::State& state) { EncodeAndWrite<CarKeyframePacked>(state, Cars()); }
BENCHMARK(BM_CarKeyframeEncodeWrite);

void BM_CarKeyframeReadDecode(benchmark::State& state) { ReadAndDecode<CarKeyframePacked>(state, Cars()); }
BENCHMARK(BM_CarKeyframeReadDecode);

void BM_DriverKeyframeEncodeWrite(benchmark::State& state) { EncodeAndWrite<DriverKeyframePacked>(state, Drivers()); }
BENCHMARK(BM_DriverKeyframeEncodeWrite);

void BM_DriverKeyframeReadDecode(benchmark::State& state) { ReadAndDecode<DriverKeyframePacked>(state, Drivers()); }
BENCHMARK(BM_DriverKeyframeReadDecode);

// A car's state as a keyframe, as the recorder takes it.
void TakeState(Car& car, int32_t time, CarKeyframe& k) {
  CarRecorder::SnapshotCar(car, k);
  k.time = time;
}

// The benchmarks' demo race of eight weaving cars; every 200 ms of race time each car's
// state goes through its own packed keyframe into its own stream. Reports
// the mean bits of a car keyframe (the first, absolute ones included) and of
// the later ones alone.
void BM_CarKeyframeBitsInRace(benchmark::State& state) {
  constexpr int kFrames = 6000, kEvery = 20;
  for (auto _ : state) {
    test::RaceHarness race(VELVANE_GAME_DIR "/demo.qfs", 8);
    bench::PrepareWeavingRace(race);
    race.StartRace(0);
    std::vector<CarKeyframePacked> packed(race.players.size());
    std::vector<BitStream> streams(race.players.size());
    for (CarKeyframePacked& p : packed) p.Clear();
    uint64_t firstBits = 0, laterBits = 0, later = 0;
    CarKeyframe k;
    for (int frame = 0; frame < kFrames; ++frame) {
      race.Frame();
      if (frame % kEvery) continue;
      for (size_t i = 0; i < race.players.size(); ++i) {
        const uint32_t before = streams[i].WritePosition();
        TakeState(*race.players[i]->car, race.session->raceTime, k);
        packed[i].FromKeyframe(k);
        packed[i].Write(streams[i]);
        const uint32_t bits = streams[i].WritePosition() - before;
        if (frame == 0) {
          firstBits += bits;
        } else {
          laterBits += bits;
          ++later;
        }
      }
    }
    const double cars = double(race.players.size());
    const double all = double(later) + cars;
    state.counters["bits_per_car_keyframe"] = double(firstBits + laterBits) / all;
    state.counters["bits_after_first"] = double(laterBits) / double(std::max<uint64_t>(1, later));
    state.counters["bits_first"] = double(firstBits) / cars;
    state.counters["keyframes"] = all;
  }
}
BENCHMARK(BM_CarKeyframeBitsInRace)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
