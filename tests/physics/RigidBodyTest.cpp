/*
 * Tests a rigid body by itself, with no world: its defaults, one or many calls of Integrate, and
 * the upkeep of its joint list. Integrate takes the force and torque gathered since the last call,
 * updates the velocities, moves and turns the body, damps the velocities and empties the
 * accumulators. Expected values repeat that order by hand, as a different order gives different
 * numbers. The joint test fills the list directly and has the body derive its chain from it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "PhysicsTestSupport.h"
#include "physics/BallJoint.h"
#include "physics/RigidBody.h"

namespace vv {
namespace {

using test::BoxBody;

TEST(RigidBodyTest, ConstructionDefaults) {
  RigidBody body;
  EXPECT_EQ(body.flags, 0x80000032u);
  EXPECT_TRUE(body.transform == Matrix4::Identity());
  EXPECT_TRUE(body.orientation == Quaternion{});
  EXPECT_EQ(body.bounce, 0.3f);
  EXPECT_EQ(body.impactThreshold, 1.25f);
  EXPECT_EQ(body.impactThresholdReset, 1.25f);
  EXPECT_EQ(body.factor, 1.25f);
  EXPECT_EQ(body.contactMassScale, 0.2f);
  EXPECT_EQ(body.proxy.category, 0u);
  EXPECT_EQ(body.proxy.collideMask, 0u);
  EXPECT_EQ(body.proxy.overlaps, nullptr);
  EXPECT_EQ(body.proxy.body, &body);
  EXPECT_EQ(body.shape, nullptr);
  EXPECT_TRUE(body.joints.Empty());
  EXPECT_EQ(body.jointChain, nullptr);
}

TEST(RigidBodyTest, LinearStepAppliesForceMovesThenDamps) {
  BoxBody box({0.5f, 0.5f, 0.5f}, {1, 2, 3}, 2.0f);
  RigidBody& body = box.body;
  body.linearVelocity = {1, 0, -1};
  body.force = {10, 0, 0};
  const float dt = 0.01f;
  body.Integrate(dt);

  // Mass 2 halves the push: x speed goes from 1 to 1 + 10 * 0.01 * 0.5 = 1.05, and x position from
  // 1 to 1.0105. Damping comes last, so the move uses the undamped speed.
  Vector3 v = Vector3{1, 0, -1} + Vector3{10, 0, 0} * (dt * 0.5f);
  Vector3 position = Vector3{1, 2, 3} + v * dt;
  v -= v * (0.01f * dt);
  EXPECT_EQ(body.linearVelocity, v);
  EXPECT_EQ(body.Position(), position);
  EXPECT_EQ(body.force, Vector3{});
  EXPECT_EQ(body.torque, Vector3{});
  EXPECT_TRUE(body.flags & kBodyMoved);
}

TEST(RigidBodyTest, AngularVelocityIsClampedPerAxisThenDamped) {
  BoxBody box({0.5f, 0.5f, 0.5f});
  RigidBody& body = box.body;
  body.angularVelocity = {30, -25, 5};
  const float dt = 0.01f;
  body.Integrate(dt);
  // Clamped to 20, then scaled by 0.9995, giving 19.99; damping before the clamp would leave
  // exactly 20. The cube's equal inertias keep the gyroscopic term at zero, so z shows damping
  // alone.
  EXPECT_FLOAT_EQ(body.angularVelocity.x, 20.0f * (1.0f - 0.05f * dt));
  EXPECT_FLOAT_EQ(body.angularVelocity.y, -20.0f * (1.0f - 0.05f * dt));
  EXPECT_FLOAT_EQ(body.angularVelocity.z, 5.0f * (1.0f - 0.05f * dt));
}

TEST(RigidBodyTest, SpinTurnsAxesRightHandedAndKeepsQuaternionUnit) {
  BoxBody box({0.5f, 0.5f, 0.5f});
  RigidBody& body = box.body;
  for (int i = 0; i < 50; ++i) {
    body.angularVelocity = {0, 0, 1};  // held, so the turn is ~0.5 rad
    body.Integrate(0.01f);
  }
  const Quaternion& q = body.orientation;
  EXPECT_NEAR(q.Dot(q), 1.0f, 1e-6f);
  // About +z the x axis turns towards +y.
  EXPECT_NEAR(body.transform.m[0][0], std::cos(0.5f), 1e-3f);
  // Row 0 is the body's x axis in the world, about (0.878, 0.479, 0) after half a radian.
  EXPECT_NEAR(body.transform.m[0][1], std::sin(0.5f), 1e-3f);
  // The rotation part must equal the one built from the quaternion to the last bit, so the two
  // cannot drift apart.
  Matrix4 expected;
  Matrix4::FromQuaternion(expected, q);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(body.transform.m[r][c], expected.m[r][c]);
}

TEST(RigidBodyTest, IntegrateTakesGyroscopicTermOffTheTorque) {
  // Unit inertia (1, 2, 3), spin (1, 1, 0): ω x Iω = (0, 0, 1).
  BoxBody box({0.5f, 0.5f, 0.5f});
  box.shape.SetUnitInertia({1, 2, 3});
  RigidBody& body = box.body;
  body.angularVelocity = {1, 1, 0};
  const float dt = 0.01f;
  body.Integrate(dt);
  // With no torque applied, the term leaves -1 about z; divided by inertia 3 over 0.01 s that is
  // about -0.00333, before damping.
  EXPECT_FLOAT_EQ(body.angularVelocity.z, (-dt / 3.0f) * (1.0f - 0.05f * dt));
}

TEST(RigidBodyTest, SameInputsGiveSameBits) {
  auto run = [](Matrix4& out, Vector3& velocity) {
    BoxBody box({1.0f, 0.3f, 2.0f}, {0, 1, 0}, 3.0f);
    box.Turn({1, 2, 3}, 0.7f);
    RigidBody& body = box.body;
    body.angularVelocity = {0.3f, 5.0f, -2.0f};
    for (int i = 0; i < 1000; ++i) {
      // Integrate empties both accumulators, so they are filled again before each step.
      body.force = {0, -29.43f, 1.0f};
      body.torque = {0.1f * float(i % 7), 0.0f, -0.2f};
      body.Integrate(0.01f);
    }
    out = body.transform;
    velocity = body.angularVelocity;
  };
  Matrix4 a, b;
  Vector3 va, vb;
  run(a, va);
  run(b, vb);
  // Comparing bytes is stricter than ==, which would accept 0 and -0 as the same.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  EXPECT_EQ(std::memcmp(&va, &vb, sizeof va), 0);
}

TEST(RigidBodyTest, ClearMotionZeroesVelocitiesAccumulatorsAndCounters) {
  RigidBody body;
  body.linearVelocity = {1, 2, 3};
  body.angularVelocity = {4, 5, 6};
  body.force = {1, 1, 1};
  body.torque = {2, 2, 2};
  body.quietSteps = 5;
  body.stepsSinceReset = 9;
  body.ClearMotion();
  EXPECT_EQ(body.linearVelocity, Vector3{});
  EXPECT_EQ(body.angularVelocity, Vector3{});
  EXPECT_EQ(body.force, Vector3{});
  EXPECT_EQ(body.torque, Vector3{});
  EXPECT_EQ(body.quietSteps, 0);
  EXPECT_EQ(body.stepsSinceReset, 0);
}

TEST(RigidBodyTest, JointChainRunsInReverseListOrderAndDetachRemovesOneJoint) {
  RigidBody body, other;
  BallJoint joints[3];
  for (BallJoint& joint : joints) {
    joint.visitTag = 1;
    // The rebuild has to overwrite this link and the visit tag of 1, not just set the next
    // pointers.
    joint.node2 = {&joint, &other, nullptr, &joint.node1};  // a stale previous link
    body.joints.PushBack(&joint.node2);
  }
  body.RebuildJointChain();
  JointNode* node = body.jointChain;
  // List order 0, 1, 2 must come out as chain order 2, 1, 0, as when each node is pushed on the
  // front.
  for (int i = 2; i >= 0; --i) {
    ASSERT_EQ(node, &joints[i].node2);
    EXPECT_EQ(node->prev, nullptr);
    EXPECT_EQ(joints[i].visitTag, 0);
    node = node->next;
  }
  EXPECT_EQ(node, nullptr);

  body.DetachJoint(&joints[1]);
  body.DetachJoint(&joints[1]);  // not there any more: nothing happens
  ASSERT_EQ(body.joints.Count(), 2u);
  EXPECT_EQ(body.joints.First(), &joints[0].node2);
  EXPECT_EQ(body.joints.Last(), &joints[2].node2);

  body.ClearJoints();
  // With an empty list the rebuild must still reset the head, which otherwise would point at the
  // old chain.
  body.RebuildJointChain();
  EXPECT_EQ(body.jointChain, nullptr);
}

}  // namespace
}  // namespace vv
