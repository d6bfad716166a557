// The track's dynamic objects made from small object scripts: their
// settings, inertia, forces, damage, joints' break limits, the manager's
// wires from the track's dummies, body groups and bonus counts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FatalTrap.h"
#include "physics/PhysicsWorld.h"
#include "render/SceneNode.h"
#include "script/ScriptState.h"
#include "world/BonusTables.h"
#include "world/DynamicObjectManager.h"
#include "world/TrackBatch.h"
#include "world/TrackGeometry.h"
#include "world/TrackScene.h"

namespace vv {
namespace {

// One object type of one or two box models, the item placed from it, and
// the object script's state.
class ObjectFixture : public ::testing::Test {
 protected:
  // The bonus tables are shared by the whole program and creating an object counts into them, so
  // each test starts from cleared counts; otherwise checks such as loadCount[4] being 1 would
  // depend on which tests ran before.
  void SetUp() override { ResetBonusTables(); }

  // The type's boxes are the models' boxes.
  void SetModels(const Vector3& half, const Vector3* damagedHalf = nullptr) {
    // Both slots are filled either way. Without a damaged size the second is a copy of the first,
    // and only partCount below tells the object whether it has a damaged part to swap to.
    const Vector3 halves[2] = {half, damagedHalf ? *damagedHalf : half};
    for (int p = 0; p < 2; ++p) {
      models[p].boundsMin = halves[p] * -1.0f;
      models[p].boundsMax = halves[p];
      sets[p].levels[0] = {&models[p], 100.0f};
      sets[p].levelCount = 1;
      boxes[p].halfExtents = halves[p];
      // The model keeps the raw size while the box goes through FixObjectBox, so the two can
      // differ for a flat model.
      FixObjectBox(boxes[p]);
      // The type holds pointers into the fixture's own arrays, so a test can still change a box
      // after this call, as long as it does so before the object is made.
      type.lodSets[p] = &sets[p];
      type.boxes[p] = &boxes[p];
    }
    type.partCount = damagedHalf ? 2 : 1;
  }

  void Run(const std::string& script) {
    // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on
    // with whatever tables the script managed to set.
    ASSERT_EQ(state.RunBuffer(script.data(), script.size(), "objects"), 0);
  }

  // Makes an object the way the track's loading would: settings from the named script table, shape
  // from the fixture's type. A group of -1 means no body group, and without nodes a hinge or joint
  // has to place itself from the box.
  DynamicObject& Make(const char* table, const Matrix4& at = {}, int group = -1, const std::string& name = "obj",
                      std::span<SceneNode* const> nodes = {}) {
    // The fixture owns the item and the object only points at it. Holding it by unique_ptr keeps
    // its address when the vector grows with later objects.
    items.push_back(std::make_unique<InstanceItem>());
    items.back()->SetLodSet(&sets[0]);
    return *manager.CreateObject(table, state.State(), &type, items.back().get(), name, at, group, nodes);
  }

