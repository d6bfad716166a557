// The particle system's per-frame work: one tick of a full view of
// billboards, and the drawing of a view (cull, depth sort, vertex build) on a
// renderer that draws nothing, for one view and for the pool split over
// four; and one physics sub-step of a car's effects (two pipes smoking and
// flaming, the car burning), seen and unseen.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "DbSource.h"
#include "core/MersenneTwister.h"
#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"
#include "render/CameraNode.h"
#include "render/NullRenderer.h"
#include "world/CarParticleEmitter.h"
#include "world/EffectSettings.h"
#include "world/ParticleSystem.h"

namespace {

// A database with every effect table the particle system maps, empty.
void LoadEffectTables() {
  std::string source = "Data = { Effect = { GlobalSettings = { ParticleFillLimit = int(500) },\n";
  for (const char* t : {"Exhaust", "BackFire", "Nitro", "Jet", "TireSmoke", "Blast", "SmokeTrail", "WaterSplash",
                        "Debris", "Burn", "Spark", "Streak", "Glass", "Glass2", "GlassCarWindow", "CollisionDust",
                        "Fire", "Vapor"})
    source += std::string(t) + " = { Unused = int(0) },\n";
  const std::string kinds = "Dust = { Unused = int(0) }, Dirt = { Unused = int(0) }, TireSmoke = { Unused = int(0) }, "
                            "SurfaceDebris = { Unused = int(0) }, Water = { Unused = int(0) }";
  source += "Tire = { " + kinds + " }, Body = { " + kinds + " },\n";
  source += "Object = { Dust = { Unused = int(0) }, Spark = { Unused = int(0) }, Debris = { Unused = int(0) }, "
            "DebrisStreaks = { Unused = int(0) } } } }\n";
  vv::bench::LoadDbSourceOrAbort(source);
}

struct Particles {
  vv::NullRenderer renderer;
  std::unique_ptr<vv::ParticleSystem> system = std::make_unique<vv::ParticleSystem>();
  vv::CameraNode camera;

