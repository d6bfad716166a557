/*
 * Places cars over a flat track, lets the suspension settle and checks what each wheel finds: its
 * contact, surface, suspension length and overrun into the bump stop. Most tests build a car with
 * MakeCar, put it somewhere with Place and run Settle before they read the wheel and suspension
 * states. Others take a wheel off and follow its loose body through the world until it is hung
 * back on, or step a wheel's spin directly. Surface ids and tire kinds outside their tables must
 * fall back to the first row.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "RunningGearTestSupport.h"
#include "car/TrackSurfaces.h"

namespace vv {
namespace {

using test::RunningGear;

constexpr float kTwoPi = 6.2831853f;

// The length at which a wheel under a level body at `height` over flat
// ground touches it: the hub is one radius above the model's ground plane.
float GroundLength(const Car& car, float height) { return height - car.Physics().centerOfMass.y; }

TEST_F(RunningGear, WheelsFindTheGroundAtTheExpectedLengthAndItsSurface) {
  // Left wheels (x > 0) over the grass strip from x = 30, right wheels on
  // asphalt.
  Car& c = MakeCar();
  Place({30.5f, 0.7f, 0});
  Settle();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const WheelObject& w = c.Wheel(i);
    EXPECT_EQ(w.contact, 1);
    EXPECT_NEAR(c.suspensionStates[i].length, GroundLength(c, 0.7f), 1e-4f);
    // The wheel hangs below its hub by exactly the suspension's length, so the two values must
    // move together.
    EXPECT_NEAR(w.local.Translation().y, w.hub.y - c.suspensionStates[i].length, 1e-6f);
    const int surface = w.hub.x > 0 ? demo::kFlatGrass : demo::kFlatAsphalt;
    EXPECT_EQ(c.wheelSurfaceIds[i], surface);
    EXPECT_EQ(w.surface, &c.tireSurfaces[surface]);
    EXPECT_NEAR(c.wheelContactPoints[i].y, 0.0f, 1e-4f);
    EXPECT_NEAR(c.wheelFaceNormals[i].y, 1.0f, 1e-5f);
    // The ground is within reach of the travel here, so nothing is left for the bump stop.
    EXPECT_EQ(c.suspensionStates[i].overrun, 0.0f);
    EXPECT_NEAR(c.suspensionStates[i].compressionSpeed, 0.0f, 1e-3f);
  }
}

TEST_F(RunningGear, OverEmptyGroundEveryWheelHangsAtItsMaximumLength) {
  // Springs whose free length reaches past the travel.
  test::LoadEditedDemoDatabase({{"FrontRestLength = vector2(0.35, 0.3)", "FrontRestLength = vector2(0.55, 0.5)"},
                                 {"RearRestLength = vector2(0.35, 0.3)", "RearRestLength = vector2(0.55, 0.5)"}});
  Car& c = MakeCar();
  Place({300, 0.7f, 0});  // beyond the plane's edge
  Settle();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c.Wheel(i).contact, 0) << i;
    EXPECT_NEAR(c.suspensionStates[i].length, c.suspensionStates[i].maxLength, 1e-6f) << i;
  }
  // The demo row's springs are shorter than the travel: its wheels hang
  // where the spring carries the wheel's weight. No track at all is the
  // same as empty ground.
  for (TrackServices* services : {static_cast<TrackServices*>(&track), static_cast<TrackServices*>(nullptr)}) {
    currentTrackServices = services;
    // The edited springs are dropped before the demo row is loaded again. MakeCar then builds a
    // new car from it, so the loop goes through car and no longer through c.
    FreePropertyDb();
    test::LoadDemoDatabase();
    MakeCar();
    Place({300, 0.7f, 0});
    Settle(200);
    const float wheelWeight = car->Tires().axle[kFrontAxle].mass * 9.81f;
    for (int i = 0; i < 4; ++i) {
      const SuspensionState& s = car->suspensionStates[i];
      EXPECT_EQ(car->Wheel(i).contact, 0) << i;
      // The hanging wheel comes to rest where the spring's pull equals its weight: stiffness x
      // (length - restLength) = mass x 9.81.
      EXPECT_NEAR(s.length, s.restLength + wheelWeight / s.stiffness, 1e-4f) << i;
    }
  }
}

TEST_F(RunningGear, GroundAboveTheTravelGivesTheBumpStopItsOverrun) {
  Car& c = MakeCar(0.5f);
  Place({40, 0.5f, 0});  // all four on the grass
  c.SetInWorld(true);
  world.DisableBody(c.Body());
  world.EnableBody(c.Body());
  Settle(3);
  // The suspension can't get shorter than minLength, so the part of the ground's height it can't
  // take up becomes the overrun. The check below it makes sure that the chosen height really gives
  // one.
  const float overrun = c.suspensionStates[0].minLength - GroundLength(c, 0.5f);
  ASSERT_GT(overrun, 0.05f);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c.Wheel(i).contact, 1) << i;
    EXPECT_NEAR(c.suspensionStates[i].length, c.suspensionStates[i].minLength, 1e-6f) << i;
    EXPECT_NEAR(c.suspensionStates[i].overrun, overrun, 1e-4f) << i;
  }
  // A surface id outside the track's tables reads row 0 (asphalt), not
  // memory beyond them.
  c.wheelSurfaceIds[0] = 200;

  world.Step(0.01f);
  int bumpStops = 0;
  for (int k = 0; k < world.contactCount; ++k) {
    const ContactJoint& joint = world.contactJoints[size_t(k)];
    // Keeps only the contacts between the car's body and the fixed ground, which has no body of
    // its own.
    if (joint.node1.body != &c.Body() || joint.node2.body != nullptr) continue;
    ++bumpStops;
    EXPECT_NEAR(joint.contact->depth, overrun, 1e-4f);
    EXPECT_NEAR(joint.contact->normal.y, 1.0f, 1e-5f);
    // The car stands at x = 40, z = 0, so the signs around that point tell the wheels apart. Only
    // the front left contact may use the stiffness of asphalt; the other three keep that of grass.
    const bool first = joint.contact->position.x > 40;  // wheel 0 is front left
    const bool nearFront = joint.contact->position.z > 0;
    const float stiffness = first && nearFront ? track.surfaces[0].stiffness : track.surfaces[1].stiffness;
    // The bounce is a product of three factors: the surface's stiffness, the bump stop's
    // restitution and the body's own bounce.
    EXPECT_FLOAT_EQ(joint.bounce, stiffness * c.suspensionStates[0].bumpStopRestitution * c.Body().bounce);
  }
  // Without this count the test would also pass if no contact were made.
  EXPECT_EQ(bumpStops, 4);
  c.SetInWorld(false);
}

TEST_F(RunningGear, SurfaceIdsOutsideTheTablesReadRowZero) {
  const struct {
    int32_t id, row;
  } cases[] = {{0, 0}, {2, 2}, {63, 63}, {64, 0}, {255, 0}, {-1, 0}, {1 << 20, 0}};
  // Row 63 is the last one. 64 and the ids above it, like the negative one, read row 0 instead of
  // being clamped to the nearest end.
  for (const auto& k : cases) {
    EXPECT_EQ(BoundedSurfaceId(k.id), k.row) << k.id;
    EXPECT_EQ(&SurfaceTypeOf(track, k.id), &track.surfaces[k.row]) << k.id;
    EXPECT_EQ(&PhysicsSurfaceOf(track, k.id), &track.physics[k.row]) << k.id;
  }
  // A tire kind beyond the car's records reads its first.
  Car& c = MakeCar();
  // 29 is an index that a car's 30 records could have, but this car fills fewer, so the limit must
  // be the number in use.
  track.surfaces[5].dynamics = 29;
  EXPECT_EQ(c.TireSurfaceFor(5), &c.tireSurfaces[0]);
  EXPECT_EQ(c.TireSurfaceFor(2), &c.tireSurfaces[2]);
}

TEST_F(RunningGear, PlacedCarsFindTheirWheelsContactsWithoutMovingThem) {
  Car& c = MakeCar();
  Place({30.5f, 0.7f, 0});
  Settle();
  // Clears the contacts and writes a surface id that neither side has, so the values checked below
  // must come from AddWheelContacts.
  for (int i = 0; i < 4; ++i) c.Wheel(i).contact = 0, c.wheelSurfaceIds[i] = 9;
  const float length = c.suspensionStates[0].length;
  c.AddWheelContacts();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c.Wheel(i).contact, 1) << i;
    EXPECT_EQ(c.wheelSurfaceIds[i], c.Wheel(i).hub.x > 0 ? demo::kFlatGrass : demo::kFlatAsphalt) << i;
  }
  // The suspension keeps its settled length; only the contact data is new.
  EXPECT_EQ(c.suspensionStates[0].length, length);
  // Lifted by 10 cm the wheels no longer touch.
  Place({30.5f, 0.8f, 0});
  // Because the lengths don't follow the body, raising it by 10 cm lifts the wheels off the ground
  // with it.
  c.AddWheelContacts();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c.Wheel(i).contact, 0) << i;
}

TEST_F(RunningGear, ADetachedWheelLeavesTheHubHalfARadiusAboveTheGround) {
  Car& c = MakeCar(0.62f);
  c.SetInWorld(true);
  Settle();
  // Both front wheels, so that the anti-roll bar does not lift one.
  c.Wheel(0).Detach();
  c.Wheel(1).Detach();
  Settle();
  for (int i = 0; i < 4; ++i) {
    // A mounted wheel holds the hub one radius above the ground. With the wheel off the hub sinks
    // to half of that, so the suspension gets longer by radius / 2, and the corner still counts as
    // touching.
    const float allowance = i < 2 ? c.Wheel(i).radius / 2 : 0.0f;
    EXPECT_NEAR(c.suspensionStates[i].length, GroundLength(c, 0.62f) + allowance, 1e-4f) << i;
    EXPECT_EQ(c.Wheel(i).contact, 1) << i;
  }
  c.SetInWorld(false);
}

TEST_F(RunningGear, ALooseWheelFallsCollidesAndRests) {
  Car& c = MakeCar(2.0f);
  MeshNode tire;
  c.Wheel(1).AttachNode(tire);
  c.SetInWorld(true);
  world.DisableBody(c.Body());  // the car is held where it is
  Settle();
  // The tire's world transform has to be current before Detach, because the loose body starts from
  // it.
  SceneNode::UpdateWorldTransforms(c.RootNode());
  const Vector3 start = tire.world.Translation();
  ASSERT_GT(start.y, 1.0f);

  c.Wheel(1).Detach();
  RigidBody& loose = c.Wheel(1).LooseBody();
  EXPECT_EQ(loose.Position(), start);
  EXPECT_EQ(tire.parent, nullptr);
  // Off the car, the tire model belongs to the wheel's own visual link; Reattach gives it back to
  // the car's.
  EXPECT_EQ(tire.visualLink, &c.Wheel(1).visualLink);
  float lowest = start.y;
  // 400 steps of 0.01 s are 4 seconds, enough to fall from above 1 m and come to rest.
  for (int step = 0; step < 400; ++step) {
    world.Step(0.01f);
    // The world step moves the body, and the callbacks pass its position on to the tire model and
    // its visual link.
    world.RunBodyCallbacks();
    lowest = std::min(lowest, loose.Position().y);
  }
  const float r = c.Wheel(1).radius;
  EXPECT_GT(lowest, r - 0.05f);  // it never sank into the ground
  // A resting wheel's centre is one radius above the ground.
  EXPECT_NEAR(loose.Position().y, r, 0.02f);
  EXPECT_NEAR(loose.Position().x, start.x, 0.05f);
  EXPECT_LT(loose.linearVelocity.Length(), 0.2f);
  // The tire model follows the body.
  EXPECT_EQ(tire.world.Translation(), loose.Position());
  EXPECT_EQ(c.Wheel(1).visualLink.centre, loose.Position());

  c.Wheel(1).Reattach();
  EXPECT_FALSE(loose.flags & kBodyInWorld);
  EXPECT_EQ(tire.parent, static_cast<SceneNode*>(&c.Wheel(1)));
  EXPECT_EQ(c.Wheel(1).firstChild, &tire);
  EXPECT_EQ(tire.local, Matrix4::Identity());
  EXPECT_EQ(tire.visualLink, &c.visualLink);
  c.SetInWorld(false);
}

TEST_F(RunningGear, DetachingAndReattachingTwiceChangeNothing) {
  Car& c = MakeCar();
  MeshNode tire;
  c.Wheel(2).AttachNode(tire);
  c.SetInWorld(true);
  // Counted with the car already in the world, so each difference is the loose wheel alone.
  const size_t bodies = world.activeBodies.Count();
  c.Wheel(2).Detach();
  EXPECT_EQ(world.activeBodies.Count(), bodies + 1);
  // The new position is a mark: a second Detach that did its work again would put the body back at
  // the wheel.
  c.Wheel(2).LooseBody().SetPosition({1, 2, 3});
  c.Wheel(2).Detach();
  EXPECT_EQ(world.activeBodies.Count(), bodies + 1);
  EXPECT_EQ(c.Wheel(2).LooseBody().Position(), Vector3(1, 2, 3));
  c.Wheel(2).Reattach();
  c.Wheel(2).Reattach();
  EXPECT_EQ(world.activeBodies.Count(), bodies);
  EXPECT_EQ(c.Wheel(2).firstChild, &tire);
  EXPECT_EQ(tire.nextSibling, nullptr);  // hung once only
  // A car destroyed with a wheel off takes the loose body out of the world.
  c.Wheel(2).Detach();
  car.reset();
  // Nothing is left, so the car's own body has gone as well as the loose one.
  EXPECT_EQ(world.activeBodies.Count(), 0u);
}

TEST_F(RunningGear, ALooseWheelStartsWithItsSpinLimited) {
  Car& c = MakeCar();
  MeshNode tire;
  c.Wheel(0).AttachNode(tire);
  c.SetInWorld(true);
  c.Body().linearVelocity = {0, 0, 5};
  c.Body().angularVelocity = {0, 1, 0};
  SceneNode::UpdateWorldTransforms(c.RootNode());
  const Vector3 axle = tire.world.Row(0);
  // The loose wheel moves as that point of the car did: the car's velocity plus its angular
  // velocity crossed with this offset.
  const Vector3 offset = tire.world.Translation() - c.Body().Position();
  const struct {
    float spin, loose;
  } cases[] = {{50, 10}, {-3, -3}, {-40, -10}, {0, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.spin);
    c.Wheel(0).spin = k.spin;
    c.Wheel(0).Detach();
    const RigidBody& loose = c.Wheel(0).LooseBody();
    // The spin is limited to 10 either way about the tire's axle, so 50 becomes 10 and -40 becomes
    // -10, while -3 stays. The car's own turning is not added to it.
    EXPECT_EQ(loose.angularVelocity, axle * k.loose);
    const Vector3 expected = Vector3(0, 0, 5) + Vector3(0, 1, 0).Cross(offset);
    EXPECT_EQ(loose.linearVelocity, expected);
    // The wheel must be back on for the next case, since Detach does nothing to a wheel that is
    // already off.
    c.Wheel(0).Reattach();
  }
  c.SetInWorld(false);
}

TEST_F(RunningGear, WheelSpinsStopAtZeroAndTheAngleWraps) {
  Car& c = MakeCar();
  const float dt = 0.01f;
  // An undriven wheel at rest pushed forward crawls off, its slip relaxed
  // afresh; pushed back from a forward spin it turns round the same way.
  WheelObject& front = c.Wheel(0);
  // A slip left over from before must be gone once the wheel starts to crawl or turns round.
  front.tire.slipRatio = 0.3f;
  front.reactionTorque = 50.0f;
  front.IntegrateSpin(dt);
  EXPECT_EQ(front.spin, 0.0001f);
  EXPECT_EQ(front.tire.slipRatio, 0.0f);
  front.spin = 0.1f;
  front.tire.slipRatio = 0.3f;
  // Strong enough to carry the spin of 0.1 past zero within one step. The spin then becomes a tiny
  // -0.0001 instead of the full overshoot.
  front.reactionTorque = -5000.0f;
  front.IntegrateSpin(dt);
  EXPECT_EQ(front.spin, -0.0001f);
  EXPECT_EQ(front.tire.slipRatio, 0.0f);
  // Friction slows it to a stop, never beyond.
  front.spin = 10.0f;
  front.reactionTorque = 0.0f;
  front.frictionTorque = -40.0f;
  front.IntegrateSpin(dt);
  EXPECT_FLOAT_EQ(front.spin, 10.0f - dt * 40.0f / front.inertia);
  // This would take the spin far below zero in a single step, but friction can only stop a wheel,
  // not turn it back.
  front.frictionTorque = -1e6f;
  front.IntegrateSpin(dt);
  EXPECT_EQ(front.spin, 0.0f);

  // A driven wheel whose spin would change sign stops.
  WheelObject& rear = c.Wheel(2);
  Differential& diff = c.GetDrivetrain().differentials[0];
  rear.spin = 1.0f;
  // 1 - 500 x 0.01 = -4 would change the sign, so the wheel stops at 0. A driven wheel takes its
  // acceleration from the differential and not from the torques used above.
  diff.outputAcceleration[0] = -500.0f;
  rear.IntegrateSpin(dt);
  EXPECT_EQ(rear.spin, 0.0f);
  rear.spin = -1.0f;
  diff.outputAcceleration[0] = 500.0f;
  rear.IntegrateSpin(dt);
  EXPECT_EQ(rear.spin, 0.0f);
  diff.outputAcceleration[0] = 50.0f;
  rear.IntegrateSpin(dt);
  // Starting from 0 is no change of sign, so the step counts in full: 50 x 0.01 = 0.5.
  EXPECT_FLOAT_EQ(rear.spin, 0.5f);

  // The spin angle stays within a turn.
  const struct {
    float angle, spin, wrapped;
  } angles[] = {{7.0f, 0.0f, 7.0f - kTwoPi}, {0.0f, -100.0f, kTwoPi - 1.0f}, {1.0f, 0.0f, 1.0f}};
  for (const auto& k : angles) {
    SCOPED_TRACE(k.angle);
    WheelObject& w = c.Wheel(1);
    w.spinAngle = k.angle;
    w.spin = k.spin;
    // Without torques the spin stays as given, so the angle moves by spin x dt: -100 x 0.01 = -1,
    // which wraps to a full turn less 1.
    w.reactionTorque = w.frictionTorque = 0.0f;
    w.IntegrateSpin(dt);
    EXPECT_NEAR(w.spinAngle, k.wrapped, 1e-5f);
  }
}

TEST_F(RunningGear, ADamagedWheelLeansUpToFiveDegrees) {
  Car& c = MakeCar();
  MeshNode tire;
  c.Wheel(0).AttachNode(tire);
  c.Wheel(0).health = 0.0f;
  c.Wheel(0).UpdateVisual();
  // The angle between the tire's axle and the wheel's x axis. It gives the size of the lean, not
  // its direction; no health at all gives the full five degrees.
  const float lean = std::acos(tire.local.Row(0).Dot({1, 0, 0}));
  EXPECT_NEAR(lean, 5.0f * 0.017453292f, 1e-4f);
  c.Wheel(0).health = 1.0f;
  c.Wheel(0).spinAngle = 0.5f;
  c.Wheel(0).UpdateVisual();
  EXPECT_NEAR(tire.local.Row(0).Dot({1, 0, 0}), 1.0f, 1e-6f);  // it turns about its axle
  // Turned by 0.5 about the x axis, the tire's up axis keeps cos 0.5 of its height.
  EXPECT_NEAR(tire.local.Row(1).Dot({0, 1, 0}), std::cos(0.5f), 1e-6f);
}

TEST_F(RunningGear, WheelsTakeTheirAxlesData) {
  Car& c = MakeCar();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const WheelObject& w = c.Wheel(i);
    // Wheels 0 and 1 are on the front axle, 2 and 3 on the rear, so i / 2 is the axle.
    const AxleTires& t = c.Tires().axle[i / 2];
    const CarAxleSuspension& s = c.Suspension(Axle(i / 2));
    const SuspensionState& state = c.suspensionStates[i];
    EXPECT_EQ(w.name, "tire null obj");
    EXPECT_EQ(w.SceneNode::parent, &c.RootNode());
    EXPECT_EQ(w.radius, t.radius);
    EXPECT_EQ(w.inertia, t.momentOfInertia);
    EXPECT_EQ(w.LooseBody().mass, t.mass);
    EXPECT_EQ(w.LooseShape().box.halfExtents, Vector3(0.1f, t.radius, t.radius));
    EXPECT_EQ(w.LooseBody().proxy.category, 24u);
    EXPECT_EQ(w.LooseBody().proxy.collideMask, 28u);
    EXPECT_FLOAT_EQ(w.tire.lateralRelaxation, 1.0f / (3.14159265f * t.radius));
    EXPECT_EQ(state.attachment, w.hub);
    // The tires' suspension lift moves the rest length and the bump stop by the same amount, so
    // the room between them stays as the suspension sets it.
    EXPECT_EQ(state.restLength, t.suspensionLift + s.restLength);
    EXPECT_EQ(state.bumpStopLength, t.suspensionLift + s.minLength + s.bumperLength);
    EXPECT_EQ(state.bumpStopStiffness, s.bumperConst);
  }
  const CarAxleSuspension& front = c.Suspension(kFrontAxle);
  // 2.4525 is 9.81 / 4: each spring carries a quarter of the car's weight and is shortened by that
  // load over its stiffness.
  EXPECT_FLOAT_EQ(c.restExtension[kFrontAxle],
                  front.restLength - c.Physics().mass * 2.4525f / front.springStiffness);
}

}  // namespace
}  // namespace vv
