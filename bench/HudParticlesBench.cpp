// The HUD's crash particles with the array full: one update (move, fade,
// remove, sort) of 512 pieces and sparks, and one draw of 512 with flares
// among them on a renderer that draws nothing; neither allocates.

#include <benchmark/benchmark.h>

#include <string>

#include "AllocationCounter.h"
#include "DbSource.h"
#include "core/PropertyDbFile.h"
#include "hud/HudCrashParticles.h"
#include "render/NullRenderer.h"

namespace {

// Long-lived particles that stay on screen: the array stays full.
void LoadParticleTable() {
  const std::string source = R"(Settings = { HUDParticles = {
    CrashPiecesPerPixel = float(1), CrashMaxPieces = int(256), CrashPieceSpeed = vector2(20, 20),
    CrashPieceScaleMinMax = vector2(0.5, 1.5), CrashPieceRotationMax = float(0.2),
    CrashPieceLifeTime = int(100000000), CrashPieceFadeStart = int(1000),
    CrashSparksPerPixel = float(1), CrashMaxSparks = int(256), CrashSparkSpeed = vector2(20, 20),
    CrashSparkScaleMinMax = vector2(0.5, 1.5), CrashSparkRotationMax = float(0.2),
    CrashSparkLifeTime = int(100000000), CrashSparkFadeStart = int(1000),
  } })";
  vv::bench::LoadDbSourceOrAbort(source);
}

struct TableLoaded {
  TableLoaded() { LoadParticleTable(); }
};

struct FullArray {
  TableLoaded table;
  vv::NullRenderer renderer;
  vv::AtlasSprite sprites[vv::HudCrashParticles::kKinds];
  vv::Material material;
  vv::HudCrashParticles particles;

  // With `flares`, 64 flares take the oldest slots (they live 200 ms).
  explicit FullArray(bool flares) {
    for (int k = 0; k < vv::HudCrashParticles::kKinds; ++k) {
      sprites[k].material = &material;
      vv::SpriteAtlas::AddFrame(&sprites[k], {8, 8}, {0, 0}, {1, 1});
      particles.SetSprite(k, &sprites[k]);
    }
    particles.Update(0);
    particles.SpawnCrash(1, 32, 16, 300, 200);
    if (flares) particles.SpawnFlares(1, 0, 64, 300, 200, 1, 5, 5);
    vv::SetCurrentRenderer(&renderer);
  }
  ~FullArray() {
    vv::SetCurrentRenderer(nullptr);
    vv::FreePropertyDb();
  }
};

void BM_HudParticlesUpdate512(benchmark::State& state) {
  FullArray full(false);
  int32_t now = 0;
  const unsigned long long before = vv::bench::AllocationCount();
  for (auto _ : state) {
    full.particles.Update(now += 1);
    benchmark::DoNotOptimize(full.particles.LiveCount());
  }
  state.counters["live"] = double(full.particles.LiveCount());
  state.counters["allocs"] = double(vv::bench::AllocationCount() - before);
}
BENCHMARK(BM_HudParticlesUpdate512);

void BM_HudParticlesRender512(benchmark::State& state) {
  FullArray full(true);
  full.particles.Update(1);
  const unsigned long long before = vv::bench::AllocationCount();
  for (auto _ : state) full.particles.Render();
  state.counters["live"] = double(full.particles.LiveCount());
  state.counters["allocs"] = double(vv::bench::AllocationCount() - before);
}
BENCHMARK(BM_HudParticlesRender512);

}  // namespace