  // In these three arrays index 0 is the intact part and index 1 the damaged one.
  MeshLod models[2];
  LodSet sets[2];
  ObjectBox boxes[2];
  ObjectType type;
  std::vector<std::unique_ptr<InstanceItem>> items;
  ScriptState state{"unnamed"};
  // Declared last so that it is destroyed first, while the items, the type and the script state
  // its objects were made from still exist.
  DynamicObjectManager manager;
};

// The sides are twice the half extents. For inertia 1 the half extents 0.5, 1, 0.25 give sides 1,
// 2, 0.5, so about x the unit inertia is (2 x 2 + 0.5 x 0.5) / 12 = 4.25 / 12. Inertia 3 is 0.4 r
// squared: 0.4 x 0.140625 = 0.05625.
TEST_F(ObjectFixture, InertiaShapesFromTheHalfExtentsWithTheTenthFloor) {
  struct Case {
    int inertia;
    Vector3 half, expected;
  };
  // r = (2 hz + 2 hx) / 4 = 0.375 for the first four.
  const Case cases[] = {
      {1, {0.5f, 1.0f, 0.25f}, {4.25f / 12, 1.25f / 12, 5.0f / 12}},
      {2, {0.5f, 1.0f, 0.25f}, {4.0f / 12 + 0.140625f / 4, 0.140625f / 2, 4.0f / 12 + 0.140625f / 4}},
      {3, {0.5f, 1.0f, 0.25f}, {0.05625f, 0.05625f, 0.05625f}},
      {4, {0.5f, 1.0f, 0.25f}, {4.0f / 12 + 0.140625f / 3, (0.140625f + 0.0791015625f) / 2, 4.0f / 12 + 0.140625f / 3}},
      // A rod: its own axis is lifted to a tenth of the others.
      {1, {0.025f, 2.0f, 0.025f}, {16.0025f / 12, 16.0025f / 120, 16.0025f / 12}},
  };
  // In the rod's case the plain formula would give its own axis 0.005 / 12, about 0.0004, against
  // 1.33 for the other two; the floor raises it to 0.133, so the ratio between axes stays at ten.
  for (const Case& c : cases) {
    Vector3 out;
    ASSERT_TRUE(ObjectUnitInertia(c.inertia, c.half, out)) << c.inertia;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-5f) << c.inertia << " axis " << i;
  }
  Vector3 out;
  // The valid kinds run from 1 to 4; the numbers just outside on either side are refused through
  // the return value.
  EXPECT_FALSE(ObjectUnitInertia(0, {1, 1, 1}, out));
  EXPECT_FALSE(ObjectUnitInertia(5, {1, 1, 1}, out));
}

TEST_F(ObjectFixture, SettingsSetUpTheBody) {
  SetModels({0.5f, 0.0f, 0.3f});  // flat in y
  Run(R"(Obj = { Type = 1, Mass = 20, Inertia = 1, Category = { ["1"] = 1, ["3"] = 1, ["5"] = 1 },
                 Restitution = 0.3, CollisionSound = 7, WakeupVelocity = 3, ReactivationVelocity = 0.5,
                 BonusType = 4, ExplosionForce = 900 })");
  Matrix4 at;
  Matrix4::RotationY(at, 0.5f);
  at.SetTranslation({1, 2, 3});
  DynamicObject& o = Make("Obj", at);
  // The zero half extent has become 0.025, and the collision shape must carry the same value as
  // the object, or forces and contacts would work from different boxes.
  EXPECT_EQ(o.HalfExtents().y, 0.025f);
  EXPECT_EQ(o.Shape().box.halfExtents.y, 0.025f);
  EXPECT_EQ(o.body.mass, 20.0f);
  EXPECT_EQ(o.body.inverseMass, 1.0f / 20.0f);
  // "1" has no effect; "3" and "5" are categories 4 and 16.
  EXPECT_EQ(o.body.proxy.category, 20u);
  // 28 is 4 + 8 + 16: the object's own two categories and also 8, which the script does not list.
  EXPECT_EQ(o.body.proxy.collideMask, 28u);
  EXPECT_EQ(o.body.impactThreshold, 3.0f);
  EXPECT_EQ(o.body.impactThresholdReset, 0.5f);
  EXPECT_EQ(o.body.contactKind, 4);  // the car counts it by bonus type
  // Creation alone counts the object under its bonus type; the start counts are filled later, by
  // the manager's reset.
  EXPECT_EQ(bonusTables.loadCount[4], 1);
  EXPECT_EQ(o.body.bounce, 0.3f);
  EXPECT_EQ(o.body.impactTag, 7);
  EXPECT_EQ(o.explosionForce, 900);
  EXPECT_NE(o.body.impactCallback, nullptr);  // armed
  EXPECT_EQ(o.body.Position(), (Vector3{1, 2, 3}));
  // The rows have unit length, so a dot product of 1 means the body's x axis points the same way
  // as the placement's.
  EXPECT_NEAR(o.body.transform.Row(0).Dot(at.Row(0)), 1.0f, 1e-6f);
  EXPECT_EQ(o.effectFlags, 0);
  EXPECT_TRUE(o.body.flags & kBodyAutoDisable);
  EXPECT_FALSE(o.body.flags & kBodyAccumulateDamage);  // one part
}

