// The broad phase and the box-box test on a crowd of 1,000 moving boxes:
// how many broad-phase updates (all 1,000 bodies re-sorted) and how many
// box-box pair tests run per second.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/MersenneTwister.h"
#include "physics/BodyShape.h"
#include "physics/BoxBoxCollide.h"
#include "physics/PhysicsWorld.h"

namespace {

using namespace vv;

// body.shape points at the shape beside it in the same Box, so a Box must keep its address once
// set up; that is why the crowd holds each one through a unique_ptr and not by value in the
// vector.
struct Box {
  BodyShape shape;
  RigidBody body;
  Vector3 velocity;
};

// 1,000 boxes of 0.5 to 2.5 units in a 120 x 120 yard, each moving about
// 0.1 units per step and turning back at the walls.
struct Crowd {
  static constexpr int kBoxes = 1000;
  static constexpr float kYard = 60.0f;

  std::vector<std::unique_ptr<Box>> boxes;
  std::unique_ptr<PhysicsWorld> world = std::make_unique<PhysicsWorld>();

  Crowd() {
    MersenneTwister random;
    // The fixed seed gives every Crowd the same boxes, so the benchmarks below work on the same
    // scene and their rates can be compared.
    random.Seed(1000);
    for (int i = 0; i < kBoxes; ++i) {
      auto box = std::make_unique<Box>();
      // These are half extents: a draw of 0.5 gives 0.75, an edge of 1.5 units.
      Vector3 half{0.25f + random.NextUniform(), 0.25f + random.NextUniform(), 0.25f + random.NextUniform()};
      box->shape.box.halfExtents = half;
      box->shape.SetUnitInertia(BodyShape::BoxUnitInertia(half));
      RigidBody& body = box->body;
      body.shape = &box->shape;
      body.mass = 1.0f;
      body.inverseMass = 1.0f;
      Quaternion q;
      Quaternion::FromAxisAngle({random.NextSigned(), random.NextSigned(), random.NextSigned()}, q,
                                3.0f * random.NextSigned());
      body.SetOrientation(q);
      body.SetPosition({kYard * random.NextSigned(), 2.0f * random.NextUniform(), kYard * random.NextSigned()});
      // Each box's mask holds the category bit that all boxes share, so no pair is ruled out by
      // category.
      body.proxy.category = 1;
      body.proxy.collideMask = 1;
      box->velocity = {0.1f * random.NextSigned(), 0.0f, 0.1f * random.NextSigned()};
      world->AddBody(body);
      world->EnableBody(body);
      boxes.push_back(std::move(box));
    }
  }
  // Runs before the members are destroyed, so each body leaves the world while both still exist.
  ~Crowd() {
    for (auto& box : boxes) world->RemoveBody(box->body);
  }

  // A step past a wall is still stored, and only the next one comes back: x = 59.95 with velocity
  // 0.1 goes to 60.05, flips to -0.1 and returns to 59.95. Nothing here pushes boxes apart, so
  // they pass through each other.
  void Move() {
    for (auto& box : boxes) {
      Vector3 p = box->body.Position() + box->velocity;
      if (p.x < -kYard || p.x > kYard) box->velocity.x = -box->velocity.x;
      if (p.z < -kYard || p.z > kYard) box->velocity.z = -box->velocity.z;
      box->body.SetPosition(p);
    }
  }

  // A pair hangs in the overlap lists of both its boxes; keeping only nodes whose partner has its
  // low bit clear lists it once. The pointers stay the broad phase's, so callers collect them
  // after an update and run no other while using them.
  std::vector<OverlapPair*> Pairs() {
    std::vector<OverlapPair*> pairs;
    for (auto& box : boxes)
      for (OverlapNode* n = box->body.proxy.overlaps; n; n = n->next)
        if (!(n->partner & 1)) pairs.push_back(OverlapPair::FromNode(n));
    return pairs;
  }
};

void BM_BroadphaseUpdate1000MovingBoxes(benchmark::State& state) {
  Crowd crowd;
  int64_t pairs = 0;
  for (auto _ : state) {
    // Moving the boxes is inside the timed loop, so updates/s includes its cost.
    crowd.Move();
    crowd.world->broadphase.UpdateActive(crowd.world->activeBodies);
    pairs += crowd.world->broadphase.PairCount();
  }
  state.counters["updates/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["pairs"] = double(pairs) / double(state.iterations());
}
BENCHMARK(BM_BroadphaseUpdate1000MovingBoxes);

void BM_BoxBoxPairTests1000MovingBoxes(benchmark::State& state) {
  Crowd crowd;
  // The overlap lists are filled by this one update; the boxes then stand still, and each
  // iteration tests the same pairs.
  crowd.world->broadphase.UpdateActive(crowd.world->activeBodies);
  std::vector<OverlapPair*> pairs = crowd.Pairs();
  int64_t tests = 0, touching = 0;
  ContactRecord out[kMaxBoxBoxContacts];
  for (auto _ : state) {
    for (OverlapPair* pair : pairs) {
      const RigidBody& a = *pair->Proxy1()->body;
      const RigidBody& b = *pair->Proxy2()->body;
      int n = BoxBoxContacts(a, b, out, 8);
      // Adds one per touching pair, however many contacts it has.
      touching += n > 0;
      benchmark::DoNotOptimize(out);
    }
    tests += int64_t(pairs.size());
  }
  state.counters["pairs"] = double(pairs.size());
  state.counters["touching"] = double(touching) / double(state.iterations());
  state.counters["pair tests/s"] = benchmark::Counter(double(tests), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoxBoxPairTests1000MovingBoxes);

void BM_BoxBoxOverlap1000MovingBoxes(benchmark::State& state) {
  Crowd crowd;
  crowd.world->broadphase.UpdateActive(crowd.world->activeBodies);
  std::vector<OverlapPair*> pairs = crowd.Pairs();
  int64_t tests = 0;
  for (auto _ : state) {
    for (OverlapPair* pair : pairs) {
      const RigidBody& a = *pair->Proxy1()->body;
      const RigidBody& b = *pair->Proxy2()->body;
      // The result is otherwise unused, so without DoNotOptimize the compiler could drop the test.
      benchmark::DoNotOptimize(BoxBoxOverlap(a, a.shape->box, b.shape->box, b));
    }
    tests += int64_t(pairs.size());
  }
  state.counters["pair tests/s"] = benchmark::Counter(double(tests), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoxBoxOverlap1000MovingBoxes);

}  // namespace
