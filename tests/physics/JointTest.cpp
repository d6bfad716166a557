/*
 * Checks what joints write for the constraint solver without running it. A test attaches a joint
 * to a box body, with a null second body standing for the world, asks GetInfo1 how many rows the
 * joint needs, then lets GetInfo2 fill a RowBuffer whose arrays already hold the solver's presets.
 * GetInfo1 goes first because it also refreshes the state behind the rows, such as the hinge
 * angle. Other tests cover the angle and plane helpers, the return to defaults on Reset, and the
 * relinking of contacts in the bodies' node chains.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "PhysicsTestSupport.h"
#include "SolverTestSupport.h"
#include "physics/BallJoint.h"
#include "physics/ContactJoint.h"
#include "physics/ContactRecord.h"
#include "physics/HingeJoint.h"
#include "physics/JointMath.h"
#include "physics/LdltKernels.h"
#include "physics/UniversalJoint.h"

namespace vv {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// The arrays the solver hands a joint, preset as the solver presets them.
struct RowBuffer {
  // Each row takes eight floats, the linear part from offset 0 and the angular part from offset 4.
  // Six rows are enough for the largest case here, a hinge at its stop.
  float j1[6 * 8] = {}, j2[6 * 8] = {};
  float c[8] = {}, cfm[8], lo[8], hi[8];
  int32_t findex[8];
  ConstraintRows rows;
  RowBuffer() {
    // Infinite bounds leave a row unbounded and findex -1 ties it to no other row, so a joint only
    // has to write what differs.
    for (int i = 0; i < 8; ++i) cfm[i] = 1e-5f, lo[i] = -kInf, hi[i] = kInf, findex[i] = -1;
    // The product fps * erp is 10, so a position error of 0.2 turns into a right-hand side of 2.
    rows.fps = 100.0f;
    rows.erp = 0.1f;
    // The rows point into this object's own arrays, so use a buffer in place: a copy would still
    // write to the original's.
    rows.J1l = j1, rows.J1a = j1 + 4, rows.J2l = j2, rows.J2a = j2 + 4;
    rows.c = c, rows.cfm = cfm, rows.lo = lo, rows.hi = hi, rows.findex = findex;
  }
};

// The expected angle has the opposite sign to the turn about the axis and is wrapped into -pi..pi:
// a turn of 3.5 would give -3.5, and adding 2 pi makes it about 2.783.
TEST(JointMathTest, HingeAngleOfRotationsAboutTheAxis) {
  const Vector3 axis{0.0f, 0.0f, 1.0f};
  const struct {
    Vector3 about;
    float angle;
    float expected;
  } cases[] = {
      {axis, 0.0f, 0.0f},      {axis, 0.5f, -0.5f},      {axis, -1.0f, 1.0f},
      {-axis, 0.5f, 0.5f},     {axis, 3.0f, -3.0f},      {axis, 3.5f, 2.0f * 3.14159265f - 3.5f},
  };
  for (const auto& c : cases) {
    Quaternion q;
    Quaternion::FromAxisAngle(c.about, q, c.angle);
    EXPECT_NEAR(HingeAngle(q, axis), c.expected, 1e-5f) << c.angle;
  }
}

TEST(JointMathTest, PlaneSpaceMatchesTheExactOne) {
  const Vector3 normals[] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, Vector3{1, 2, 3}.Normalized(),
                             Vector3{-0.3f, 0.1f, -0.9f}.Normalized(), Vector3{0.7f, -0.7f, 0.1f}.Normalized()};
  for (const Vector3& n : normals) {
    Vector3 p, q;
    PlaneSpace(n, p, q);
    float nf[3] = {n.x, n.y, n.z}, pe[3], qe[3];
    OdePlaneSpace(nf, pe, qe);
    // The bit-trick root with two Newton steps is good to a few parts in
    // a million.
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(p[i], pe[i], 1e-5f);
      EXPECT_NEAR(q[i], qe[i], 1e-5f);
    }
    // Perpendicularity is held to a tighter tolerance than agreement with the exact vectors, 1e-6
    // against 1e-5.
    EXPECT_NEAR(p.Dot(n), 0.0f, 1e-6f);
    EXPECT_NEAR(q.Dot(p), 0.0f, 1e-6f);
    EXPECT_NEAR(q.Length(), 1.0f, 1e-5f);
  }
}

// The bounce cases lie on either side of a speed threshold: an approach of 0.04 gives no bounce,
// while 0.06 gives 0.3 * 0.06 = 0.018.
TEST(ContactJointTest, DepthCorrectionAndBounce) {
  test::BoxBody box({0.5f, 0.5f, 0.5f}, {0.0f, 0.5f, 0.0f});
  ContactRecord record;
  record.position = {0.0f, 0.0f, 0.0f};
  record.normal = {0.0f, 1.0f, 0.0f};
  ContactJoint joint;
  joint.Attach(&box.body, nullptr);
  joint.contact = &record;
  joint.bounce = 0.3f;
  const struct {
    float depth;
    float approach;  // m/s towards the surface
    uint32_t flags;
    float expectedC;
  } cases[] = {
      {0.2f, 0.0f, 0, 100.0f * 0.1f * 0.2f},
      {0.7f, 0.0f, 0, 100.0f * 0.1f * 0.5f},  // corrected as if 0.5 deep
      {-0.1f, 0.0f, 0, 0.0f},                 // apart: nothing to correct
      {0.0f, 0.04f, ContactJoint::kBounce, 0.0f},
      {0.0f, 0.06f, ContactJoint::kBounce, 0.3f * 0.06f},
  };
  for (const auto& c : cases) {
    record.depth = c.depth;
    // The normal points up, so a downward velocity closes the contact at the approach speed.
    box.body.linearVelocity = {0.0f, -c.approach, 0.0f};
    joint.flags = Joint::kEnabled | c.flags;
    RowCounts counts;
    joint.GetInfo1(counts);
    EXPECT_EQ(counts.m, 1);
    RowBuffer buffer;
    joint.GetInfo2(buffer.rows);
    EXPECT_NEAR(buffer.c[0], c.expectedC, 1e-6f) << c.depth << " " << c.approach;
    // The preset was -infinity, so the zero shows that GetInfo2 wrote it: a contact may push but
    // not pull.
    EXPECT_EQ(buffer.lo[0], 0.0f);
    EXPECT_EQ(buffer.hi[0], kInf);
  }

  joint.flags = Joint::kEnabled | ContactJoint::kFriction | ContactJoint::kOwnCfm;
  joint.friction = 0.8f;
  RowCounts counts;
  joint.GetInfo1(counts);
  ASSERT_EQ(counts.m, 3);
  RowBuffer buffer;
  // A value unlike the preset, so that the check below can tell a written cfm from an untouched
  // one.
  buffer.cfm[0] = 0.5f;
  joint.GetInfo2(buffer.rows);
  EXPECT_EQ(buffer.cfm[0], 1e-5f);
  // With findex 0 the bounds of both friction rows are multiples of the force in row 0, which is
  // why plain ±0.8 is stored and not a force.
  for (int row = 1; row < 3; ++row) {
    EXPECT_EQ(buffer.findex[row], 0);
    EXPECT_EQ(buffer.lo[row], -0.8f);
    EXPECT_EQ(buffer.hi[row], 0.8f);
    EXPECT_NEAR(ConstraintRows::Get(buffer.j1, row).Dot(record.normal), 0.0f, 1e-6f);
  }
}

TEST(JointTest, ResetRestoresEveryJointsDefaults) {
  JointBreakLimits limits;
  HingeJoint hinge;
  BallJoint ball;
  UniversalJoint universal;
  ContactJoint contact;
  // Ball and universal joints have several limit motors. The one watched here is not the first, so
  // a Reset that stopped after the first would be caught.
  const struct {
    Joint* joint;
    int32_t type;
    LimitMotor* limitMotor;
  } cases[] = {{&hinge, Joint::kHinge, &hinge.limitMotor},
               {&ball, Joint::kBall, &ball.limitMotors[2]},
               {&universal, Joint::kUniversal, &universal.limitMotor2},
               {&contact, Joint::kContact, nullptr}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.joint->type, c.type);
    c.joint->flags = 0x30;
    c.joint->visitTag = 1;
    c.joint->breakLimits = &limits;
    // A false link: Reset has to clear next and still leave the node pointing back at its own
    // joint.
    c.joint->node1.next = &c.joint->node2;
    if (c.limitMotor) {
      c.limitMotor->maxForce = 3.0f;
      c.limitMotor->lowStop = 0.0f;
      c.limitMotor->limitState = 2;
    }
    c.joint->Reset();
    EXPECT_EQ(c.joint->type, c.type);
    EXPECT_EQ(c.joint->flags, Joint::kEnabled);
    EXPECT_EQ(c.joint->visitTag, 0);
    EXPECT_EQ(c.joint->breakLimits, nullptr);
    EXPECT_EQ(c.joint->node1.joint, c.joint);
    EXPECT_EQ(c.joint->node1.next, nullptr);
    EXPECT_EQ(c.joint->Body1(), nullptr);
    if (c.limitMotor) {
      EXPECT_EQ(c.limitMotor->maxForce, 0.0f);
      EXPECT_EQ(c.limitMotor->lowStop, -kInf);
      EXPECT_EQ(c.limitMotor->stopErp, 0.1f);
      EXPECT_EQ(c.limitMotor->limitState, 0);
    }
  }
}

TEST(HingeJointTest, EqualStopsGiveAnUnboundedLimitRow) {
  test::BoxBody box({0.5f, 0.5f, 0.5f});
  HingeJoint hinge;
  hinge.Attach(&box.body, nullptr);
  hinge.SetAnchor({0.0f, 0.0f, 0.0f});
  hinge.SetAxis({0.0f, 0.0f, 1.0f});
  // Taken before the turn, so that the angle is measured from the unturned pose.
  hinge.SetReferenceRotation();
  box.Turn({0.0f, 0.0f, 1.0f}, 0.01f);  // body 1 turning forwards: angle +0.01
  hinge.limitMotor.lowStop = hinge.limitMotor.highStop = 0.0f;
  RowCounts counts;
  hinge.GetInfo1(counts);
  EXPECT_NEAR(hinge.angle, 0.01f, 1e-5f);
  // Five rows hold the hinge and the sixth is the limit. nub stays 5: the limit row is not counted
  // as unbounded although its bounds turn out infinite.
  EXPECT_EQ(counts.m, 6);
  EXPECT_EQ(counts.nub, 5);
  RowBuffer buffer;
  hinge.GetInfo2(buffer.rows);
  // With both stops at 0 the row must push back from either side, so neither direction is bounded.
  EXPECT_EQ(buffer.lo[5], -kInf);
  EXPECT_EQ(buffer.hi[5], kInf);
  EXPECT_NEAR(buffer.c[5], -100.0f * 0.1f * 0.01f, 1e-5f);

  // Free and unpowered: five rows.
  hinge.limitMotor.Init();
  hinge.GetInfo1(counts);
  EXPECT_EQ(counts.m, 5);
}

TEST(UniversalJointTest, InfiniteStopsLeaveTheAxesFree) {
  test::BoxBody box({0.5f, 0.5f, 0.5f});
  UniversalJoint joint;
  joint.Attach(&box.body, nullptr);
  joint.SetAnchor({0.0f, 1.0f, 0.0f});
  joint.SetAnchorOnBody1({1.0f, 0.0f, 0.0f});
  joint.SetAnchorOnBody2({0.0f, 0.0f, 1.0f});
  joint.SetReferenceRotation();
  box.Turn({1.0f, 0.0f, 0.0f}, 2.0f);
  // A stale state from an earlier set-up must not survive.
  joint.limitMotor1.limitState = 1;
  RowCounts counts;
  joint.GetInfo1(counts);
  EXPECT_EQ(counts.m, 4);
  EXPECT_EQ(joint.limitMotor1.limitState, 0);

  // The angle of 2.0 is past the high stop of 0.5, so the first axis adds a fifth row and its
  // state becomes 2.
  joint.limitMotor1.lowStop = -0.5f;
  joint.limitMotor1.highStop = 0.5f;
  joint.GetInfo1(counts);
  EXPECT_EQ(counts.m, 5);
  float angle1, angle2;
  joint.GetAngles(angle1, angle2);
  EXPECT_NEAR(angle1, 2.0f, 1e-4f);
  EXPECT_EQ(joint.limitMotor1.limitState, 2);
}


using test::LinkContact;

// Lists a body's nodes from the head of its chain, where the latest link sits. A body is linked
// through the node of the opposite side: body 1 through node2, body 2 through node1.
std::vector<JointNode*> Chain(const RigidBody& body) {
  std::vector<JointNode*> nodes;
  for (JointNode* node = body.jointChain; node; node = node->next) nodes.push_back(node);
  return nodes;
}

TEST(ContactJointTest, MakeContactsStaticHandsContactsToTheOtherBody) {
  test::BoxBody a({0.5f, 0.5f, 0.5f}), b({0.5f, 0.5f, 0.5f}), c({0.5f, 0.5f, 0.5f});
  HingeJoint hinge;  // long-lived joints stay where they are
  hinge.Attach(&a.body, &b.body);
  ContactRecord records[2];
  records[0].normal = {0.0f, 1.0f, 0.0f};
  records[0].velocity1 = {1.0f, 0.0f, 0.0f};
  records[0].velocity2 = {2.0f, 0.0f, 0.0f};
  records[1] = records[0];
  ContactJoint asBody1, asBody2, elsewhere;
  asBody1.contact = &records[0];
  asBody2.contact = &records[1];
  LinkContact(asBody1, a.body, b.body);  // a is body 1
  LinkContact(asBody2, c.body, a.body);  // a is body 2
  // Does not touch a, so it must come through unchanged.
  LinkContact(elsewhere, b.body, c.body);

  a.body.MakeContactsStatic();

  // a keeps only the hinge.
  EXPECT_EQ(Chain(a.body), std::vector<JointNode*>{&hinge.node2});
  // b is body 1 of the first contact against the world, turned round.
  EXPECT_EQ(asBody1.Body1(), &b.body);
  EXPECT_EQ(asBody1.Body2(), nullptr);
  // b has changed sides, so the normal is negated and velocity1 takes over what was velocity2.
  EXPECT_EQ(records[0].normal, (Vector3{0.0f, -1.0f, 0.0f}));
  EXPECT_EQ(records[0].velocity1, (Vector3{2.0f, 0.0f, 0.0f}));
  // The contact now hangs on node2, as b became body 1, but keeps its place between the other two.
  EXPECT_EQ(Chain(b.body), (std::vector<JointNode*>{&elsewhere.node2, &asBody1.node2, &hinge.node1}));
  // c was body 1 already: only body 2 goes.
  EXPECT_EQ(asBody2.Body1(), &c.body);
  EXPECT_EQ(asBody2.Body2(), nullptr);
  EXPECT_EQ(records[1].normal, (Vector3{0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(Chain(c.body), (std::vector<JointNode*>{&elsewhere.node1, &asBody2.node2}));
  hinge.Detach();
}

}  // namespace
}  // namespace vv
