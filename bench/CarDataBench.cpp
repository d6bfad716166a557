#include <benchmark/benchmark.h>

#include "car/AccelerationModel.h"
#include "car/CarParameters.h"

namespace vv {
namespace {

// The demo car's stock engine, without the database.
CarParameters DemoLikeCar() {
  CarParameters p;
  EngineParameters& e = p.engine;
  e.peakPowerRpm = 6000;
  e.peakPower = 110000;
  e.peakTorqueRpm = 4000;
  e.peakTorque = 200;
  e.redLineRpm = 6500;
  e.rpmLimit = 500;
  e.zeroPowerRpm = 500;
  e.idleRpm = 900;
  e.inertiaEngine = 0.15f;
  e.BuildTorqueCurve(200);
  const float ratios[] = {-3.2f, 3.5f, 2.1f, 1.45f, 1.1f, 0.92f, 0.8f};
  for (int g = 0; g <= 6; ++g) p.gearbox.gear[g] = {ratios[g], 0.01f};
  p.gearbox.numGears = 6;
  p.gearbox.endRatio = 3.9f;
  p.body.rearTraction = true;
  p.rearDifferential.inertia = 0.08f;
  p.tires.axle[kRearAxle] = {0.31f, 0.22f, 15, 0.85f, 0};
  p.tires.optimalSlipRatio = 0.1f;
  p.mass = 1140;
  p.speedLimit = 200;
  return p;
}

// The engine's per-step lookup: four wheels' worth of rpm values a step.
void BM_EngineGetTorque(benchmark::State& state) {
  const CarParameters p = DemoLikeCar();
  float rpm = 600;
  for (auto _ : state) {
    rpm = rpm > 6900 ? 600 : rpm + 37.3f;
    benchmark::DoNotOptimize(p.engine.GetTorque(rpm, 80, 200));
  }
}
BENCHMARK(BM_EngineGetTorque);

// One garage rating of acceleration: up to 1,500 steps of the point mass.
void BM_AccelerationTimeToSpeed(benchmark::State& state) {
  AccelerationModel model;
  model.Init(DemoLikeCar());
  for (auto _ : state) benchmark::DoNotOptimize(model.TimeToSpeed(1500));
}
BENCHMARK(BM_AccelerationTimeToSpeed);

}  // namespace
}  // namespace vv
