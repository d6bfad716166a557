#include <benchmark/benchmark.h>

#include <vector>

#include "car/CrashMesh.h"
#include "render/ModelData.h"
#include "render/SceneNode.h"
#include "render/SurfaceRecord.h"

namespace vv {
namespace {

// A body panel: a grid of side x side vertices over 2 m x 4 m, each dented
// 0.1 m inwards; the surface in the built models' layout.
struct Panel {
  SceneNode node;
  MeshLod level;
  SurfaceRecord surfaces[2];
  CrashMesh mesh;

  explicit Panel(int side) : mesh(node, level, Tunables()) {
    CrashFileEntry entry;
    entry.name = "body_crash";
    for (SurfaceRecord& s : surfaces) {
      s.vertexFormat = ModelVertexFormat();
      s.vertexStride = kModelVertexStride;
      level.surfaces.push_back(&s);
      CrashFileSubMesh& sub = entry.subMeshes.emplace_back();
      for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
          const Vector3 p{-1.0f + 2.0f * float(i) / float(side), 0.8f, -2.0f + 4.0f * float(j) / float(side)};
          sub.vertices.push_back({p, p - Vector3(0, 0.1f, 0), {0, 1, 0}, {0.3f, 0.9f, 0.3f}});
        }
      sub.vertexBlock.assign(sub.vertices.size() * kModelVertexStride, 0);
      s.vertexCount = uint32_t(sub.vertices.size());
    }
    mesh.Load(std::move(entry));
  }
  static CrashTunables Tunables() {
    CrashTunables t;
    t.momentum[0] = 1500;
    t.momentum[1] = 12000;
    t.volume[0] = 0.3f;
    t.volume[1] = 0.9f;
    t.nominal = 60000;
    return t;
  }
};

// Contacts spread over the panel (near) or all beyond it (far: each is
// turned away by the sub-mesh's box before any vertex is looked at).
std::vector<CarContact> Contacts(int count, bool near) {
  std::vector<CarContact> out;
  for (int k = 0; k < count; ++k) {
    CarContact c;
    c.localPosition = near ? Vector3(-0.8f + 0.2f * float(k % 8), 0.8f, -1.5f + 0.4f * float(k / 8))
                           : Vector3(5.0f + float(k), 0.0f, 0.0f);
    c.localNormal = {0, -1, 0};
    c.impulse = 2000.0f + 1000.0f * float(k % 5);
    out.push_back(c);
  }
  return out;
}

// One damage pass over a car-sized mesh: 2 x side² vertices against the
// frame's contacts; the dents are undone every 64 passes so that they never
// all saturate.
void RunApplyContacts(benchmark::State& state, bool near) {
  Panel panel(int(state.range(0)));
  const std::vector<CarContact> contacts = Contacts(int(state.range(1)), near);
  int pass = 0;
  for (auto _ : state) {
    if (++pass % 64 == 0) panel.mesh.Reset();
    benchmark::DoNotOptimize(panel.mesh.ApplyContacts(contacts, Vector3{}));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(panel.mesh.vertexCount));
}

void BM_CrashMeshApplyContacts(benchmark::State& state) { RunApplyContacts(state, true); }
void BM_CrashMeshApplyContactsOutOfReach(benchmark::State& state) { RunApplyContacts(state, false); }
BENCHMARK(BM_CrashMeshApplyContacts)->Args({32, 4})->Args({32, 16})->Args({64, 16});
BENCHMARK(BM_CrashMeshApplyContactsOutOfReach)->Args({32, 16})->Args({64, 16});

// One sub-mesh dented by a part's gathered contacts.
void BM_CrashSubMeshDeform(benchmark::State& state) {
  Panel panel(int(state.range(0)));
  const std::vector<CarContact> contacts = Contacts(4, true);
  CrashSubMesh& sub = panel.mesh.subMeshes[0];
  int pass = 0;
  for (auto _ : state) {
    if (++pass % 64 == 0) sub.Reset();
    benchmark::DoNotOptimize(sub.Deform(contacts));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sub.vertices.size()));
}
BENCHMARK(BM_CrashSubMeshDeform)->Arg(16)->Arg(48);

}  // namespace
}  // namespace vv
