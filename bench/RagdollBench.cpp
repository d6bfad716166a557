// The thrown driver: the demo male rag-doll (eleven segments, ten joints,
// gravity and air drag in its force callbacks, its skin pose after each
// step) flung at 10 m/s onto the flat test track, one or eight at a time.
// Each iteration is one world step with the post-step callbacks; the
// drivers are thrown again every 200 steps, outside the timing.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DemoDriver.h"
#include "FlatTrack.h"
#include "car/Ragdoll.h"
#include "car/RagdollSkeleton.h"
#include "physics/CollisionMesh.h"
#include "physics/PhysicsSurface.h"
#include "physics/PhysicsWorld.h"

namespace {

// The demo definition written where the rag-doll's loader reads it.
const std::string& DefinitionFile() {
  static const std::string& path = *new std::string([] {
    vv::demo::DemoFiles files;
    std::string error;
    if (!vv::demo::BuildDemoDriver(files, error)) std::abort();
    const std::string file = "/tmp/velvane-bench-male-" + std::to_string(::getpid()) + ".ini";
    const std::vector<uint8_t>& text = files.at("male.ini");
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
    std::fclose(f);
    std::atexit([] { std::remove(DefinitionFile().c_str()); });
    return file;
  }());
  return path;
}

void Throw(vv::Ragdoll& r, const vv::RagdollSkeleton& sk, float x) {
  for (int i = 0; i < r.SegmentCount(); ++i) {
    vv::RigidBody& s = r.Segment(i);
    s.transform = sk.rest[i];
    s.SetPosition(s.Position() + vv::Vector3{x, 1.0f, 0});
    vv::Matrix4::ToQuaternion(s.transform, s.orientation);
    s.ClearMotion();
    s.linearVelocity = {0, 1, 10};
    s.flags |= vv::kBodyMoved;
  }
}

void BM_RagdollStep(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  std::string error;
  vv::CollisionMesh mesh;
  if (!vv::demo::BuildFlatTrack(bytes, error) || !mesh.TryLoadFromBytes(bytes.data(), bytes.size(), error)) std::abort();
  vv::PhysicsSurface surfaces[3];
  for (vv::PhysicsSurface& s : surfaces) {
    s.Friction = s.BodyFriction = 1.0f;
    s.collisionFlags = vv::kBodyCollision;
  }
  vv::PhysicsWorld world;
  world.staticMesh = &mesh;
  world.surfaceTable = surfaces;
  const std::string file = DefinitionFile();
  std::vector<std::unique_ptr<vv::Ragdoll>> drivers;
  for (int64_t d = 0; d < state.range(0); ++d) {
    auto r = std::make_unique<vv::Ragdoll>();
    r->Build(file.c_str());
    r->SetGroupId(int32_t(d) + 1);
    Throw(*r, *r->Skeleton(), float(d) * 4.0f);
    for (int i = 0; i < r->SegmentCount(); ++i) {
      world.AddBody(r->Segment(i));
      world.EnableBody(r->Segment(i));
    }
    drivers.push_back(std::move(r));
  }
  int steps = 0;
  for (auto _ : state) {
    if (++steps % 200 == 0) {
      state.PauseTiming();
      for (size_t d = 0; d < drivers.size(); ++d) {
        Throw(*drivers[d], *drivers[d]->Skeleton(), float(d) * 4.0f);
        for (int i = 0; i < drivers[d]->SegmentCount(); ++i) world.UpdateBody(drivers[d]->Segment(i));
      }
      state.ResumeTiming();
    }
    world.Step(0.01f);
    world.RunBodyCallbacks();
  }
  state.counters["contacts"] = world.lastStep.contactsUsed;
  for (auto& r : drivers)
    for (int i = 0; i < r->SegmentCount(); ++i) world.RemoveBody(r->Segment(i));
  drivers.clear();
}
BENCHMARK(BM_RagdollStep)->Arg(1)->Arg(8);

}  // namespace
