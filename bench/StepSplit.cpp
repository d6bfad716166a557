// The wrapped world and car steps: the linker sends every call of them in
// the program here (--wrap), and these call the real ones.

#include "StepSplit.h"

#include <span>

#include "car/CarRaceStep.h"
#include "physics/PhysicsWorld.h"

extern "C" {
// The mangled names of PhysicsWorld::Step(float) and StepCars(...).
void __real__ZN2vv12PhysicsWorld4StepEf(vv::PhysicsWorld* world, float dt);
void __real__ZN2vv8StepCarsERNS_12PhysicsWorldESt4spanIKPNS_3CarELm18446744073709551615EEPFvPvES7_(
    vv::PhysicsWorld& world, std::span<vv::Car* const> cars, void (*hook)(void*), void* user);

void __wrap__ZN2vv12PhysicsWorld4StepEf(vv::PhysicsWorld* world, float dt) {
  vv::bench::TimeInto(vv::bench::StepSplit::Instance().physics,
                      [&] { __real__ZN2vv12PhysicsWorld4StepEf(world, dt); });
}

void __wrap__ZN2vv8StepCarsERNS_12PhysicsWorldESt4spanIKPNS_3CarELm18446744073709551615EEPFvPvES7_(
    vv::PhysicsWorld& world, std::span<vv::Car* const> cars, void (*hook)(void*), void* user) {
  vv::bench::TimeInto(vv::bench::StepSplit::Instance().cars, [&] {
    __real__ZN2vv8StepCarsERNS_12PhysicsWorldESt4spanIKPNS_3CarELm18446744073709551615EEPFvPvES7_(world, cars, hook,
                                                                                                user);
  });
}
}