TEST_F(ObjectFixture, BadScriptsAreFatalNamingTheScript) {
  SetModels({0.5f, 0.5f, 0.5f});
  // Each table has one thing wrong and the rest valid, so the message shows which check stopped
  // it. An empty Category is enough to pass; only a table without the key is fatal.
  Run(R"(NoMass = { Type = 1, Inertia = 1, Category = {} }
         ZeroMass = { Type = 1, Mass = 0, Inertia = 1, Category = {} }
         NegativeMass = { Type = 1, Mass = -5, Inertia = 1, Category = {} }
         BadType = { Type = 4, Mass = 1, Inertia = 1, Category = {} }
         NoType = { Mass = 1, Inertia = 1, Category = {} }
         HugeType = { Type = 1e30, Mass = 1, Inertia = 1, Category = {} }
         NoCategory = { Type = 1, Mass = 1, Inertia = 1 }
         BadInertia = { Type = 1, Mass = 1, Inertia = 7, Category = {} }
         NoHinge = { Type = 2, Mass = 1, Inertia = 1, Category = {} }
         NoJoint = { Type = 3, Mass = 1, Inertia = 1, Category = {} })");
  EXPECT_FATAL(Make("Missing"), "Cannot find script for dynamic object<Missing>");
  // A missing Mass and a Mass of zero or less end in the same message, so the absent key needs no
  // check of its own.
  EXPECT_FATAL(Make("NoMass"), "Dynamic object<NoMass> needs a positive Mass");
  EXPECT_FATAL(Make("ZeroMass"), "Dynamic object<ZeroMass> needs a positive Mass");
  EXPECT_FATAL(Make("NegativeMass"), "Dynamic object<NegativeMass> needs a positive Mass");
  EXPECT_FATAL(Make("BadType"), "Dynamic object<BadType> has Type 4, not 1, 2 or 3");
  EXPECT_FATAL(Make("NoType"), "Dynamic object<NoType> has Type 0, not 1, 2 or 3");
  // The message shows the number as written, so Type is checked before it is cut to an integer;
  // 1e30 does not fit one, and converting it would be undefined.
  EXPECT_FATAL(Make("HugeType"), "Dynamic object<HugeType> has Type 1e+30, not 1, 2 or 3");
  EXPECT_FATAL(Make("NoCategory"), "Dynamic object<NoCategory> is missing category");
  EXPECT_FATAL(Make("BadInertia"), "Invalid inertia type for BadInertia");
  EXPECT_FATAL(Make("NoHinge"), "Cannot find Hinge settings for NoHinge");
  EXPECT_FATAL(Make("NoJoint"), "Cannot find Joint settings for NoJoint");
  // A creation that ends fatally must leave no half-made object in the manager's list.
  EXPECT_TRUE(manager.objects.empty());
}

TEST_F(ObjectFixture, GravityAlwaysAndDragOnlyAboveOneMetrePerSecond) {
  SetModels({0.5f, 0.5f, 0.5f});
  Run(R"(Obj = { Type = 1, Mass = 10, Inertia = 1, Category = {} })");
  DynamicObject& o = Make("Obj");
  // The limit is compared with the speed squared: 0.99 x 0.99 = 0.9801 stays below 1, so only
  // gravity acts, 10 kg x 9.81 = 98.1 N downwards.
  o.body.linearVelocity = {0.99f, 0, 0};  // s = 0.98
  o.ApplyForces(0.01f);
  EXPECT_EQ(o.body.force.x, 0.0f);
  EXPECT_FLOAT_EQ(o.body.force.y, -98.1f);
  // Clears what the first call left, so that the values read next come from the second call alone.
  o.body.force = {};
  o.body.linearVelocity = {10, 0, 0};
  o.ApplyForces(0.01f);
  // A = 4 hy hz = 1; 0.6025 x 0.5 x 1 x 100 against the motion.
  EXPECT_NEAR(o.body.force.x, -30.125f, 1e-3f);
  EXPECT_NEAR(o.body.force.z, 0.0f, 1e-6f);
}

