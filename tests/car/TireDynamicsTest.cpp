// The tire records of a car and the tire model on the flat track.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CarStepTestSupport.h"
#include "FatalTrap.h"

namespace vv::test {
namespace {

using TireDynamics = CarStep;

TEST_F(TireDynamics, EachSurfaceKindGetsARecordOfItsFactorsTimesTheCarsTires) {
  Car& car = Scene().Add({0, 0, 0});
  ASSERT_EQ(car.tireSurfaceCount, GetPropertyDb()->GetTable("Data.Physics.TireDynamics")->GetNumChildren());
  ASSERT_GE(car.tireSurfaceCount, 3);
  const TireSurfaceRecord& asphalt = car.tireSurfaces[0];
  const TireSurfaceRecord& grass = car.tireSurfaces[1];
  // Demo tires: RollingResistance 0.015, ZFriction and XFriction (1, 1).
  EXPECT_FLOAT_EQ(grass.rollingResistance, 4.0f * 0.015f);
  EXPECT_FLOAT_EQ(asphalt.longitudinalFriction[0], 1.25f);
  EXPECT_FLOAT_EQ(grass.lateralFriction[0], 0.55f);
  EXPECT_FLOAT_EQ(grass.slowDown, 0.3f);
  // The zeroed entries make the longitudinal stiffness linear in the load
  // and the camber values are the model's own.
  for (const TireSurfaceRecord& r : {asphalt, grass}) {
    EXPECT_EQ(r.longitudinalStiffness[0], 0.0f);
    EXPECT_EQ(r.longitudinalStiffness[2], 0.0f);
    EXPECT_EQ(r.camberStiffness[0], 50.0f);
    EXPECT_EQ(r.camberStiffness[1], 6.4f);
  }
  // Comparing grass with asphalt cancels the tire's own stiffness, which leaves the ratio of the
  // two surfaces.
  EXPECT_FLOAT_EQ(grass.longitudinalStiffness[1], 0.6f * asphalt.longitudinalStiffness[1]);
  EXPECT_FLOAT_EQ(grass.lateralStiffness[0], 0.6f * asphalt.lateralStiffness[0]);
  // A track surface naming a kind beyond the records reads the first.
  track.surfaces[5].dynamics = car.tireSurfaceCount;
  track.surfaces[6].dynamics = -1;
  EXPECT_EQ(car.TireSurfaceFor(5), &car.tireSurfaces[0]);
  EXPECT_EQ(car.TireSurfaceFor(6), &car.tireSurfaces[0]);
  EXPECT_EQ(car.TireSurfaceFor(1), &grass);
}

TEST_F(TireDynamics, MoreSurfaceKindsThanACarHoldsAreRefused) {
  // The demo table with 31 kinds: asphalt's entry copied as often as it
  // takes.
  std::string source = DemoDatabaseSource();
  const size_t at = source.find("\t\t\tAsphalt = {");
  // The closing text is six characters long: three tabs, a brace, a comma and a newline. Adding 6
  // puts end just behind the whole entry, where the copies can go in without breaking the table.
  const size_t end = source.find("\t\t\t},\n", at) + 6;
  ASSERT_NE(at, std::string::npos);
  const std::string entry = source.substr(at, end - at);
  const int kinds = GetPropertyDb()->GetTable("Data.Physics.TireDynamics")->GetNumChildren();
  std::string more;
  // The copies fill the table up to 31 kinds, one more than a car holds, however many the demo
  // table already has.
  for (int i = 0; i < 31 - kinds; ++i) {
    std::string copy = entry;
    // Each copy needs a key of its own to count as a further child. The 7 is the length of the
    // name it replaces.
    copy.replace(copy.find("Asphalt"), 7, "Kind" + std::to_string(i));
    more += copy;
  }
  source.insert(end, more);
  FreePropertyDb();
  LoadDbSource(source.c_str());
  // Shows that the edited text was loaded with all its kinds; otherwise the trap below would not
  // be about the limit.
  ASSERT_EQ(GetPropertyDb()->GetTable("Data.Physics.TireDynamics")->GetNumChildren(), 31);
  Participant participant;
  EXPECT_FATAL(Car(participant, CarServices{}, 0, nullptr),
               "Data.Physics.TireDynamics has 31 surface kinds; a car holds at most 30");
}

TEST_F(TireDynamics, ALiftedWheelMakesNoForceAndItsSpinRunsDown) {
  Car& car = Scene().Add({0, 0, 0});
  WheelObject& w = car.Wheel(0);
  w.contact = 0;
  w.spin = 20.0f;
  w.brakeTorque = 100.0f;
  // The sums start at zero, so whatever the tire adds to the body would show.
  car.Body().force = car.Body().torque = {};
  w.ComputeTireForces();
  EXPECT_EQ(car.Body().force.Length(), 0.0f);
  EXPECT_EQ(car.Body().torque.Length(), 0.0f);
  EXPECT_EQ(w.reactionTorque, 0.0f);
  // Two parts oppose the forward spin: a rolling part that grows with the spin, and the full brake
  // torque of 100.
  EXPECT_FLOAT_EQ(w.frictionTorque, -(w.mass * 20.0f * 0.00981f * w.radius) - 100.0f);
  EXPECT_EQ(w.tire.slipRatio, 0.0f);
  float before = w.spin;
  // The friction torque is worked out again before each step because the rolling part depends on
  // the present spin. The spin has to fall every time without passing 0.
  for (int i = 0; i < 10; ++i) {
    w.ComputeTireForces();
    w.IntegrateSpin(0.01f);
    EXPECT_LT(w.spin, before);
    EXPECT_GE(w.spin, 0.0f);
    before = w.spin;
  }
  // Spinning backwards, the brake still opposes it.
  w.spin = -5.0f;
  w.ComputeTireForces();
  EXPECT_GT(w.frictionTorque, 0.0f);
}

TEST_F(TireDynamics, AFreeRollingWheelHasNoSlip) {
  Car& car = Scene().Add({0, 0, -100}, 0.0f, 12.0f);
  Scene().Run(20);
  // No world step follows this call, so spin and slip are compared with the velocity the body has
  // now.
  car.PreStep(track.world, false);
  for (int i = 0; i < 2; ++i) {
    // The front wheels of the rear-driven car: neither driven nor braked.
    const WheelObject& w = car.Wheel(i);
    ASSERT_TRUE(w.contact);
    EXPECT_NEAR(w.tire.slipSpeed, 0.0f, 1e-5f) << i;
    // Row 2 of the body's transform is its forward axis. Without slip, spin times radius equals
    // the speed along it.
    const float forward = car.Body().linearVelocity.Dot(car.Body().transform.Row(2));
    EXPECT_NEAR(w.spin * w.radius, forward, 0.05f) << i;  // the contact point pitches a little
    EXPECT_NEAR(w.tire.slipRatio, 0.0f, 1e-4f) << i;
  }
}

TEST_F(TireDynamics, TheSlipRatioStaysWithinItsLimitsWhateverTheDriverDoes) {
  struct Drive {
    const char* name;
    float speed;
    CarControls controls;
  };
  const Drive drives[] = {
      {"wheelspin from rest", 0.0f, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
      {"locked wheels", 30.0f, {0.0f, 1.0f, 1.0f, 0.0f, 0.0f}},
      {"handbrake turn", 20.0f, {1.0f, 0.0f, 1.0f, 0.0f, 1.0f}},
      {"creeping", 0.3f, {0.05f, 0.0f, 0.0f, 0.0f, -0.3f}},
  };
  for (const Drive& drive : drives) {
    // The old scene and its car go before the next one is made, so no spin or slip carries over
    // from one drive to the next.
    scene.reset();
    Car& car = Scene().Add({0, 0, -150}, 0.0f, drive.speed);
    car.GetDrivetrain().gearbox.automatic = true;
    float lowest = 0.0f, highest = 0.0f;
    for (int step = 0; step < 300; ++step) {
      // The controls are set again for every step, which holds them constant through all 300.
      Scene().Run(1, [&](int, int, CarControls& c) { c = drive.controls; });
      for (int i = 0; i < 4; ++i) {
        const TireState& t = car.Wheel(i).tire;
        lowest = std::min(lowest, t.slipRatio);
        highest = std::max(highest, t.slipRatio);
        // The limits alone would not show a NaN slip ratio: std::min and std::max keep their first
        // argument when the comparison is false. The forces are therefore checked at every step.
        ASSERT_TRUE(std::isfinite(t.longitudinalForce) && std::isfinite(t.lateralForce)) << drive.name;
      }
    }
    // The ratio may go further up than down: wheelspin can reach 50, a locked or backward wheel
    // -20.
    EXPECT_GE(lowest, -20.0f) << drive.name;
    EXPECT_LE(highest, 50.0f) << drive.name;
    EXPECT_TRUE(std::isfinite(car.Body().Position().y)) << drive.name;
  }
}

}  // namespace
}  // namespace vv::test
