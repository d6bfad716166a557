// Ray casts against a track-sized collision mesh: a rolling heightfield of
// 100,000 triangles, 250 m x 200 m. Ground probes cast straight down from
// above the surface; camera rays cast long and slanted.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "physics/CollisionMesh.h"
#include "physics/CollisionMeshWriter.h"

namespace {

// Built on the first call and then shared by all four benchmarks; Cast calls it before its timed
// loop, so the build is not measured.
const vv::CollisionMesh& TrackMesh() {
  static vv::CollisionMesh mesh;
  static bool built = false;
  if (!built) {
    vv::CollisionSource source;
    const int nx = 250, nz = 200;  // quads of 1 m, two triangles each
    for (int z = 0; z <= nz; ++z)
      for (int x = 0; x <= nx; ++x)
        source.vertices.push_back({{float(x - nx / 2), 3.0f * std::sin(x * 0.05f) * std::cos(z * 0.07f), float(z - nz / 2)}, {}});
    // Matches the order in which the vertices were added, x fastest, with 251 to a row: at(0, 1)
    // is 251.
    auto at = [&](int x, int z) { return uint32_t(z * (nx + 1) + x); };
    for (int z = 0; z < nz; ++z) {
      for (int x = 0; x < nx; ++x) {
        // The quad is split along the diagonal from (x, z + 1) to (x + 1, z), both halves winding
        // the same way. The value z % 4 stays within the four surfaces that Cast supplies.
        source.triangles.push_back({{at(x, z), at(x, z + 1), at(x + 1, z)}, uint8_t(z % 4), 0, 0});
        source.triangles.push_back({{at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)}, uint8_t(z % 4), 0, 0});
      }
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!vv::WriteCollisionMesh(source, {}, bytes, error) || !mesh.TryLoadFromBytes(bytes.data(), bytes.size(), error))
      std::abort();
    built = true;
  }
  return mesh;
}

struct Ray {
  vv::Vector3 origin, direction;
  float length;
};

std::vector<Ray> Rays(bool down) {
  // The fixed seed gives CastRay and CastRayEx the same rays, so their times can be compared.
  std::mt19937 rng(99);
  // Origins keep 5 m inside the mesh's edges at 125 and 100.
  std::uniform_real_distribution<float> x(-120, 120), z(-95, 95), unit(-1, 1);
  std::vector<Ray> rays(4096);
  for (Ray& r : rays) {
    if (down) {
      // The ray runs from y = 5 to -5 and the surface stays within 3 m of zero, so each probe
      // crosses it.
      r = {{x(rng), 5.0f, z(rng)}, {0, -1, 0}, 10.0f};
    } else {
      // The y part lies between -0.5 and -0.2, so the vector is never zero and can be normalized.
      // Shallow rays may miss: {1, -0.2, 1} drops only about 7 m in 50.
      vv::Vector3 d{unit(rng), -0.2f - 0.3f * std::fabs(unit(rng)), unit(rng)};
      r = {{x(rng), 8.0f, z(rng)}, d.Normalized(), 50.0f};
    }
  }
  return rays;
}

void Cast(benchmark::State& state, bool down, bool ex) {
  const vv::CollisionMesh& mesh = TrackMesh();
  std::vector<Ray> rays = Rays(down);
  std::vector<vv::PhysicsSurface> surfaces(4);
  for (auto& s : surfaces) s.collisionFlags = vv::kRayCollision | vv::kCameraCollision;
  vv::RayQuery query;
  query.surfaces = surfaces;
  query.nearest = true;
  query.wantNormal = true;
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    // The mask wraps the index and works because Rays returns 4096 rays, a power of two; change
    // both together.
    const Ray& r = rays[i++ & 4095];
    query.maxLength = r.length;
    vv::RayHit hit;
    bool h = ex ? mesh.CastRayEx(query, r.origin, r.direction, &hit, vv::kRayCollision)
                : mesh.CastRay(query, r.origin, r.direction, &hit, vv::kRayCollision);
    hits += h;
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["hit%"] = 100.0 * double(hits) / double(state.iterations());
}

void BM_CastRayDown(benchmark::State& state) { Cast(state, true, false); }
void BM_CastRayExDown(benchmark::State& state) { Cast(state, true, true); }
void BM_CastRaySlanted(benchmark::State& state) { Cast(state, false, false); }
void BM_CastRayExSlanted(benchmark::State& state) { Cast(state, false, true); }

BENCHMARK(BM_CastRayDown);
BENCHMARK(BM_CastRayExDown);
BENCHMARK(BM_CastRaySlanted);
BENCHMARK(BM_CastRayExSlanted);

}  // namespace