TEST_F(ObjectFixture, DamageAboveItsWeightTimesTheThresholdSwapsModelAndShapeOncePerReset) {
  const Vector3 damagedHalf{0.6f, 0.25f, 0.6f};
  SetModels({0.5f, 0.5f, 0.5f}, &damagedHalf);
  Run(R"(Obj = { Type = 1, Mass = 10, Inertia = 1, Category = {}, DamageThreshold = 2 })");
  DynamicObject& o = Make("Obj");
  ASSERT_TRUE(o.body.flags & kBodyAccumulateDamage);
  // The solver sums force x step: 196.2 N is the limit.
  o.body.damage = 1.96f;
  // The limit is weight times threshold: 10 x 9.81 x 2 = 196.2 N. A sum of 1.96 over a 0.01 s step
  // is 196 N and stays under it; 1.97 is 197 N and passes it.
  o.ApplyForces(0.01f);
  EXPECT_FALSE(o.Damaged());
  // The sum is cleared by each call even when nothing breaks, so small loads over many steps never
  // add up to damage.
  EXPECT_EQ(o.body.damage, 0.0f);
  o.body.damage = 1.97f;
  o.ApplyForces(0.01f);
  EXPECT_TRUE(o.Damaged());
  EXPECT_EQ(o.body.shape->box.halfExtents.y, 0.25f);
  EXPECT_EQ(o.item->lodSet, &sets[1]);
  // With the damaged part in place the body stops summing damage, which is what limits the swap to
  // once until the reset arms it again.
  EXPECT_FALSE(o.body.flags & kBodyAccumulateDamage);
  o.Reset();
  EXPECT_FALSE(o.Damaged());
  EXPECT_EQ(o.body.shape->box.halfExtents.y, 0.5f);
  EXPECT_EQ(o.item->lodSet, &sets[0]);
  EXPECT_TRUE(o.body.flags & kBodyAccumulateDamage);
}

TEST_F(ObjectFixture, SpinsOnlyWithARotateKeyAndWhileUntouched) {
  SetModels({0.5f, 0.5f, 0.5f});
  Run(R"(Still = { Type = 1, Mass = 1, Inertia = 1, Category = {} }
         Turning = { Type = 1, Mass = 1, Inertia = 1, Category = {}, RotateY = 90 })");
  DynamicObject& still = Make("Still");
  DynamicObject& turning = Make("Turning");
  EXPECT_FALSE(still.effectFlags & DynamicObject::kSpinEffect);
  ASSERT_TRUE(turning.effectFlags & DynamicObject::kSpinEffect);
  // The rates are in degrees per second, one per axis, and an axis without its key stays at 0.
  EXPECT_EQ(turning.spinRates[0], 0);
  EXPECT_EQ(turning.spinRates[1], 90);
  turning.Reset();
  // 100 steps of 0.01 s at 90 degrees per second make 90 degrees. The x axis then lies along z,
  // and the check takes the absolute value so as not to depend on the direction of turning.
  for (int i = 0; i < 100; ++i) turning.Spin(0.01f);
  // A quarter turn about its own y axis.
  EXPECT_NEAR(std::fabs(turning.body.transform.Row(0).z), 1.0f, 1e-3f);
  EXPECT_NEAR(turning.body.transform.Row(1).y, 1.0f, 1e-6f);
  const Matrix4 before = turning.body.transform;
  // Spin goes by this flag: once it is cleared the object belongs to the physics, and its
  // transform must stay the same to the last bit.
  turning.body.flags &= ~uint32_t(kBodyReportWake);  // touched
  turning.Spin(0.01f);
  EXPECT_EQ(std::memcmp(&before, &turning.body.transform, sizeof before), 0);
}

TEST(ObjectJoints, BreakLimitsFromBreakForceAndTorque) {
  struct Case {
    float force, torque;
    bool breaks;
    uint32_t flags;
  } cases[] = {
      {5000, 0, true, 0x16}, {0, 300, true, 0x1A}, {5000, 300, true, 0x1E},
      {1, 1, false, 0x12},   {0.5f, 0, false, 0x12},
  };
  // The flags start from 0x12 in every case; a force limit adds 0x04 and a torque limit 0x08, so
  // both give 0x1E. A limit counts only when it is above 1, and the return value says whether
  // either one does.
  for (const Case& c : cases) {
    JointBreakLimits limits;
    EXPECT_EQ(SetUpBreakLimits(limits, c.force, c.torque), c.breaks) << c.force << " " << c.torque;
    EXPECT_EQ(limits.flags, c.flags) << c.force << " " << c.torque;
  }
}