  explicit Particles(uint32_t views) {
    LoadEffectTables();
    vv::SetCurrentRenderer(&renderer);
    system->Init();
    system->SetViewportCount(views);
    system->SetScreenWidth(1280);
    // Every billboard drawn: the worst case of the vertex build.
    vv::EffectSettings::global.ParticleFillLimit = 1 << 30;
    camera.farZ = 100;
    vv::MakeFrustumFromFov(camera.bounds, camera.fov, 0.75f, 1, 100);
    vv::MersenneTwister random;
    random.Seed(1);
    const uint8_t flags[4] = {1, 1, 1, 1};
    vv::ParticleRecord r;
    r.ageRate = 0.01f;
    r.color = 0xC0FFFFFFu;
    r.fadePeak = 40;
    // Speeds kept, so that many ticks in a row never decay into denormals.
    r.retention = 255;
    r.cell[2] = r.cell[3] = 2;
    r.grow = 20;
    r.angleSpeed = 3;
    for (uint32_t i = 0; i < vv::ParticleSystem::kBillboardBuffer / views; ++i) {
      const float z = 5 + 55 * random.NextUniform();   // all within the far distance
      r.position = {z * random.NextSigned() * 0.9f, z * random.NextSigned() * 0.6f, z};
      r.velocity = {0.01f * random.NextSigned(), 0.02f, 0};
      r.size = 0.2f + 0.8f * random.NextUniform();
      r.angle = uint16_t(random.Next() & 1023);
      for (uint32_t v = 0; v < views; ++v) system->Emit(r, flags);
    }
    for (uint32_t i = 0; i < vv::ParticleSystem::kStreakRecords / views; ++i) {
      r.position = {4 * random.NextSigned(), 1 + random.NextUniform(), 10 + 20 * random.NextUniform()};
      r.velocity = {5 * random.NextSigned(), 3, 5 * random.NextSigned()};
      r.acceleration = {0, -9.81f, 0};
      r.size = 0.02f;
      system->EmitStreak(r, flags);
      r.size = 0.05f + 0.01f * random.NextUniform();
      r.velocity.y = 0;
      r.acceleration = {};
      system->EmitShard(r, flags);
    }
  }
  ~Particles() {
    vv::SetCurrentRenderer(nullptr);
    vv::FreePropertyDb();
    vv::EffectSettings::ClearAll();
  }
};

void BM_ParticleUpdate(benchmark::State& state) {
  Particles p(1);
  for (auto _ : state) p.system->Update(vv::ParticleSystem::kTickMs);
  benchmark::DoNotOptimize(p.system->View(0).front[0].position);
  state.SetItemsProcessed(int64_t(state.iterations()) * p.system->View(0).billboardCount);
}
BENCHMARK(BM_ParticleUpdate);

// Arg: the number of views; each iteration draws every view once.
void BM_ParticleRender(benchmark::State& state) {
  const auto views = uint32_t(state.range(0));
  Particles p(views);
  // The first pass drops what the cull pass never examines (a full list's
  // 8192nd billboard).
  for (uint32_t v = 0; v < views; ++v) p.system->Render(int(v), p.camera, 1);
  uint64_t particles = 0;
  for (uint32_t v = 0; v < views; ++v) {
    const vv::ParticleView& view = p.system->View(int(v));
    particles += view.billboardCount + view.streakCount + view.shardCount;
  }
  for (auto _ : state)
    for (uint32_t v = 0; v < views; ++v) p.system->Render(int(v), p.camera, 1);
  for (uint32_t v = 0; v < views; ++v) {
    const vv::ParticleView& view = p.system->View(int(v));
    if (view.billboardCount + view.streakCount + view.shardCount != particles / views) {
      state.SkipWithError("lost");
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations() * particles));
}
BENCHMARK(BM_ParticleRender)->Arg(1)->Arg(4);

// Arg 1: a view 10 m from the car sees everything; 0: the view is beyond
// its far distance, so each call ends at the view test.
void BM_CarEffects(benchmark::State& state) {
  Particles p(1);
  p.system->Reset();
  vv::ExhaustSettings& exhaust = vv::EffectSettings::exhaust;
  exhaust.Propability = 1;
  exhaust.Size = {0.05f, 0.09f};
  exhaust.Lifetime = exhaust.Grow = {0.5f, 1};
  exhaust.MinVelocity = exhaust.AddLoadVelocity = exhaust.MinAlpha = exhaust.Damping = 0.9f;
  for (vv::FlameSettings* flame : {&vv::EffectSettings::backFire[0], &vv::EffectSettings::backFire[1]}) {
    static_cast<vv::ExhaustSettings&>(*flame) = exhaust;
    flame->Count = 3;
  }
  vv::BurnSettings& burn = vv::EffectSettings::burn;
  burn.FireStartThreshold = 0.5f;
  burn.FireIterations = burn.SmokeIterations = 2;
  burn.SmokeSizePerRadius = burn.FireSizePerRadius = {1, 2};
  burn.SmokeLife = burn.FireLife = burn.SmokeAlpha = burn.FireAlpha = {0.5f, 1};
  burn.SmokeSpeedFalloff = {5, 20};
  vv::ParticleView& view = p.system->MutableView(0);
  view.cameraPosition = {0, 0, state.range(0) ? 10.0f : 1000.0f};
  view.farSquared = 100 * 100;
  view.screenSizeFactor = 800;
  vv::CarParticleEmitter emitter(p.system.get());
  vv::Matrix4 pipes[2];
  pipes[1].SetTranslation({0.6f, 0, 0});
  const vv::Vector3 velocity{0, 0, 3};
  for (auto _ : state) {
    for (const vv::Matrix4& pipe : pipes) {
      emitter.EmitExhaust(pipe, 0.04f, velocity, 0.8f);
      emitter.EmitBackFire(pipe, 0.04f, velocity, 0);
      emitter.EmitBackFire(pipe, 0.04f, velocity, 1);
    }
    emitter.EmitBurn({0, 0.5f, 1}, {0, 0.8f, 1}, velocity, 0.3f, 1);
    // Keep room in the list, as drawing would.
    if (view.billboardCount > 7000) view.billboardCount = 0;
  }
  benchmark::DoNotOptimize(view.front[0].position);
}
BENCHMARK(BM_CarEffects)->Arg(0)->Arg(1);

}  // namespace
