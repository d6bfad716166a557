// Reads text as the property database's source and, when it compiles, loads
// each car row's drivetrain as a car does (stock and fully tuned) onto four
// wheels set up from the row's tyres, then drives it as the player's
// automatic does: from rest and rolling, full throttle up the gears, a
// shift to reverse, brakes on the wheels. A row the drivetrain cannot turn
// stops with the fatal message naming it; nothing may fault or overflow a
// conversion, and the gears asked for and engaged stay in the gearbox.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzDataFile.h"
#include "car/CarControls.h"
#include "car/CarParameters.h"
#include "car/CarTuning.h"
#include "car/Drivetrain.h"
#include "car/WheelObject.h"
#include "core/PropertyDb.h"
#include "physics/RigidBody.h"

namespace {

// More rows only repeat the work; the demo database has six cars.
constexpr int kMostCars = 8;
constexpr float kKmhToMs = 1.0f / 3.6f;
constexpr float kStep = 0.01f;

void RequireGearsInRange(const vv::Gearbox& g) {
  for (int gear : {g.requestedGear, g.currentGear})
    if (gear < vv::Gearbox::kReverse || gear > g.numGears) std::abort();
}

void Drive(const vv::CarParameters& p, float startSpeed) {
  vv::WheelObject wheels[4];
  for (int i = 0; i < 4; ++i) {
    const vv::AxleTires& t = p.tires.axle[i / 2];
    wheels[i].SetUp(t.mass, t.momentOfInertia, t.radius);
  }
  vv::WheelObject* const list[4] = {&wheels[0], &wheels[1], &wheels[2], &wheels[3]};
  vv::CarControls controls;
  vv::RigidBody body;
  body.transform = vv::Matrix4::Identity();
  body.linearVelocity = {0.0f, 0.0f, startSpeed};
  vv::Drivetrain d;
  d.controls = &controls;
  d.body = &body;
  d.Load(p, p.speedLimit * kKmhToMs, list);
  d.Reset();
  d.MatchSpeed(startSpeed);
  vv::Gearbox& g = d.gearbox;
  RequireGearsInRange(g);
  for (int step = 0; step < 300; ++step) {
    controls.throttle = step < 200 ? 1.0f : 0.0f;
    if (step == 0) g.Shift(1);
    if (step == 200) g.Shift(vv::Gearbox::kReverse);
    if (step > 0 && step < 200 && step % 10 == 0) g.Shift(g.ChooseGear());
    const float brake = step >= 250 ? -2000.0f : 0.0f;
    for (vv::WheelObject& w : wheels) w.frictionTorque = brake;
    d.engine.SetThrottle(controls.throttle);
    d.engine.PreStep();
    d.Update();
    for (vv::WheelObject& w : wheels) w.IntegrateSpin(kStep);
    d.PostStep(kStep);
    // The car rolls with its driven wheels, so the automatic sees speed.
    const vv::WheelObject& driven = wheels[d.layout == vv::Drivetrain::kFrontWheelDrive ? 0 : 2];
    body.linearVelocity.z = driven.spin * driven.radius;
    RequireGearsInRange(g);
  }
}

std::string RowPath(int car) { return "Velvane2.Cars.Car[" + std::to_string(car) + "]"; }

void RunCars() {
  for (int car = 0; car < kMostCars && vv::GetPropertyDb()->HasTable(RowPath(car).c_str()); ++car)
    for (float level : {0.0f, 1.0f}) {
      vv::CarParameters p;
      p.Load(car);
      p.ApplyTuning(vv::CarTuning::Uniform(level));
      for (float speed : {0.0f, 15.0f}) Drive(p, speed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vv::fuzz::ThrowOnFatal();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vv::fuzz::ReadFuzzedDatabase(data, size, RunCars);
  return 0;
}