TEST_F(ObjectFixture, HingeReadsItsTableAndDummyAndWithoutOneTurnsAboutTheBoxsLeftFace) {
  SetModels({1.5f, 0.6f, 0.05f});
  Run(R"(Gate = { Type = 2, Mass = 80, Inertia = 1, Category = {},
                  Hinge = { AngleLimits = { -90, 45 }, Restitution = { 0.1, 0.2 }, Velocity = 2, MaxForce = 30,
                            BreakForce = 5000, BreakTorque = 0 } })");
  Matrix4 at;
  at.SetTranslation({10, 0.6f, 0});
  // The cast holds because Type 2 makes a HingedObject. The script's angles are degrees and the
  // stops radians: -90 becomes -1.5708 and 45 becomes 0.7854.
  auto& plain = static_cast<HingedObject&>(Make("Gate", at, -1, "gate1"));
  EXPECT_NEAR(plain.hinge.limitMotor.lowStop, -1.570796f, 1e-5f);
  EXPECT_NEAR(plain.hinge.limitMotor.highStop, 0.785398f, 1e-5f);
  EXPECT_EQ(plain.hinge.limitMotor.lowBounce, 0.1f);
  EXPECT_EQ(plain.hinge.limitMotor.highBounce, 0.2f);
  EXPECT_EQ(plain.hinge.limitMotor.motorSpeed, 2.0f);
  EXPECT_EQ(plain.hinge.limitMotor.maxForce, 30.0f);
  // The joint points at limits stored inside the same object, so a hinged object must keep its
  // address for as long as the joint is in use.
  EXPECT_EQ(plain.hinge.breakLimits, &plain.breakLimits);
  EXPECT_EQ(plain.breakLimits.flags, 0x16u);
  EXPECT_FALSE(plain.body.flags & kBodyTestStatic);
  ASSERT_EQ(plain.body.joints.Count(), 1u);
  // Anchor at the left face's centre, axis straight up.
  EXPECT_NEAR((plain.hinge.anchor2 - Vector3{8.5f, 0.6f, 0}).Length(), 0.0f, 1e-5f);
  EXPECT_NEAR(plain.hinge.axis2.y, 1.0f, 1e-6f);

  SceneNode dummy;
  // The dummy is found by the object's name after a dummy prefix, ignoring case: DUMMY_Gate2
  // serves gate2.
  dummy.name = "DUMMY_Gate2";
  Matrix4::RotationZ(dummy.world, 1.570796f);  // y axis along -x
  dummy.world.SetTranslation({3, 1, 4});
  SceneNode* nodes[] = {&dummy};
  // Same table and placement as before, so the dummy alone moves the anchor from 8.5, 0.6, 0 to
  // its own position and turns the axis to its own y axis.
  auto& hung = static_cast<HingedObject&>(Make("Gate", at, -1, "gate2", nodes));
  EXPECT_NEAR((hung.hinge.anchor2 - Vector3{3, 1, 4}).Length(), 0.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(hung.hinge.axis2.x), 1.0f, 1e-5f);
}

TEST_F(ObjectFixture, APoleWithoutADummyPivotsAboutItsFootAlongItsOwnAxes) {
  SetModels({0.1f, 2.0f, 0.1f});
  Run(R"(Pole = { Type = 3, Mass = 100, Inertia = 4, Category = {},
                  Joint = { XAxisLimits = { -10, 10 }, ZAxisLimits = { -20, 30 }, Restitution = { 0.1, 0.4 },
                            Velocity = 1, MaxForce = 5, BreakForce = 1, BreakTorque = 1 } })");
  Matrix4 at;
  // The quarter turn makes the body's axes differ from the world's; without it, an axis stored in
  // the wrong frame would still pass the checks below.
  Matrix4::RotationY(at, 1.570796f);
  at.SetTranslation({0, 2, 0});
  auto& pole = static_cast<JointedObject&>(Make("Pole", at, -1, "pole01"));
  EXPECT_EQ(pole.name, "pole01");
  // The centre is at height 2 and the half height is 2, so the foot is at the origin.
  EXPECT_NEAR((pole.joint.anchor2 - Vector3{0, 0, 0}).Length(), 0.0f, 1e-5f);
  EXPECT_NEAR(pole.joint.axis2.Dot(at.Row(2)), 1.0f, 1e-5f);  // the second axis in the world's frame
  EXPECT_NEAR(pole.joint.axis1.x, 1.0f, 1e-5f);                // the first in the body's
  // The second motor takes the z limits, 30 degrees being 0.5236 radians, while the one
  // Restitution pair gives both motors their low and high bounce.
  EXPECT_NEAR(pole.joint.limitMotor2.highStop, 0.523599f, 1e-5f);
  EXPECT_EQ(pole.joint.limitMotor1.lowBounce, 0.1f);
  EXPECT_EQ(pole.joint.limitMotor2.highBounce, 0.4f);
  EXPECT_EQ(pole.joint.limitMotor1.stopErp, 0.5f);
  EXPECT_EQ(pole.joint.limitMotor2.stopErp, 0.5f);
  // Both limits at 1 or less: the joint never breaks.
  EXPECT_EQ(pole.joint.breakLimits, nullptr);
  EXPECT_EQ(manager.jointedObjects.size(), 1u);
}

