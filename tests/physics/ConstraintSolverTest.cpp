#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "PhysicsTestSupport.h"
#include "SolverTestSupport.h"
#include "physics/BallJoint.h"
#include "physics/HingeJoint.h"
#include "physics/JointMath.h"
#include "physics/UniversalJoint.h"

namespace vv {
namespace {

using test::BoxBody;
using test::WorldStepper;

class ConstraintSolverTest : public ::testing::Test {
 protected:
  std::unique_ptr<PhysicsWorld> world = std::make_unique<PhysicsWorld>();
};

// A 1 kg box hanging from a hinge to the world, its centre `length` below
// the anchor, the axis along z.
struct HingedToWorld {
  BoxBody box;
  HingeJoint hinge;
  explicit HingedToWorld(const Vector3& centre, float mass = 1.0f) : box({0.1f, 0.1f, 0.1f}, centre, mass) {
    hinge.Attach(&box.body, nullptr);
    hinge.SetAnchor({0.0f, 0.0f, 0.0f});
    hinge.SetAxis({0.0f, 0.0f, 1.0f});
    hinge.SetReferenceRotation();
  }
};

// A door hinged to a frame that is itself fixed to the world, the door
// overlapping the frame at the hinge, and a box resting on the frame that
// no joint links to anything.
struct DoorScene {
  BoxBody frame{{0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}, 100.0f};
  BoxBody door{{0.5f, 0.05f, 0.5f}, {0.9f, 0.5f, 0.0f}};
  BoxBody resting{{0.2f, 0.2f, 0.2f}, {-0.2f, 0.69f, 0.0f}};
  HingeJoint fixFrame, doorHinge;

