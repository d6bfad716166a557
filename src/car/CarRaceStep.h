#pragma once

// The cars' share of the race's physics sub-step, and how a frame is cut
// into sub-steps. The race loop runs the participants' own sub-step work,
// then StepCars, then the camera update, as many times a frame as the
// SubStepClock says.

#include <cstdint>
#include <span>

namespace vv {

class Car;
class PhysicsWorld;
class RaceStepObserver;

// The race's updates that follow the world step (the track's and the
// dynamic objects').
using AfterWorldStepHook = void (*)(void* user);

// What a race wraps around the cars' step: its updates right after the world
// step, and an observer told when the cars' step and the world's begin and
// end (none by default).
struct CarStepHooks {
  AfterWorldStepHook afterWorld = nullptr;
  void* user = nullptr;
  RaceStepObserver* observer = nullptr;
};

// One 10 ms sub-step of every car that is in the world: each pass runs for
// all cars before the next starts, so all cars see each other at the same
// phase: PreStep; forces and drivetrain; the world step (and the hook);
// visuals and suspension, accelerations, clocks; surface effects, fire and
// smoke, skid marks, ground probes; parts. The contact effects are the
// race's to ask for once a frame.
void StepCars(PhysicsWorld& world, std::span<Car* const> cars, const CarStepHooks& hooks = {});

// Whole 10 ms sub-steps only: a frame runs as many as the time since the
// last one allows and carries the rest, so the simulated time (and every
// car clock) stays a multiple of 10 ms.
class SubStepClock {
 public:
  static constexpr int32_t kStepMs = 10;
  // The same step in seconds, as the world is stepped by.
  static constexpr float kStepSeconds = 0.01f;

  // The sub-steps this frame runs; negative frames count as none.
  int Advance(int32_t frameMs);
  int32_t CarryMs() const { return carryMs_; }
  // The race time the sub-steps have reached.
  int32_t SimulatedMs() const { return simulatedMs_; }
  void Reset(int32_t raceTimeMs = 0) {
    carryMs_ = 0;
    simulatedMs_ = raceTimeMs;
  }

 private:
  int32_t carryMs_ = 0;
  int32_t simulatedMs_ = 0;
};

}  // namespace vv
