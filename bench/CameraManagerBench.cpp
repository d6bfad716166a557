// One race step of the camera manager: 1, 2 or 4 views, each following a
// demo car round the demo loop with the car's chase camera (the car tracker
// probing the loop's collision mesh for the ground and the walls), its
// automatic director choosing among the loop's track cameras meanwhile.
// The camera files come from the built demo archive.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "CarBenchSupport.h"
#include "DemoArchive.h"
#include "DemoLoop.h"
#include "camera/CameraManager.h"
#include "camera/CameraTracker.h"
#include "car/Car.h"
#include "car/Participant.h"
#include "core/MessageQueue.h"
#include "core/QfsManager.h"
#include "physics/CollisionMeshWriter.h"

namespace vv::bench {
namespace {

class DemoDriver : public CameraParticipant {
 public:
  Car* GetCar() const override { return car.get(); }
  CameraList* CarCameras() override { return &cameras; }
  Participant owner;
  std::unique_ptr<Car> car;
  CameraList cameras;
};

// The car at distance s along the loop, facing along the road.
void PlaceOnLoop(Car& car, float s) {
  const demo::DemoTrack& loop = DemoLoop();
  Vector3 right;
  const Vector3 p = loop.CentreAt(s, &right);
  const Vector3 ahead = loop.CentreAt(s + 1.0f) - p;
  Vector3 forward = ahead.Normalized();
  Matrix4 m;
  m.SetRow(0, right);
  m.SetRow(1, forward.Cross(right));
  m.SetRow(2, forward);
  m.SetTranslation(p + Vector3{0.0f, 0.5f, 0.0f});
  car.Body().transform = m;
}

void BM_CameraManagerUpdate(benchmark::State& state) {
  if (!MountDemoArchive(state)) return;
  LoadDemoDatabase();
  std::vector<uint8_t> mesh;
  std::string error;
  WriteCollisionMesh(DemoLoop().collision, CollisionWriteOptions{}, mesh, error);
  FlatTrack track(mesh, kBodyCollision | CameraTracker::kLayerMask);
  currentTrackServices = &track;
  MessageQueue::Acquire();

  const int views = int(state.range(0));
  {
    // The drivers outlive the manager: its views still point at their cars
    // while it goes.
    std::vector<std::unique_ptr<DemoDriver>> drivers;
    CameraManager manager;
    manager.CreatePlayerViews(views);
    manager.LoadTrackCameras("data/tracks/demo/demo1/a/");
    for (int i = 0; i < views; ++i) {
      auto d = std::make_unique<DemoDriver>();
      d->car = std::make_unique<Car>(d->owner, CarServices{}, Car::kLocalHuman, nullptr);
      CameraManager::LoadCarCameraFile(d->car->DataPath() + "camera.ini", d->cameras);
      manager.views[size_t(i)]->SetCar(d.get());
      manager.views[size_t(i)]->playerDirector->SelectCamera(0);
      drivers.push_back(std::move(d));
    }
    // The cars 40 m apart, driving 30 m/s; a lap's first steps choose the
    // cameras before the timing starts.
    float s = 0.0f;
    auto step = [&] {
      s += 0.3f;
      if (s > DemoLoop().length) s -= DemoLoop().length;
      for (size_t i = 0; i < drivers.size(); ++i) PlaceOnLoop(*drivers[i]->car, s + 40.0f * float(i));
      manager.Update(0.01f);
    };
    for (int i = 0; i < 100; ++i) step();
    unsigned long long allocations = 0;
    for (auto _ : state) {
      const unsigned long long before = AllocationCount();
      step();
      allocations += AllocationCount() - before;
      benchmark::DoNotOptimize(manager.views[0]->activeDirector->node.local);
    }
    state.counters["views"] = views;
    if (kCountingAllocations) state.counters["allocs/step"] = double(allocations) / double(state.iterations());
  }
  MessageQueue::Release();
  currentTrackServices = nullptr;
  FreePropertyDb();
  MountArchive(nullptr);
}
BENCHMARK(BM_CameraManagerUpdate)->Arg(1)->Arg(2)->Arg(4);

}  // namespace
}  // namespace vv::bench
