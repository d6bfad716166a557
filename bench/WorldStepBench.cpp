// Whole world steps: boxes tumbling on a 200 x 200 m ground mesh (16 to
// 1,000 of them), a stack of 10 boxes and a hanging chain of 20 hinged
// links. Each step is timed on its own after a warm-up, giving the mean and
// the 99th percentile, with the contacts used and dropped, the islands, and
// the heap allocations made inside the steps (counted by replacing the C
// allocator for the whole program), which must be zero.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchIterations.h"
#include "AllocationCounter.h"
#include "StepTimes.h"
#include "core/MersenneTwister.h"
#include "physics/BodyShape.h"
#include "physics/CollisionMesh.h"
#include "physics/CollisionMeshWriter.h"
#include "physics/HingeJoint.h"
#include "physics/PhysicsWorld.h"


namespace {

using namespace vv;

constexpr int kWarmUpSteps = 300;
constexpr int kMeasuredSteps = 1000;

// 200 x 200 m of flat ground in 2 m quads, one body-collision surface.
const CollisionMesh& Ground() {
  static CollisionMesh mesh;
  static bool built = false;
  if (!built) {
    CollisionSource source;
    const int n = 100;
    const float step = 2.0f;
    for (int z = 0; z <= n; ++z)
      for (int x = 0; x <= n; ++x) source.vertices.push_back({{float(x - n / 2) * step, 0.0f, float(z - n / 2) * step}, {}});
    auto at = [&](int x, int z) { return uint32_t(z * (n + 1) + x); };
    for (int z = 0; z < n; ++z)
      for (int x = 0; x < n; ++x) {
        source.triangles.push_back({{at(x, z), at(x, z + 1), at(x + 1, z)}, 1, 0, 0});
        source.triangles.push_back({{at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)}, 1, 0, 0});
      }
    source.gridToWorld = {0.01f, 0.01f, 0.01f};
    std::vector<uint8_t> bytes;
    std::string error;
    if (!WriteCollisionMesh(source, {}, bytes, error) || !mesh.TryLoadFromBytes(bytes.data(), bytes.size(), error))
      std::abort();
    built = true;
  }
  return mesh;
}

struct Box {
  BodyShape shape;
  RigidBody body;
};

void Gravity(float, void* user) {
  auto& body = *static_cast<RigidBody*>(user);
  body.force.y -= 9.81f * body.mass;
}

struct Scene {
  std::unique_ptr<PhysicsWorld> world = std::make_unique<PhysicsWorld>();
  std::vector<std::unique_ptr<Box>> boxes;
  std::vector<std::unique_ptr<HingeJoint>> hinges;
  PhysicsSurface surfaces[2];

  Scene() {
    surfaces[1].collisionFlags = kBodyCollision;
    surfaces[1].BodyFriction = 0.8f;
    surfaces[1].Stiffness = 0.3f;
    world->staticMesh = const_cast<CollisionMesh*>(&Ground());
    world->surfaceTable = surfaces;
  }
  ~Scene() {
    for (auto& hinge : hinges) hinge->Detach();
    for (auto& box : boxes) world->RemoveBody(box->body);
  }
  Box& Add(const Vector3& half, const Vector3& position, float mass) {
    auto box = std::make_unique<Box>();
    box->shape.box.halfExtents = half;
    box->shape.SetUnitInertia(BodyShape::BoxUnitInertia(half));
    RigidBody& body = box->body;
    body.shape = &box->shape;
    body.mass = mass;
    body.inverseMass = 1.0f / mass;
    body.SetPosition(position);
    body.proxy.category = 1;
    body.proxy.collideMask = 1;
    body.userData = &body;
    body.forceCallback = Gravity;
    world->AddBody(body);
    world->EnableBody(body);
    boxes.push_back(std::move(box));
    return *boxes.back();
  }
};