  DoorScene() {
    fixFrame.Attach(&frame.body, nullptr);
    fixFrame.SetAnchor({0.0f, 0.0f, 0.0f});
    fixFrame.SetAxis({0.0f, 1.0f, 0.0f});
    fixFrame.SetReferenceRotation();
    fixFrame.limitMotor.lowStop = fixFrame.limitMotor.highStop = 0.0f;
    doorHinge.Attach(&door.body, &frame.body);
    doorHinge.SetAnchor({0.4f, 0.5f, 0.0f});
    doorHinge.SetAxis({0.0f, 0.0f, 1.0f});
    doorHinge.SetReferenceRotation();
  }
  WorldStepper Stepper(PhysicsWorld& world) { return {world, {&frame.body, &door.body, &resting.body}}; }
};

TEST_F(ConstraintSolverTest, PendulumKeepsItsLengthOver10000Steps) {
  // Let go from the horizontal: the hardest swing, through 20 m/s² at the
  // bottom.
  HingedToWorld pendulum({1.0f, 0.0f, 0.0f});
  WorldStepper stepper{*world, {&pendulum.box.body}};
  float worst = 0.0f, lowest = 0.0f;
  for (int step = 0; step < 10000; ++step) {
    stepper.Step();
    Vector3 p = pendulum.box.body.Position();
    worst = std::max(worst, std::fabs(p.Length() - 1.0f));
    lowest = std::min(lowest, p.y);
    ASSERT_NEAR(p.z, 0.0f, 1e-3f);
  }
  EXPECT_LT(worst, 0.01f);       // within 1 cm of its 1 m length
  EXPECT_LT(lowest, -0.99f);     // it did swing through the bottom
  EXPECT_EQ(world->lcpFailures, 0);
}

TEST_F(ConstraintSolverTest, ForceLimitedHingeBreaksJustAboveItsLimit) {
  // Hold the box still under a growing pull: the joint carries the pull
  // plus the weight, and must give way in the first step above 100 N.
  HingedToWorld held({0.0f, -0.5f, 0.0f});
  JointBreakLimits limits;
  limits.flags = JointBreakLimits::kTestForce | JointBreakLimits::kMarkBodies;
  limits.forceLimit = 100.0f;
  held.hinge.breakLimits = &limits;
  held.box.body.flags &= ~uint32_t(kBodyTestStatic);
  WorldStepper stepper{*world, {&held.box.body}};
  float previous = 0.0f;
  for (int step = 0; step < 2000 && !(limits.flags & JointBreakLimits::kBroken); ++step) {
    held.box.body.force.y -= 0.1f * float(step);  // 0.1 N more every step
    stepper.Step();
    float carried = world->lastJointForces.force1.Length();
    if (!(limits.flags & JointBreakLimits::kBroken)) {
      EXPECT_LE(carried, 100.0f);
      previous = carried;
    } else {
      EXPECT_GT(carried, 100.0f);
      EXPECT_LT(carried, 100.3f);
    }
  }
  ASSERT_TRUE(limits.flags & JointBreakLimits::kBroken);
  EXPECT_GT(previous, 99.7f);
  EXPECT_FALSE(held.hinge.flags & Joint::kEnabled);
  EXPECT_TRUE(held.box.body.flags & kBodyTestStatic);
  // The step that broke it still held the box; it falls from the next on.
  EXPECT_NEAR(held.box.body.linearVelocity.y, 0.0f, 0.01f);
  stepper.Step();
  EXPECT_LT(held.box.body.linearVelocity.y, -0.09f);  // 0.01 s of free fall
}

TEST_F(ConstraintSolverTest, ForceBelowTheLimitNeverBreaksAndDamageAccumulates) {
  HingedToWorld held({0.0f, -0.5f, 0.0f}, 1.0f);
  JointBreakLimits limits;
  limits.flags = JointBreakLimits::kTestForce | JointBreakLimits::kDetach;
  limits.forceLimit = 100.0f;
  held.hinge.breakLimits = &limits;
  held.box.body.flags |= kBodyAccumulateDamage;
  WorldStepper stepper{*world, {&held.box.body}};
  stepper.NoGravity();
  for (int step = 0; step < 1000; ++step) {
    held.box.body.force.y -= 99.5f;
    stepper.Step();
  }
  EXPECT_FALSE(limits.flags & JointBreakLimits::kBroken);
  EXPECT_NEAR(world->lastJointForces.force1.y, 99.5f, 0.2f);
  // 99.5 N for 10 s.
  EXPECT_NEAR(held.box.body.damage, 995.0f, 2.0f);

  held.box.body.damage = 0.0f;
  held.box.body.force.y -= 200.0f;
  stepper.Step();
  EXPECT_NEAR(held.box.body.damage, 2.0f, 0.01f);
  EXPECT_TRUE(limits.flags & JointBreakLimits::kBroken);
  EXPECT_EQ(held.box.body.joints.Count(), 0u);  // detached
}

TEST_F(ConstraintSolverTest, TorqueLimitedHingeBreaksOnlyAboveItsLimit) {
  const struct {
    float torque;
    bool breaks;
  } cases[] = {{45.0f, false}, {55.0f, true}};
  for (const auto& c : cases) {
    // A locked hinge through the box's centre, twisted about its axis.
    HingedToWorld locked({0.0f, 0.0f, 0.0f});
    locked.hinge.limitMotor.lowStop = locked.hinge.limitMotor.highStop = 0.0f;
    JointBreakLimits limits;
    limits.flags = JointBreakLimits::kTestTorque;
    limits.torqueLimit = 50.0f;
    locked.hinge.breakLimits = &limits;
    WorldStepper stepper{*world, {&locked.box.body}};
    stepper.NoGravity();
    for (int step = 0; step < 100; ++step) {
      locked.box.body.torque.z += c.torque;
      stepper.Step();
    }
    EXPECT_EQ(bool(limits.flags & JointBreakLimits::kBroken), c.breaks) << c.torque;
    EXPECT_EQ(bool(locked.hinge.flags & Joint::kEnabled), !c.breaks) << c.torque;
  }
}

TEST_F(ConstraintSolverTest, ContactMassScaleMakesOneBodyActHeavier) {
  // Two equal boxes meeting head-on at 1 m/s each. Scaling body 1's mass
  // terms by 0.2 makes it act five times as heavy: it gives a fifth of the
  // velocity change, and the contact still stops the approach.
  const struct {
    uint32_t flags;
    float expectedRatio;  // body 1's velocity change over body 2's
  } cases[] = {{0, 1.0f}, {Joint::kScaleBody1, 0.2f}, {Joint::kScaleBody2, 5.0f}};
  for (const auto& c : cases) {
    BoxBody left({0.5f, 0.5f, 0.5f}, {-0.5f, 0.0f, 0.0f}), right({0.5f, 0.5f, 0.5f}, {0.5f, 0.0f, 0.0f});
    left.body.linearVelocity = {1.0f, 0.0f, 0.0f};
    right.body.linearVelocity = {-1.0f, 0.0f, 0.0f};
    ContactRecord& record = world->contactRecords[0];
    record = {};
    record.normal = {-1.0f, 0.0f, 0.0f};  // from body 2 (right) towards body 1 (left)
    ContactJoint& contact = world->contactJoints[0];
    contact.Reset();
    contact.contact = &record;
    contact.flags |= c.flags;
    contact.factor = 0.2f;
    left.body.RebuildJointChain();
    right.body.RebuildJointChain();
    test::LinkContact(contact, left.body, right.body);
    world->islandBodies.Push(&left.body);
    world->islandBodies.Push(&right.body);
    world->islandJoints.Push(&contact);
    world->SolveIsland(world->islandJoints, world->islandBodies);
    world->islandBodies.Clear();
    world->islandJoints.Clear();
    // Both velocities are also damped by 0.01 x dt.
    const float damped = 1.0f - 0.01f * 0.01f;
    float change1 = left.body.linearVelocity.x - damped;
    float change2 = right.body.linearVelocity.x + damped;
    EXPECT_NEAR(-change1 / change2, c.expectedRatio, 1e-3f) << c.flags;
    EXPECT_NEAR(left.body.linearVelocity.x - right.body.linearVelocity.x, 0.0f, 0.01f) << c.flags;
  }
}

TEST_F(ConstraintSolverTest, HingedBodiesNeverCollideWithEachOther) {
  // A door overlapping its frame at the hinge swings down through the
  // frame like a pendulum; an unjoined box resting on the frame is held up
  // by contacts.
  DoorScene scene;
  BoxBody& frame = scene.frame;
  BoxBody& door = scene.door;
  BoxBody& resting = scene.resting;
  EXPECT_TRUE(door.body.IsJoinedTo(frame.body));
  EXPECT_TRUE(frame.body.IsJoinedTo(door.body));
  EXPECT_FALSE(resting.body.IsJoinedTo(frame.body));
  WorldStepper stepper = scene.Stepper(*world);
  float leftmost = 1.0f;
  for (int step = 0; step < 300; ++step) {
    stepper.Step();
    for (int k = 0; k < world->contactCount; ++k) {
      const ContactJoint& contact = world->contactJoints[size_t(k)];
      ASSERT_FALSE(contact.Body1() == &door.body && contact.Body2() == &frame.body);
      ASSERT_FALSE(contact.Body1() == &frame.body && contact.Body2() == &door.body);
    }
    leftmost = std::min(leftmost, door.body.Position().x);
  }
  // The door's centre swung right through the frame to its far side.
  EXPECT_LT(leftmost, 0.0f);
  // The box on top was held by contacts the whole time.
  EXPECT_GT(stepper.contactsMade, 0);
  EXPECT_NEAR(resting.body.Position().y, 0.69f, 0.03f);
  EXPECT_EQ(world->lcpFailures, 0);
}

TEST_F(ConstraintSolverTest, HingeLimitsAndMotorsHoldTheirAngles) {
  struct Case {
    const char* name;
    float lowStop, highStop, speed, maxTorque;
    float expectedAngle;  // after 3 s; NAN: check the speed instead
  };
  const float kFree = LimitMotor::kInfinity;
  const Case cases[] = {
      // Gravity swings the arm down (angle -π/2) unless a stop catches it.
      {"low stop", -0.5f, 0.5f, 0.0f, 0.0f, -0.5f},
      {"high stop against a motor", -kFree, 0.3f, 2.0f, 50.0f, 0.3f},
      {"motor holding still", -kFree, kFree, 0.0f, 50.0f, 0.0f},
      {"motor turning", -kFree, kFree, 0.25f, 50.0f, 0.75f},
  };
  for (const Case& c : cases) {
    auto caseWorld = std::make_unique<PhysicsWorld>();
    HingedToWorld arm({1.0f, 0.0f, 0.0f});
    arm.hinge.limitMotor.lowStop = c.lowStop;
    arm.hinge.limitMotor.highStop = c.highStop;
    arm.hinge.limitMotor.motorSpeed = c.speed;
    arm.hinge.limitMotor.maxForce = c.maxTorque;
    WorldStepper stepper{*caseWorld, {&arm.box.body}};
    for (int step = 0; step < 300; ++step) stepper.Step();
    EXPECT_NEAR(arm.hinge.MeasureAngle(), c.expectedAngle, 0.02f) << c.name;
    EXPECT_EQ(caseWorld->lcpFailures, 0) << c.name;
  }
}

TEST_F(ConstraintSolverTest, BallAndUniversalLimitsHoldTheirAngles) {
  // An arm hanging from a heavy anchored box, pushed sideways by a steady
  // force: the limit on the swing stops it at 0.4 rad.
  BoxBody base({0.2f, 0.2f, 0.2f}, {0.0f, 0.0f, 0.0f}, 1000.0f);
  HingeJoint fix;
  fix.Attach(&base.body, nullptr);
  fix.SetAnchor({0.0f, 0.0f, 0.0f});
  fix.SetAxis({0.0f, 1.0f, 0.0f});
  fix.limitMotor.lowStop = fix.limitMotor.highStop = 0.0f;
  fix.SetReferenceRotation();

  {
    BoxBody arm({0.05f, 0.5f, 0.05f}, {0.0f, -0.7f, 0.0f});
    UniversalJoint joint;
    joint.Attach(&base.body, &arm.body);
    joint.SetAnchor({0.0f, -0.2f, 0.0f});
    joint.SetAxis1({0.0f, 0.0f, 1.0f});
    joint.SetAxis2({1.0f, 0.0f, 0.0f});
    joint.SetReferenceRotation();
    joint.limitMotor1.lowStop = -0.4f;
    joint.limitMotor1.highStop = 0.4f;
    WorldStepper stepper{*world, {&base.body, &arm.body}};
    for (int step = 0; step < 300; ++step) {
      arm.body.force.x += 20.0f;
      stepper.Step();
    }
    float angle1, angle2;
    joint.GetAngles(angle1, angle2);
    EXPECT_NEAR(std::fabs(angle1), 0.4f, 0.03f);
    EXPECT_NEAR(angle2, 0.0f, 0.03f);
    Vector3 down = BodyToWorld(arm.body, {0.0f, -1.0f, 0.0f});
    EXPECT_NEAR(std::atan2(down.x, -down.y), 0.4f, 0.03f);
    joint.Detach();
  }
  // The ball joint, to the heavy box and to the world itself.
  for (RigidBody* support : {&base.body, static_cast<RigidBody*>(nullptr)}) {
    BoxBody arm({0.05f, 0.5f, 0.05f}, {0.0f, -0.7f, 0.0f});
    BallJoint joint;
    joint.Attach(&arm.body, support);
    joint.SetAnchor({0.0f, -0.2f, 0.0f});
    // The swing about z is the first angle (the turn of axis 2 about
    // axis 1); body 1 is the arm here, so a swing towards +x is positive.
    joint.SetAxis1({0.0f, 0.0f, 1.0f});
    joint.SetAxis2({1.0f, 0.0f, 0.0f});
    joint.UpdateAxes();
    joint.limitMotors[0].lowStop = -0.4f;
    joint.limitMotors[0].highStop = 0.4f;
    // Joint friction on the other two angles, as the rag-doll's joints
    // have, damps the free twist of the thin arm.
    joint.limitMotors[1].maxForce = 0.5f;
    joint.limitMotors[2].maxForce = 0.5f;
    WorldStepper stepper{*world, {&arm.body}};
    if (support) stepper.Add(*support);
    for (int step = 0; step < 300; ++step) {
      arm.body.force.x += 20.0f;
      stepper.Step();
    }
    Vector3 down = BodyToWorld(arm.body, {0.0f, -1.0f, 0.0f});
    EXPECT_NEAR(std::atan2(down.x, -down.y), 0.4f, 0.03f) << (support ? "to a body" : "to the world");
    EXPECT_NEAR((arm.body.Position() - Vector3{0.0f, -0.2f, 0.0f}).Length(), 0.5f, 0.01f);
    float angles[3];
    joint.MeasureAngles(angles);
    EXPECT_NEAR(angles[0], 0.4f, 0.03f);
    joint.Detach();
  }
  EXPECT_EQ(world->lcpFailures, 0);
}

TEST_F(ConstraintSolverTest, AJointsBodyOutsideTheIslandIsHeldStatic) {
  // The anchor body is at rest outside the island; its tag names slot 0,
  // which belongs to the hanging body. It must act as a fixed support: no
  // force, no motion, and the hanging body swings about it (freely, or
  // driven by a motor into its stop, which pushes the accumulators).
  for (bool motorAtStop : {false, true}) {
    BoxBody support({0.2f, 0.2f, 0.2f}, {0.0f, 0.0f, 0.0f});
    BoxBody hanging({0.1f, 0.1f, 0.1f}, {0.8f, -0.2f, 0.0f});
    HingeJoint hinge;
    hinge.Attach(&hanging.body, &support.body);
    hinge.SetAnchor({0.0f, -0.2f, 0.0f});
    hinge.SetAxis({0.0f, 0.0f, 1.0f});
    hinge.SetReferenceRotation();
    if (motorAtStop) {
      hinge.limitMotor.lowStop = -0.2f;
      hinge.limitMotor.highStop = 0.2f;
      hinge.limitMotor.motorSpeed = 1.0f;
      hinge.limitMotor.maxForce = 5.0f;
    }
    // In the world but asleep: the island walk leaves it out.
    world->AddBody(support.body);
    WorldStepper stepper{*world, {&hanging.body}};
    float lowest = 0.0f;
    for (int step = 0; step < 200; ++step) {
      stepper.Step();
      lowest = std::min(lowest, hanging.body.Position().y);
      ASSERT_EQ(support.body.force, Vector3{}) << motorAtStop;
      ASSERT_EQ(support.body.torque, Vector3{}) << motorAtStop;
      ASSERT_EQ(support.body.Position(), Vector3{});
      ASSERT_NEAR((hanging.body.Position() - Vector3{0.0f, -0.2f, 0.0f}).Length(), 0.8f, 0.01f);
    }
    if (motorAtStop) {
      EXPECT_EQ(hinge.limitMotor.limitState, 1);
      EXPECT_NEAR(hinge.angle, -0.2f, 0.03f);
    } else {
      EXPECT_LT(lowest, -0.95f);  // swung through the bottom, 0.8 m below the anchor
    }
    EXPECT_FALSE(support.body.flags & kBodyEnabled);
    hinge.Detach();
    world->RemoveBody(support.body);
  }
}

// A one-row joint whose system cannot be pivoted (a negative CFM makes its
// matrix negative).
class BrokenRowJoint : public Joint {
 public:
  void GetInfo1(RowCounts& counts) override { counts.m = 1, counts.nub = 0; }
  void GetInfo2(ConstraintRows& rows) override {
    ConstraintRows::Set(rows.J1l, 0, {0.0f, 1.0f, 0.0f});
    rows.c[0] = 1.0f;
    rows.cfm[0] = -10.0f;
    rows.lo[0] = 0.0f;
  }
};

TEST_F(ConstraintSolverTest, AFailedJointSolveIsCountedAndAppliesNoForce) {
  BoxBody box({0.5f, 0.5f, 0.5f});
  BrokenRowJoint joint;
  joint.Attach(&box.body, nullptr);
  WorldStepper stepper{*world, {&box.body}};
  stepper.Step();
  EXPECT_EQ(world->lcpFailures, 1);
  EXPECT_EQ(world->lastJointForces.force1, Vector3{});
  EXPECT_NEAR(box.body.linearVelocity.y, -0.0981f, 1e-4f);  // gravity alone
  stepper.Step();
  EXPECT_EQ(world->lcpFailures, 2);
}

// Positions and orientations of a scene with hinges and contacts after 200
// steps, as raw bits.
std::vector<uint32_t> RunScene() {
  auto world = std::make_unique<PhysicsWorld>();
  DoorScene scene;
  scene.resting.Turn({1.0f, 1.0f, 0.0f}, 0.1f);
  scene.doorHinge.limitMotor.lowStop = -1.0f;
  scene.doorHinge.limitMotor.highStop = 1.0f;
  WorldStepper stepper = scene.Stepper(*world);
  for (int step = 0; step < 200; ++step) stepper.Step();
  std::vector<uint32_t> bits;
  for (const BoxBody* box : {&scene.frame, &scene.door, &scene.resting})
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) bits.push_back(std::bit_cast<uint32_t>(box->body.transform.m[i][j]));
  return bits;
}

TEST_F(ConstraintSolverTest, SameInputsGiveTheSameBits) { EXPECT_EQ(RunScene(), RunScene()); }

}  // namespace
}  // namespace vv
