#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "DemoTrack.h"
#include "physics/CollisionMesh.h"
#include "world/EffectMap.h"
#include "world/ResetMap.h"
#include "world/Track.h"

namespace vv {
namespace {

// The demo race loop's shape (demo/tracks/demo1.lua), built in memory.
const demo::DemoTrack& Loop(CollisionMesh& mesh, std::vector<uint8_t>& bytes) {
  static demo::DemoTrack track;
  static bool built = false;
  if (!built) {
    demo::DemoTrackSource source;
    source.centreLine = {{0, 0, -100},     {75, 0, -100},    {150, 0, -100},    {200, 0, -86.6f},
                         {236.6f, 0, -50}, {250, 0, 0},      {236.6f, 0, 50},   {200, 0, 86.6f},
                         {150, 0, 100},    {100, 0, 100},    {50, 3, 100},      {0, 6, 100},
                         {-50, 3, 100},    {-100, 0, 100},   {-150, 0, 100},    {-200, 0, 86.6f},
                         {-236.6f, 0, 50}, {-250, 0, 0},     {-236.6f, 0, -50}, {-200, 0, -86.6f},
                         {-150, 0, -100},  {-75, 0, -100}};
    std::string error;
    demo::BuildDemoTrack(source, track, error);
    built = true;
  }
  std::string error;
  WriteCollisionMesh(track.collision, CollisionWriteOptions{}, bytes, error);
  mesh.LoadFromBytes(bytes.data(), bytes.size(), "loop");
  return track;
}

// A car's ground probes on the demo loop: four short downward rays per car
// at places along the road.
void BM_DemoLoopGroundRays(benchmark::State& state) {
  CollisionMesh mesh;
  std::vector<uint8_t> bytes;
  const demo::DemoTrack& track = Loop(mesh, bytes);
  PhysicsSurface surfaces[kSurfaceIdCount];
  for (PhysicsSurface& s : surfaces) s.collisionFlags = kRayCollision;
  RayQuery query;
  query.maxLength = 3.0f;
  query.surfaces = surfaces;
  std::vector<Vector3> origins;
  for (float s = 0; s < track.length; s += 1.7f) {
    Vector3 right;
    const Vector3 c = track.CentreAt(s, &right);
    origins.push_back(c + right * (float(int(s) % 11) - 5.0f) + Vector3{0, 1.0f, 0});
  }
  for (auto _ : state) {
    int hits = 0;
    for (const Vector3& o : origins) hits += mesh.CastRay(query, o, {0, -1, 0}, nullptr, kRayCollision);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(origins.size()));
}
BENCHMARK(BM_DemoLoopGroundRays);

// Points over the loop's road, a metre up, for the map lookups.
std::vector<Vector3> RoadPoints(const demo::DemoTrack& track) {
  std::vector<Vector3> points;
  for (float s = 0; s < track.length; s += 1.7f) {
    Vector3 right;
    const Vector3 c = track.CentreAt(s, &right);
    points.push_back(c + right * (float(int(s) % 11) - 5.0f) + Vector3{0, 1.0f, 0});
  }
  return points;
}

// The reverb zone under each listener and car: one downward ray onto the
// flagged ground and a cell read. Compare with BM_DemoLoopGroundRays.
void BM_DemoLoopEffectLookup(benchmark::State& state) {
  CollisionMesh mesh;
  std::vector<uint8_t> bytes;
  const demo::DemoTrack& track = Loop(mesh, bytes);
  EffectMap map;
  std::string error;
  map.Set(track.effectCells.data(), track.effectCells.size(), error);
  const std::vector<Vector3> points = RoadPoints(track);
  for (auto _ : state) {
    int sum = 0;
    for (const Vector3& p : points) sum += map.Lookup(mesh, p, 3.0f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}
BENCHMARK(BM_DemoLoopEffectLookup);

// A ground light sample of an object: the ray, four texels and the fade.
void BM_DemoLoopGroundLight(benchmark::State& state) {
  CollisionMesh mesh;
  std::vector<uint8_t> bytes;
  const demo::DemoTrack& track = Loop(mesh, bytes);
  Image shadow;
  shadow.Create(512, 512, 19);
  std::mt19937 random(1);
  for (uint8_t& texel : shadow.pixels) texel = uint8_t(random());
  const std::vector<Vector3> points = RoadPoints(track);
  for (auto _ : state) {
    int sum = 0;
    for (const Vector3& p : points) {
      GroundLightSample sample;
      sample.position = p;
      Track::SampleGroundLight(sample, mesh, shadow);
      sum += sample.lightA + sample.lightB;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}
BENCHMARK(BM_DemoLoopGroundLight);

// The reset test of every car and driver each step.
void BM_ResetMapLookup(benchmark::State& state) {
  ResetMap map;
  std::mt19937 random(1);
  for (uint8_t& cell : map.cells) cell = uint8_t(random());
  std::uniform_real_distribution<float> place(-1100, 1100);
  std::vector<Vector3> points;
  for (int i = 0; i < 4096; ++i) points.push_back({place(random), 0, place(random)});
  for (auto _ : state) {
    int sum = 0;
    for (const Vector3& p : points) sum += map.Lookup(p);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}
BENCHMARK(BM_ResetMapLookup);

}  // namespace
}  // namespace vv
