// One race step of a full camera set: every camera of a car's set and a
// track set, each a running clone, updated once with the race step on the
// demo car driving along the track cameras' route. Components only: the
// tracker places the node from the position, target and zoom.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "CarBenchSupport.h"
#include "camera/Camera.h"
#include "camera/CameraBuilder.h"
#include "camera/CameraContext.h"
#include "camera/CameraParticipant.h"
#include "car/Car.h"
#include "car/Participant.h"
#include "render/CameraNode.h"

namespace vv::bench {
namespace {

class PlaceTracker : public CameraTracker {
 public:
  using CameraTracker::CameraTracker;
  std::unique_ptr<CameraTracker> Clone(Camera* owner) const override {
    return std::unique_ptr<CameraTracker>(new PlaceTracker(owner));
  }
  bool Update(float, CameraNode& node) override {
    PositionComponent& p = *owner_->position;
    Vector3 eye;
    if (p.HasFrame()) {
      p.GetFrame(node.local);
      eye = node.local.Translation();
    } else {
      p.GetPosition(eye);
      node.local.SetTranslation(eye);
    }
    const Vector3 look = owner_->target ? owner_->target->GetTarget() : eye;
    node.fov = owner_->zoom->GetFov(std::max((look - eye).Length(), 0.1f));
    return true;
  }
  void Activate(CameraNode*, RigidBody*, RigidBody*) override {}
  int GetType() const override { return 1; }
  void Shake(float) override {}
};

class DemoParticipant : public CameraParticipant {
 public:
  Car* GetCar() const override { return car; }
  Car* car = nullptr;
};

// A camera of the given animation and position types with `n` keys along
// a 400 m route, a target when asked and a zoom of the given type.
std::unique_ptr<Camera> MakeCamera(CameraBuilder& b, int animation, int position, int target, int zoom, int32_t n) {
  std::unique_ptr<Camera> camera(new Camera);
  camera->tracker.reset(new PlaceTracker(camera.get()));
  b.SetCurrentCamera(camera.get());
  b.SetAnimationType(n, animation);
  b.SetPositionType(n, position);
  if (target > 0) b.SetTargetType(n, target);
  b.SetZoomType(n, zoom);
  const float step = n > 1 ? 400.0f / float(n - 1) : 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const Vector3 ground{float(i % 2) * 8.0f, 0.0f, step * float(i)};
    if (animation == 2) b.SetAnimationKey(i, ground);
    if (animation == 3) b.SetAnimationValue(i, 2.0f);
    if (position == 1) b.SetPositionKey1(i, ground + Vector3{-12.0f, 6.0f, 0.0f});
    if (position == 2) b.SetPositionKey2(i, {0.0f, 2.0f, -5.0f - float(i)});
    if (position == 3) b.SetPositionKey3(i, {0.0f, 1.0f, 1.5f});
    if (position == 4) b.SetPositionKey4(i, {0.0f, 0.1f, 0.0f});
    if (target == 1) b.SetTargetKey1(i, ground);
    if (target == 2) b.SetTargetKey2(i, {0.0f, 1.0f, 0.0f});
    if (zoom == 1) b.SetZoomKey1(i, 60.0f);
    if (zoom == 2) b.SetZoomKey2(i, 50.0f, 20.0f);
  }
  b.FinishCamera();
  return camera;
}

void BM_CameraSetUpdate(benchmark::State& state) {
  LoadDemoDatabase();
  FlatTrack track;
  currentTrackServices = &track;
  Participant owner;
  DemoParticipant participant;
  auto car = std::make_unique<Car>(owner, CarServices{}, Car::kLocalHuman, nullptr);
  participant.car = car.get();
  car->seat.cameraSway = {0.2f, 0.1f, -0.3f};

  CameraNode node;
  RigidBody other;
  CameraContext context{&node, &participant, &car->Body(), &car->Body()};
  CameraContext::Install(&context);

  // A car's set (chase, far chase, bumper, driver's eye, orbit) and a
  // track's: ten route cameras along the car's way, on paths and poles.
  CameraBuilder b;
  std::vector<std::unique_ptr<Camera>> templates;
  templates.push_back(MakeCamera(b, 1, 2, 2, 1, 1));
  templates.push_back(MakeCamera(b, 1, 2, 2, 2, 1));
  templates.push_back(MakeCamera(b, 1, 3, 0, 1, 1));
  templates.push_back(MakeCamera(b, 1, 4, 0, 1, 1));
  templates.push_back(MakeCamera(b, 3, 2, 2, 1, 4));
  for (int i = 0; i < 5; ++i) templates.push_back(MakeCamera(b, 2, 1, 1, 2, 12));
  for (int i = 0; i < 5; ++i) templates.push_back(MakeCamera(b, 2, 2, 1, 2, 8));
  std::vector<std::unique_ptr<Camera>> running;
  for (const auto& t : templates) {
    running.push_back(t->Clone());
    running.back()->Activate(&node, &car->Body(), &car->Body());
  }

  float z = 0.0f;
  unsigned long long allocations = 0;
  for (auto _ : state) {
    // The car drives 25 m/s down the route and back.
    z += 0.25f;
    if (z > 400.0f) z = 0.0f;
    car->Body().SetPosition({3.0f, 0.5f, z});
    const unsigned long long before = AllocationCount();
    for (auto& camera : running) camera->Update(0.01f);
    allocations += AllocationCount() - before;
    benchmark::DoNotOptimize(node.local);
  }
  state.counters["cameras"] = double(running.size());
  if (kCountingAllocations) state.counters["allocs/step"] = double(allocations) / double(state.iterations());
  running.clear();
  templates.clear();
  CameraContext::Install(nullptr);
  car.reset();
  currentTrackServices = nullptr;
  FreePropertyDb();
}
BENCHMARK(BM_CameraSetUpdate);

}  // namespace
}  // namespace vv::bench
