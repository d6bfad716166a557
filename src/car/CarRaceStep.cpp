#include "car/CarRaceStep.h"

#include "car/Car.h"
#include "car/Participant.h"
#include "physics/PhysicsWorld.h"

namespace vv {

namespace {

bool Racing(const Car* car) { return car && car->InWorld(); }

}  // namespace

void StepCarsBeforeWorld(PhysicsWorld& world, std::span<Car* const> cars) {
  for (Car* car : cars)
    if (Racing(car)) car->PreStep(world, false);
  for (Car* car : cars) {
    if (!Racing(car)) continue;
    car->ComputeForces();
    car->GetDrivetrain().Update();
  }
}

void StepCarsAfterWorld(PhysicsWorld& world, std::span<Car* const> cars) {
  for (Car* car : cars)
    if (Racing(car)) car->SyncVisuals();
  for (Car* car : cars)
    if (Racing(car)) car->UpdateAcceleration();
  for (Car* car : cars)
    if (Racing(car)) car->AdvanceClock(world);
  // The four effect passes leave a wrecked car out.
  auto effects = [](const Car* car) { return Racing(car) && !car->GetParticipant().wrecked; };
  for (Car* car : cars)
    if (effects(car)) car->UpdateSurfaceEffects();
  for (Car* car : cars)
    if (effects(car)) car->UpdateFireAndSmoke();
  for (Car* car : cars)
    if (effects(car)) car->EmitTireEffects();
  for (Car* car : cars)
    if (effects(car)) car->ProbeGround();
  for (Car* car : cars)
    if (Racing(car)) car->UpdateParts();
}

void StepCars(PhysicsWorld& world, std::span<Car* const> cars, AfterWorldStepHook hook, void* user) {
  StepCarsBeforeWorld(world, cars);
  world.Step(SubStepClock::kStepSeconds);
  if (hook) hook(user);
  StepCarsAfterWorld(world, cars);
}

int SubStepClock::Advance(int32_t frameMs) {
  if (frameMs > 0) carryMs_ += frameMs;
  const int steps = carryMs_ / kStepMs;
  carryMs_ -= steps * kStepMs;
  simulatedMs_ += steps * kStepMs;
  return steps;
}

}  // namespace vv
