// One car step of a stunt flight judged against the demo arena's targets:
// a basketball flight tests its segment against all eighteen baskets every
// step, the most of any kind, and must not allocate.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "AllocationCounter.h"
#include "DemoStuntArena.h"
#include "core/MersenneTwister.h"
#include "core/MessageQueue.h"
#include "game/flow/RaceData.h"
#include "game/rules/StuntRules.h"
#include "script/ScriptState.h"

namespace vv {
namespace {

using bench::AllocationCount;
using bench::kCountingAllocations;

void BM_StuntFlightStep(benchmark::State& state) {
  const int32_t kind = int32_t(state.range(0));
  MessageQueue queue;
  MersenneTwister random;
  RaceData race{};
  race.Reset();
  race.rulesKind = GR_STUNT;
  race.stuntType = kind;
  RulesEnvironment env;
  env.race = &race;
  env.queue = &queue;
  env.random = &random;
  env.stuntSeed = [] { return 1u; };
  StuntRules rules(env);
  rules.Begin(1, 0);
  rules.Reset();
  rules.Round = 1;
  demo::DemoTrack track;
  track.source.stunt = StuntArena(kind);
  std::string text, error;
  demo::DemoStuntDummyText(track, text, error);
  ScriptState script("dummies");
  script.RunBuffer(text.data(), text.size(), "dummies.qed");
  rules.Targets() = BuildStuntTargets(kind, ReadStuntDummies(script.State()));
  StuntPlayerRecord& record = *rules.StuntRecord(1);

  // A long flight below the lowest basket that never ends: it weaves
  // about so that it is never at rest.
  int32_t t = 0;
  unsigned long long allocations = 0;
  for (auto _ : state) {
    t += 10;
    const float s = float(t) * 0.001f;
    const Vector3 pos{20.0f - std::fmod(s * 10.0f, 60.0f), 1.5f + 0.5f * std::sin(s), 4.0f * std::sin(s * 3.0f)};
    const unsigned long long before = AllocationCount();
    record.JudgeFlight(pos, -1.0f, t, 10);
    allocations += AllocationCount() - before;
    benchmark::DoNotOptimize(record.Current().IntScore);
  }
  if (kCountingAllocations) state.counters["allocs/step"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_StuntFlightStep)->Arg(STUNT_BASKETBALL)->Arg(STUNT_RINGOFFIRE);

}  // namespace
}  // namespace vv
