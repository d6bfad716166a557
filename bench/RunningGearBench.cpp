// One car's running gear for one sub-step on the flat test track: the
// engine's torque, the drivetrain update, the wheels' spins, the
// drivetrain's post-step and the four wheels' suspension sweeps.

#include <benchmark/benchmark.h>

#include <memory>

#include "CarBenchSupport.h"
#include "car/Car.h"
#include "car/Participant.h"
#include "car/TrackServices.h"
#include "core/PropertyDb.h"

namespace {

void BM_RunningGearSubStep(benchmark::State& state) {
  vv::bench::LoadDemoDatabase();
  vv::bench::FlatTrack track;
  vv::currentTrackServices = &track;
  vv::Participant participant;
  auto car = std::make_unique<vv::Car>(participant, vv::CarServices{}, 0, nullptr);
  const float hubY = car->Tires().axle[vv::kFrontAxle].radius - car->Physics().centerOfMass.y;
  const vv::Vector3 rest[4] = {{0.75f, hubY, 1.3f}, {-0.75f, hubY, 1.3f}, {-0.75f, hubY, -1.2f}, {0.75f, hubY, -1.2f}};
  for (int i = 0; i < 4; ++i) car->wheelRestPositions[i] = rest[i];
  car->SetUpWheels();
  car->Body().SetPosition({0, 0.7f, 0});
  car->controls.throttle = 1.0f;
  vv::Drivetrain& d = car->GetDrivetrain();
  d.gearbox.Shift(1);
  int step = 0;
  for (auto _ : state) {
    // Cruising: the road holds the driven wheels back, and every few
    // seconds the car starts again from rest.
    if (++step % 500 == 0) {
      d.Reset();
      d.gearbox.Shift(1);
    }
    car->Wheel(2).reactionTorque = car->Wheel(3).reactionTorque = -80.0f;
    d.engine.SetThrottle(car->controls.throttle);
    d.engine.PreStep();
    d.Update();
    for (int i = 0; i < 4; ++i) car->Wheel(i).IntegrateSpin(0.01f);
    d.PostStep(0.01f);
    car->UpdateSuspension();
    benchmark::DoNotOptimize(car->suspensionStates[0].length);
  }
  car.reset();
  vv::currentTrackServices = nullptr;
  vv::FreePropertyDb();
}
BENCHMARK(BM_RunningGearSubStep);

}  // namespace
