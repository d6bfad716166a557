/*
 * Runs one physics sub-step over a span of cars, and turns frame times into counts of such steps.
 * StepCars prepares the cars, steps the world, calls the hook, then runs the follow-up passes. The
 * clock only counts: its caller has to run the steps Advance returns.
 */
#include "car/CarRaceStep.h"

#include "car/Car.h"
#include "car/Participant.h"
#include "car/RaceStepObserver.h"
#include "physics/PhysicsWorld.h"

namespace vv {

namespace {

// Asked again in each pass, so a car that leaves the world midway drops out of the later ones.
bool Racing(const Car* car) { return car && car->InWorld(); }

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
  // Wrecked cars are back in here: their parts still move.
  for (Car* car : cars)
    if (Racing(car)) car->UpdateParts();
}

}  // namespace

void StepCars(PhysicsWorld& world, std::span<Car* const> cars, const CarStepHooks& hooks) {
  RaceStepObserver* const observer = hooks.observer;
  if (observer) observer->Begin(RaceStepObserver::kCars);
  StepCarsBeforeWorld(world, cars);
  if (observer) observer->Begin(RaceStepObserver::kWorld);
  world.Step(SubStepClock::kStepSeconds);
  // Ends before the hook, whose work thus counts only towards the cars' span.
  if (observer) observer->End(RaceStepObserver::kWorld);
  if (hooks.afterWorld) hooks.afterWorld(hooks.user);
  StepCarsAfterWorld(world, cars);
  if (observer) observer->End(RaceStepObserver::kCars);
}

int SubStepClock::Advance(int32_t frameMs) {
  if (frameMs > 0) carryMs_ += frameMs;
  const int steps = carryMs_ / kStepMs;
  // With 7 ms carried, a 16 ms frame makes 23: 2 steps, 3 ms kept.
  carryMs_ -= steps * kStepMs;
  simulatedMs_ += steps * kStepMs;
  return steps;
}

}  // namespace vv