TEST_F(ObjectFixture, WireDummiesPairNeighboursWithTheirJointedObjects) {
  SetModels({0.1f, 2.0f, 0.1f});
  Run(R"(Pole = { Type = 3, Mass = 100, Inertia = 4, Category = {}, Joint = {} })");
  struct Case {
    std::vector<std::string> poles, dummies;
    std::vector<std::pair<int, int>> wires;  // pole indices of end A and end B
  };
  const Case cases[] = {
      {{"pole01", "pole02", "pole03"}, {"wiredummy_pole03", "WireDummy_Pole01", "wiredummy_pole02"}, {{0, 1}, {1, 2}}},
      {{"pole09", "pole10"}, {"wiredummy_pole09", "wiredummy_pole10"}, {{0, 1}}},
      // Tails "e1" and "e2" both read as 0.
      {{"pole1", "pole2"}, {"wiredummy_pole1", "wiredummy_pole2"}, {}},
      // No object for the second end.
      {{"pole01"}, {"wiredummy_pole01", "wiredummy_pole02"}, {}},
      // Not a wire dummy.
      {{"pole01", "pole02"}, {"dummy_pole01", "dummy_pole02"}, {}},
  };
  for (const Case& c : cases) {
    // A new manager for each case, so that poles of the same name from an earlier case cannot be
    // picked up as wire ends.
    DynamicObjectManager fresh;
    std::vector<JointedObject*> poles;
    for (const std::string& name : c.poles)
      poles.push_back(static_cast<JointedObject*>(
          fresh.CreateObject("Pole", state.State(), &type, nullptr, name, Matrix4{}, -1, {})));
    std::vector<std::unique_ptr<SceneNode>> owned;
    std::vector<SceneNode*> nodes;
    for (const std::string& name : c.dummies) {
      owned.push_back(std::make_unique<SceneNode>());
      owned.back()->name = name;
      // Reads the size after the push, so the dummies stand at x = 1, 2, 3 and no two share a
      // place.
      owned.back()->world.SetTranslation({float(owned.size()), 4, 0});
      nodes.push_back(owned.back().get());
    }
    // The poles have to exist by now, since the wires are tied to them by name. The dummies may
    // come in any order: 03, 01, 02 still gives the wires 01 to 02 and 02 to 03.
    fresh.ProcessNodes(nodes);
    ASSERT_EQ(fresh.wires.size(), c.wires.size()) << c.dummies[0];
    for (size_t w = 0; w < c.wires.size(); ++w) {
      const Wire& wire = *fresh.wires[w];
      JointedObject& a = *poles[size_t(c.wires[w].first)];
      JointedObject& b = *poles[size_t(c.wires[w].second)];
      EXPECT_EQ(wire.bodyA, &a.body);
      EXPECT_EQ(wire.bodyB, &b.body);
      // A pole keeps one wire for each role. In the first case pole02 is end B of the first wire
      // and end A of the second, so it holds both without one replacing the other.
      EXPECT_EQ(a.wireA, &wire);
      EXPECT_EQ(b.wireB, &wire);
    }
  }
  // Consecutive numbers are not enough: the names before the two digits must agree as well, though
  // case does not matter.
  EXPECT_FALSE(IsWirePair("wiredummy_a09", "wiredummy_b10"));
  EXPECT_TRUE(IsWirePair("WIREDUMMY_x09", "wiredummy_X10"));
}

