// Eight demo cars driving circles on the flat test track through the
// race's whole car sub-step: controls, every wheel's suspension and tire,
// the body forces and assists, the drivetrain, the world step and the
// once-a-frame work, with or without the effects each car asks of the
// world's particle emitter. Each 10 ms sub-step is timed on its own after a
// warm-up (mean and 99th percentile) with the heap allocations inside the
// timed steps, which must be zero. The budget of a whole race step is 1 ms.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "BenchIterations.h"
#include "BenchDevice.h"
#include "CarBenchSupport.h"
#include "DemoArchives.h"
#include "StepTimes.h"
#include "car/Car.h"
#include "car/CarRaceStep.h"
#include "car/Participant.h"
#include "car/ParticleEmitter.h"
#include "render/TextureCache.h"
#include "world/CarParticleEmitter.h"
#include "world/ParticleSystem.h"

namespace {

using namespace vv;

constexpr int kCars = 8;
constexpr int kWarmUpSteps = 300;
constexpr int kMeasuredSteps = 1000;

// The world's particle emitter installed on a particle system whose view
// sees the whole track, as in a race.
struct EffectsOn {
  EffectsOn() {
    ParticleView& view = particles->MutableView(0);
    view.cameraPosition = {0, 50, 0};
    view.farSquared = 500 * 500;
    view.screenSizeFactor = 1000;
    currentParticleEmitter = &emitter;
  }
  ~EffectsOn() { currentParticleEmitter = nullptr; }
  // The race's per-frame work: the particles' tick and the contact effects;
  // the lists are emptied now and then, as drawing would.
  void Frame(std::span<Car* const> cars) {
    for (Car* car : cars) car->EmitContactEffects();
    particles->Update(SubStepClock::kStepMs);
    if (particles->View(0).billboardCount > 6000) particles->Reset();
  }
  Acquired<ParticleSystem> particles;
  CarParticleEmitter emitter;
};

// Eight cars stepped as the race steps them; each car made by `make`.
void RunEightCars(benchmark::State& state, void (*make)(Car& car), bool effects = false) {
  bench::LoadDemoDatabase();
  std::unique_ptr<EffectsOn> fx;
  if (effects) fx = std::make_unique<EffectsOn>();
  auto track = std::make_unique<bench::FlatTrack>();
  currentTrackServices = track.get();
  Participant participants[kCars];
  std::vector<std::unique_ptr<Car>> cars;
  std::vector<Car*> pointers;
  for (int i = 0; i < kCars; ++i) {
    participants[i].playerNumber = i + 1;
    participants[i].local = i == 0;
    cars.push_back(std::make_unique<Car>(participants[i], CarServices{}, 0, nullptr));
    Car& car = *cars.back();
    make(car);
    car.SetInWorld(true);
    car.Teleport({float(i % 4) * 60.0f - 90.0f, 0.0f, float(i / 4) * 80.0f - 140.0f}, Matrix4::Identity(), 10.0f);
    pointers.push_back(&car);
  }
  SubStepClock clock;
  auto subStep = [&] {
    const int32_t start = clock.SimulatedMs();
    clock.Advance(SubStepClock::kStepMs);
    for (int i = 0; i < kCars; ++i) {
      Car& car = *cars[size_t(i)];
      car.controls.throttle = 0.5f + 0.05f * float(i);
      car.controls.steering = i % 2 ? 0.3f : -0.3f;
      Gearbox& gearbox = car.GetDrivetrain().gearbox;
      gearbox.Shift(gearbox.ChooseGear());
      car.ApplyControls(SubStepClock::kStepMs, start);
    }
    StepCars(track->world, pointers);
    if (fx) fx->Frame(pointers);
    for (Car* car : pointers) car->PostStep();
  };
  for (int step = 0; step < kWarmUpSteps; ++step) subStep();

  bench::StepTimes times(kMeasuredSteps);
  for (auto _ : state) times.Time(state, subStep);
  times.Report(state);
  float speed = 0.0f;
  int down = 0;
  for (Car* car : pointers) {
    speed += car->Body().linearVelocity.Length() / kCars;
    for (int w = 0; w < 4; ++w) down += car->Wheel(w).contact;
  }
  state.counters["mean_speed"] = speed;
  state.counters["wheels_down"] = down;

  for (Car* car : pointers) car->SetInWorld(false);
  cars.clear();
  track.reset();
  currentTrackServices = nullptr;
  fx.reset();
  FreePropertyDb();
}
void BM_CarSubStepEightCars(benchmark::State& state) { RunEightCars(state, bench::BuildDemoBody); }
BENCHMARK(BM_CarSubStepEightCars)->Iterations(bench::Iterations(kMeasuredSteps))->UseManualTime()->Unit(benchmark::kMicrosecond);

// Runs `body` with the demo car's files served from memory, as the car
// loader reads them, and a texture cache on the headless device.
template <class Body>
void WithDemoCarFiles(Body body) {
  SetCurrentRenderer(bench::HeadlessDevice());
  ShutdownFileSystem();
  ArchiveManager::Install<demo::DemoArchives>();
  auto* archives = static_cast<demo::DemoArchives*>(ArchiveManager::Acquire());  // the file system's hold
  ArchiveManager::Install(nullptr);
  std::string error;
  if (!demo::BuildDemoCarFolders(VELVANE_DEMO_SOURCE_DIR, nullptr, *archives, error)) std::abort();
  {
    Acquired<TextureCache> textures;
    body();
    textures->ReleaseBucket(2);
  }
  ShutdownFileSystem();
}

// The same with the demo car loaded from its files (served from memory):
// its parts, crash meshes, lights, skid marks, shadows and rig kept up
// every step as well.
void BM_CarSubStepEightLoadedCars(benchmark::State& state) {
  WithDemoCarFiles([&] { RunEightCars(state, [](Car& car) { car.LoadAssets(nullptr); }); });
}
BENCHMARK(BM_CarSubStepEightLoadedCars)->Iterations(bench::Iterations(kMeasuredSteps))->UseManualTime()->Unit(benchmark::kMicrosecond);

// The loaded cars with their effects: tire spray and ground probes, exhaust
// and fire, and the contact effects once a frame.
void BM_CarSubStepEightLoadedCarsWithEffects(benchmark::State& state) {
  WithDemoCarFiles([&] { RunEightCars(state, [](Car& car) { car.LoadAssets(nullptr); }, true); });
}
BENCHMARK(BM_CarSubStepEightLoadedCarsWithEffects)
    ->Iterations(bench::Iterations(kMeasuredSteps))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// One damage pass of the loaded demo car over N contacts spread over its
// front half, each strong enough to dent, break and damage: the dents of
// the body and the parts, windows, tires, engine, lights and the boxes.
// The car is repaired (untimed) every 16 passes, so the dents keep moving
// vertices.
void BM_CarDamagePass(benchmark::State& state) {
  WithDemoCarFiles([&] {
    bench::LoadDemoDatabase();
    auto track = std::make_unique<bench::FlatTrack>();
    currentTrackServices = track.get();
    Participant participant;
    auto car = std::make_unique<Car>(participant, CarServices{}, Car::kLocalHuman, nullptr);
    car->LoadAssets(nullptr);
    car->SetInWorld(true);
    car->Teleport({}, Matrix4::Identity(), 0.0f);
    const Car::CollisionBox& box = car->collisionFull;
    const int count = int(state.range(0));
    std::vector<CarContact> contacts(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      // Round the front half: from the left side over the nose to the right.
      const float a = 3.1415927f * (float(i) + 0.5f) / float(count);
      CarContact& c = contacts[size_t(i)];
      c.localNormal = {std::cos(a), 0.0f, -std::sin(a)};
      c.localPosition = {box.centre.x - c.localNormal.x * box.halfExtents.x, box.centre.y,
                         box.centre.z - c.localNormal.z * box.halfExtents.z};
      c.impulse = 2.0f * car->Body().mass;
      c.share = 1.0f;
    }
    int64_t passes = 0;
    for (auto _ : state) {
      if (passes++ % 16 == 0) car->Repair();
      for (const CarContact& c : contacts) car->CollectedContacts().Append(c);
      car->damageTurn = car->boxTurn = true;
      const auto start = std::chrono::steady_clock::now();
      car->ApplyCollisionDamage();
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["damage"] = car->totalDamage;
    car->SetInWorld(false);
    car.reset();
    track.reset();
    currentTrackServices = nullptr;
    FreePropertyDb();
  });
}
BENCHMARK(BM_CarDamagePass)->Arg(4)->Arg(16)->Arg(64)->Iterations(bench::Iterations(2000))->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
