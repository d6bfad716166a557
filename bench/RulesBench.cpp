// The rules in a race frame: eight cars report their distances and the race
// rules rank the field; and the quick simulation that settles an offline
// derby of eight cars.

#include <benchmark/benchmark.h>

#include "core/MersenneTwister.h"
#include "core/MessageQueue.h"
#include "game/flow/RaceData.h"
#include "game/rules/DerbyRules.h"
#include "game/rules/RaceRules.h"

namespace vv {
namespace {

constexpr int32_t kCars = 8;

void SendDistance(MessageQueue& queue, int32_t player, float metres) {
  Message message;
  message.id = 6023;
  message.argument = player;
  message.data = MessageData::Float(metres);
  queue.Send(message);
}

// A race of the kind with a queue and a generator of its own.
struct Bench {
  explicit Bench(int32_t kind) {
    race.Reset();
    race.rulesKind = kind;
    race.derbyType = DERBY_LMS;
    env.race = &race;
    env.queue = &queue;
    env.random = &random;
  }
  MessageQueue queue;
  RaceData race{};
  MersenneTwister random;
  RulesEnvironment env;
};

void BM_RaceRulesFrame(benchmark::State& state) {
  Bench bench(GR_RACE);
  MessageQueue& queue = bench.queue;
  RaceRules rules(bench.env);
  rules.Begin(kCars, 3);
  rules.Reset();
  rules.MarkStarted();
  int32_t time = 0;
  for (auto _ : state) {
    time += 10;
    // The cars overtake one another all the time.
    for (int32_t p = 1; p <= kCars; ++p)
      SendDistance(queue, p, float(time) * 0.02f + float((p * 7919 + time) % 97) * 0.5f);
    rules.Update(time);
    benchmark::DoNotOptimize(rules.Ranking().front());
  }
}
BENCHMARK(BM_RaceRulesFrame);

void BM_DerbyFastSolve(benchmark::State& state) {
  Bench bench(GR_DERBY);
  DerbyRules rules(bench.env);
  uint32_t seed = 1;
  for (auto _ : state) {
    state.PauseTiming();
    bench.random.Seed(seed++);
    rules.Begin(kCars, 3);
    rules.Reset();
    rules.raceTime = 30000;
    state.ResumeTiming();
    rules.FastSolve();
    benchmark::DoNotOptimize(rules.carsInPlay);
  }
}
BENCHMARK(BM_DerbyFastSolve);

}  // namespace
}  // namespace vv