TEST_F(ObjectFixture, BodyGroupsAndBonusCountsThroughAReset) {
  SetModels({0.5f, 0.5f, 0.5f});
  Run(R"(A = { Type = 1, Mass = 1, Inertia = 1, Category = {}, BonusType = 3 }
         B = { Type = 1, Mass = 1, Inertia = 1, Category = {} }
         C = { Type = 1, Mass = 1, Inertia = 1, Category = {}, BonusType = 12 })");
  // The groups must be there before the objects, which join theirs by index while they are
  // created.
  manager.CreateBodyGroups(2);
  DynamicObject& loose = Make("A", {}, -1);
  DynamicObject& first = Make("A", {}, 1);
  DynamicObject& second = Make("B", {}, 1);
  Make("C");
  EXPECT_EQ(loose.body.group, nullptr);
  EXPECT_EQ(manager.bodyGroups[0].count, 0);
  EXPECT_EQ(manager.bodyGroups[1].count, 2);
  EXPECT_EQ(first.body.group, &manager.bodyGroups[1]);
  EXPECT_EQ(second.body.group, &manager.bodyGroups[1]);
  EXPECT_EQ(bonusTables.loadCount[3], 2);
  EXPECT_EQ(bonusTables.loadCount[0], 1);
  // The load counts grow with each creation, while the start counts stay at 0 until the manager's
  // reset brings them level.
  EXPECT_EQ(bonusTables.startCount[3], 0);
  // A woken group lets go of its members; the reset takes them back.
  manager.bodyGroups[1].Release();
  PhysicsWorld world;
  manager.Reset(world, nullptr);
  EXPECT_EQ(first.body.group, &manager.bodyGroups[1]);
  EXPECT_EQ(bonusTables.startCount[3], 2);
  EXPECT_EQ(bonusTables.startCount[0], 1);
  for (int i = 0; i < kBonusTypeCount; ++i) EXPECT_EQ(bonusTables.startCount[i], bonusTables.loadCount[i]) << i;
  TrackScene scene;
  // The world and the scene are local and end before the fixture's manager does, so the objects
  // are taken out of them first.
  manager.RemoveFromWorld(scene, world);
  EXPECT_FALSE(first.body.flags & kBodyInWorld);
}

TEST_F(ObjectFixture, AddToWorldKnowsEachCentreBeforeItsFirstLightSample) {
  const Vector3 damagedHalf{0.5f, 0.5f, 0.5f};
  SetModels({0.5f, 0.5f, 0.5f}, &damagedHalf);
  // Moves the box's centre away from the object's origin, so that the light check below can tell
  // the two apart.
  boxes[0].offset = {0, 0.25f, 0};
  Run(R"(Obj = { Type = 1, Mass = 1, Inertia = 1, Category = {}, RotateZ = 10, EmitterFx = 1 })");
  Matrix4 at;
  at.SetTranslation({5, 1, -2});
  DynamicObject& o = Make("Obj", at);
  PhysicsWorld world;
  TrackScene scene;
  // Added twice on purpose: the second call must not list the object again for spinning or
  // emitting.
  manager.AddToWorld(world, nullptr, scene);
  manager.AddToWorld(world, nullptr, scene);
  // The light is sampled at the box's centre, 1 + 0.25 = 1.25 in height. It has to be set on
  // adding, because a resting object gets no physics step that would update it first.
  EXPECT_EQ(o.light.position, (Vector3{5, 1.25f, -2}));
  EXPECT_TRUE(o.body.flags & kBodyInWorld);
  EXPECT_FALSE(o.body.flags & kBodyEnabled);  // at rest until something wakes it
  EXPECT_NE(o.item->gridEntry, nullptr);
  // Listed once each, however often it is added.
  EXPECT_EQ(manager.spinList.size(), 1u);
  EXPECT_EQ(manager.emitterObjects.size(), 1u);
  manager.RemoveFromWorld(scene, world);
  EXPECT_EQ(o.item->gridEntry, nullptr);
  EXPECT_FALSE(o.body.flags & kBodyInWorld);
}

}  // namespace
}  // namespace vv