// Boxes of 0.3 to 1 m dropped from up to 4 m, tumbling onto each other and
// the ground, packed so that about a third of them touch another; they are
// kept awake throughout.
void BoxesOnGround(Scene& scene, int count) {
  MersenneTwister random;
  random.Seed(uint32_t(count));
  const float side = 1.6f * std::sqrt(float(count));
  for (int i = 0; i < count; ++i) {
    Vector3 half{0.3f + 0.2f * random.NextUniform(), 0.3f + 0.2f * random.NextUniform(),
                 0.3f + 0.2f * random.NextUniform()};
    Box& box = scene.Add(half, {side * random.NextSigned(), 0.6f + 3.0f * random.NextUniform(), side * random.NextSigned()},
                         10.0f + 40.0f * random.NextUniform());
    Quaternion q;
    Quaternion::FromAxisAngle(Vector3{random.NextSigned(), random.NextSigned(), random.NextSigned()}.Normalized(), q,
                              3.0f * random.NextSigned());
    box.body.SetOrientation(q);
  }
}

void Stack(Scene& scene) {
  for (int i = 0; i < 10; ++i) scene.Add({0.5f, 0.5f, 0.5f}, {0.0f, 0.5f + float(i), 0.0f}, 20.0f);
}

void Chain(Scene& scene) {
  const Vector3 slope = Vector3{1.0f, -1.0f, 0.0f} * (1.0f / std::sqrt(2.0f));
  for (int i = 0; i < 20; ++i) {
    Box& link = scene.Add({0.04f, 0.15f, 0.04f}, slope * (0.15f + 0.3f * float(i)) + Vector3{0.0f, 10.0f, 0.0f}, 1.0f);
    Quaternion q;
    Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, q, 0.25f * 3.14159265f);
    link.body.SetOrientation(q);
    auto hinge = std::make_unique<HingeJoint>();
    hinge->Attach(&link.body, i == 0 ? nullptr : &scene.boxes[size_t(i - 1)]->body);
    hinge->SetAnchor(slope * (0.3f * float(i)) + Vector3{0.0f, 10.0f, 0.0f});
    hinge->SetAxis({0.0f, 0.0f, 1.0f});
    hinge->SetReferenceRotation();
    scene.hinges.push_back(std::move(hinge));
  }
}

void RunSteps(benchmark::State& state, Scene& scene) {
  PhysicsWorld& world = *scene.world;
  for (int step = 0; step < kWarmUpSteps; ++step) world.Step(0.01f);

  bench::StepTimes times(kMeasuredSteps);
  double contacts = 0.0, dropped = 0.0, islands = 0.0, pairs = 0.0;
  for (auto _ : state) {
    times.Time(state, [&] { world.Step(0.01f); });
    contacts += world.lastStep.contactsUsed;
    dropped += world.lastStep.contactsDropped;
    islands += world.lastStep.islands;
    pairs += world.lastStep.pairs;
  }
  times.Report(state);
  const int steps = std::max(times.Steps(), 1);
  state.counters["contacts"] = contacts / steps;
  state.counters["dropped"] = dropped / steps;
  state.counters["islands"] = islands / steps;
  state.counters["pairs"] = pairs / steps;
  state.counters["lcpFailures"] = double(world.lcpFailures);
}

void BM_WorldStepBoxesOnGround(benchmark::State& state) {
  const unsigned long long before = bench::AllocationCount();
  Scene scene;
  BoxesOnGround(scene, int(state.range(0)));
  // Shows that the count works: building the scene does allocate.
  state.counters["setup_allocs"] = double(bench::AllocationCount() - before);
  RunSteps(state, scene);
}
BENCHMARK(BM_WorldStepBoxesOnGround)->Arg(16)->Arg(64)->Arg(256)->Arg(1000)->Iterations(bench::Iterations(kMeasuredSteps))->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WorldStepStackOf10(benchmark::State& state) {
  Scene scene;
  Stack(scene);
  RunSteps(state, scene);
}
BENCHMARK(BM_WorldStepStackOf10)->Iterations(bench::Iterations(kMeasuredSteps))->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WorldStepChainOf20(benchmark::State& state) {
  Scene scene;
  Chain(scene);
  RunSteps(state, scene);
}
BENCHMARK(BM_WorldStepChainOf20)->Iterations(bench::Iterations(kMeasuredSteps))->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
