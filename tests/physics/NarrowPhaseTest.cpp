/*
 * Checks how PhysicsWorld turns overlapping shapes into contact joints, contact records and
 * per-body contact events. The fixture's Box makes a body and hands it to the world; a test then
 * steps the world, calls NarrowPhase alone or adds contacts directly, and reads the world's arrays
 * and the event lists. Tests that loop over cases drop the boxes first and then the world, so that
 * each case starts from an empty one.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "MeshFixtures.h"
#include "PhysicsTestSupport.h"
#include "physics/PhysicsWorld.h"

namespace vv {
namespace {

using test::BoxBody;
using test::Simulate;

class NarrowPhaseTest : public ::testing::Test {
 protected:
  // Each box is allocated on its own, so the returned reference stays valid when a later call
  // grows the vector.
  BoxBody& Box(const Vector3& half, const Vector3& position, float mass = 1.0f) {
    boxes.push_back(std::make_unique<BoxBody>(half, position, mass));
    Simulate(*world, boxes.back()->body, false);
    return *boxes.back();
  }
  std::unique_ptr<PhysicsWorld> world = std::make_unique<PhysicsWorld>();
  // Declared after the world, so the boxes are destroyed before it.
  std::vector<std::unique_ptr<BoxBody>> boxes;
};

TEST_F(NarrowPhaseTest, ThePairBudgetShrinksWithThePairCount) {
  const struct {
    int pairs;
    uint8_t options;
    int budget;
  } cases[] = {{16, 0, 4}, {17, 0, 4}, {49, 0, 2}, {97, 0, 1}, {16, 1, 4}, {17, 1, 2}, {33, 1, 1}};
  // With options 0 the budget is still 4 contacts per pair at 17 pairs, 2 at 49 and 1 at 97.
  // Options 1 brings the cuts forward, to 2 at 17 pairs and 1 at 33.
  for (const auto& c : cases) {
    boxes.clear();
    world = std::make_unique<PhysicsWorld>();
    world->options = c.options;
    // Pairs of boxes 10 m apart, a small one sinking 1 cm into a big one's
    // top face: four corner contacts each.
    for (int i = 0; i < c.pairs; ++i) {
      Box({1.0f, 1.0f, 1.0f}, {10.0f * float(i), 0.0f, 0.0f});
      // The bottom lies at 1.49 - 0.5 = 0.99, under the top face at 1.0. The downward speed
      // matters: the same overlap without motion makes no contact, as the next test shows.
      Box({0.5f, 0.5f, 0.5f}, {10.0f * float(i), 1.49f, 0.0f}).body.linearVelocity = {0.0f, -1.0f, 0.0f};
    }
    world->Step(0.01f);
    ASSERT_EQ(world->lastStep.pairs, c.pairs);
    std::map<std::pair<RigidBody*, RigidBody*>, int> perPair;
    for (int k = 0; k < world->contactCount; ++k) {
      const ContactJoint& joint = world->contactJoints[size_t(k)];
      ++perPair[{joint.Body1(), joint.Body2()}];
    }
    // The key is ordered, so this also shows that no pair was entered a second time with its
    // bodies swapped.
    ASSERT_EQ(perPair.size(), size_t(c.pairs));
    for (const auto& entry : perPair) EXPECT_EQ(entry.second, c.budget) << c.pairs << " pairs, options " << int(c.options);
  }
}

// The pair is still found and counted; it is the lack of approach speed that keeps contacts away.
TEST_F(NarrowPhaseTest, BoxesAtRestOnEachOtherMakeNoContact) {
  Box({1.0f, 1.0f, 1.0f}, {});
  Box({0.5f, 0.5f, 0.5f}, {0.0f, 1.49f, 0.0f});
  world->Step(0.01f);
  EXPECT_EQ(world->lastStep.pairs, 1);
  EXPECT_EQ(world->contactCount, 0);
}

// The body that was struck gets the larger share: with the left box moving at 2 and the right one
// still, left has 0 and right has 2. In each case the shares add up to 2.
TEST_F(NarrowPhaseTest, PairEventsShareTheBlameByWhoMoved) {
  const struct {
    float v1, v2;       // along +x for the left box and the right box
    float shareLeft, shareRight;
  } cases[] = {{2.0f, 0.0f, 0.0f, 2.0f}, {0.0f, -2.0f, 2.0f, 0.0f}, {1.0f, -1.0f, 1.0f, 1.0f}};
  for (const auto& c : cases) {
    boxes.clear();
    world = std::make_unique<PhysicsWorld>();
    BoxBody& left = Box({0.5f, 0.5f, 0.5f}, {-0.49f, 0.0f, 0.0f}, 2.0f);
    BoxBody& right = Box({0.5f, 0.5f, 0.5f}, {0.49f, 0.0f, 0.0f}, 2.0f);
    // The bodies hold only pointers to these lists, so the lists must outlive the step.
    CarContactList leftEvents(4), rightEvents(4);
    left.body.contactEvents = &leftEvents;
    right.body.contactEvents = &rightEvents;
    left.body.flags |= kBodyRecordPairContacts;
    right.body.flags |= kBodyRecordPairContacts;
    left.body.linearVelocity = {c.v1, 0.0f, 0.0f};
    right.body.linearVelocity = {c.v2, 0.0f, 0.0f};
    world->Step(0.01f);
    ASSERT_EQ(leftEvents.Count(), 1u);
    ASSERT_EQ(rightEvents.Count(), 1u);
    const CarContact& l = leftEvents[0];
    const CarContact& r = rightEvents[0];
    EXPECT_FLOAT_EQ(l.share, c.shareLeft) << c.v1 << " " << c.v2;
    EXPECT_FLOAT_EQ(r.share, c.shareRight) << c.v1 << " " << c.v2;
    // Reduced mass 1 x closing speed 2.
    EXPECT_NEAR(l.impulse, 2.0f, 1e-4f);
    EXPECT_EQ(l.impulse, r.impulse);
    // In each list the normal points towards the body that owns the list, so the two events have
    // opposite signs.
    EXPECT_NEAR(l.localNormal.x, -1.0f, 1e-5f);  // towards the left box
    EXPECT_NEAR(r.localNormal.x, 1.0f, 1e-5f);
    // Own velocity minus the other's: 1 - (-1) = 2 in the last case.
    EXPECT_NEAR(l.relativeVelocity.x, c.v1 - c.v2, 1e-5f);
    EXPECT_EQ(l.other, &right.body);
    EXPECT_EQ(r.body, &right.body);
    EXPECT_EQ(l.surface, 0);
    EXPECT_EQ(l.sound, 0);
  }
  // Only against kind-1000 bodies when asked.
  boxes.clear();
  world = std::make_unique<PhysicsWorld>();
  BoxBody& car = Box({0.5f, 0.5f, 0.5f}, {-0.49f, 0.0f, 0.0f});
  Box({0.5f, 0.5f, 0.5f}, {0.49f, 0.0f, 0.0f});
  CarContactList events(4);
  car.body.contactEvents = &events;
  // The second flag narrows the first. The other box keeps its default kind, so an overlap that
  // closes at speed 1 still records nothing.
  car.body.flags |= kBodyRecordPairContacts | kBodyRecordKind1000Only;
  car.body.linearVelocity = {1.0f, 0.0f, 0.0f};
  world->Step(0.01f);
  EXPECT_EQ(events.Count(), 0u);
}

// With equal classes the bounce is the mean of 0.3 and 0.5; with different ones it is 0.75. Where
// both have A, the body that also has B is the one scaled. A lone A body uses its own
// contactMassScale, but only while light enough: mass 10 is scaled and mass 60 is not.
TEST_F(NarrowPhaseTest, ContactJointsTakeFrictionBounceAndMassScaling) {
  constexpr uint32_t A = kBodyMassClassA, B = kBodyMassClassB;
  const struct {
    uint32_t flags1, flags2;
    float mass1, mass2;
    uint32_t scaleFlag;
    float factor, bounce;
  } cases[] = {
      {A | B, A | B, 1.0f, 1.0f, 0, 1.0f, 0.4f},              // same classes: mean bounce
      {A | B, A, 1.0f, 1.0f, Joint::kScaleBody1, 2.5f, 0.75f},  // both A: the world's factor
      {A, A | B, 1.0f, 1.0f, Joint::kScaleBody2, 2.5f, 0.75f},
      {A, 0, 10.0f, 1.0f, Joint::kScaleBody1, 0.2f, 0.75f},      // body 1's own scale
      {A, 0, 60.0f, 1.0f, 0, 1.0f, 0.75f},                       // too heavy for it
      {0, A, 1.0f, 10.0f, Joint::kScaleBody2, 0.3f, 0.75f},
  };
  for (const auto& c : cases) {
    BoxBody one({1, 1, 1}, {}, c.mass1), two({1, 1, 1}, {}, c.mass2);
    one.body.flags |= c.flags1;
    two.body.flags |= c.flags2;
    one.body.bounce = 0.3f;
    two.body.bounce = 0.5f;
    one.body.contactMassScale = 0.2f;
    two.body.contactMassScale = 0.3f;
    world->contactMassFactor = 2.5f;
    // Starts again at the first slot, so that index 0 below is the joint just added.
    world->contactCount = 0;
    ContactRecord record;
    world->AddContactJoint(one.body, record, 0, &two.body);
    const ContactJoint& joint = world->contactJoints[0];
    // Only the low six flag bits are compared.
    EXPECT_EQ(joint.flags & 0x3Fu, Joint::kEnabled | ContactJoint::kFriction | ContactJoint::kBounce | c.scaleFlag);
    EXPECT_EQ(joint.factor, c.factor);
    EXPECT_FLOAT_EQ(joint.bounce, c.bounce);
    EXPECT_EQ(joint.friction, 0.7f);
    EXPECT_EQ(one.body.jointChain, &joint.node2);
    EXPECT_EQ(two.body.jointChain, &joint.node1);
  }
  // Against the world: the surface's friction (more for a rag-doll) and its
  // stiffness times the body's bounce; an unknown surface gives neither.
  PhysicsSurface surfaces[2];
  surfaces[1].BodyFriction = 0.8f;
  surfaces[1].Stiffness = 0.5f;
  world->surfaceTable = surfaces;
  BoxBody body({1, 1, 1});
  body.body.bounce = 0.4f;
  ContactRecord record;
  record.surface = 1;
  world->contactCount = 0;
  world->AddContactJoint(body.body, record, kBodyRagdoll, nullptr);
  // The surface's 0.8 is raised to 1.0 by the rag-doll flag, and the bounce is 0.5 * 0.4 = 0.2.
  EXPECT_FLOAT_EQ(world->contactJoints[0].friction, 1.0f);
  EXPECT_FLOAT_EQ(world->contactJoints[0].bounce, 0.2f);
  EXPECT_EQ(world->contactJoints[0].flags & ContactJoint::kOwnCfm, ContactJoint::kOwnCfm);
  // Beyond the two entries of the table, so the lookup finds no surface.
  record.surface = 9;
  world->AddContactJoint(body.body, record, 0, nullptr);
  EXPECT_EQ(world->contactJoints[1].friction, 0.0f);
  // Every slot used: nothing more.
  world->contactCount = PhysicsWorld::kContactSlots;
  world->AddContactJoint(body.body, record, 0, nullptr);
  EXPECT_EQ(world->contactCount, PhysicsWorld::kContactSlots);
}

TEST_F(NarrowPhaseTest, StaticContactsAddedByOwnersHaveNoFriction) {
  BoxBody box({1, 1, 1});
  world->AddStaticContact({1, 2, 3}, {0, 1, 0}, box.body, 0.05f, 0.4f);
  // A bounce of 0 leaves the bounce flag off altogether.
  world->AddStaticContact({1, 2, 3}, {0, 1, 0}, box.body, 0.05f, 0.0f);
  ASSERT_EQ(world->contactCount, 2);
  ASSERT_EQ(world->contactRecordCount, 2);
  EXPECT_EQ(world->contactJoints[0].flags, Joint::kEnabled | ContactJoint::kBounce);
  EXPECT_EQ(world->contactJoints[1].flags, Joint::kEnabled);
  EXPECT_EQ(world->contactJoints[0].friction, 0.0f);
  EXPECT_EQ(world->contactJoints[0].bounce, 0.4f);
  EXPECT_EQ(world->contactRecords[0].velocity1, Vector3{});
  EXPECT_EQ(world->contactRecords[0].depth, 0.05f);
  // New contacts go to the head of the chain, so the second one leads to the first.
  EXPECT_EQ(box.body.jointChain, &world->contactJoints[1].node2);
  EXPECT_EQ(world->contactJoints[1].node2.next, &world->contactJoints[0].node2);
  // Records run out separately from joints: only two joint slots are taken, yet nothing more is
  // added.
  world->contactRecordCount = PhysicsWorld::kContactSlots;
  world->AddStaticContact({}, {0, 1, 0}, box.body, 0.0f, 0.0f);
  EXPECT_EQ(world->contactCount, 2);
}

TEST_F(NarrowPhaseTest, StaticPhaseRecordsEventsAndIsSkippedWhenRecordsRunLow) {
  CollisionMesh ground;
  test::FlatGround(ground, 20.0f, 1.0f);
  PhysicsSurface surfaces[2];
  surfaces[1].collisionFlags = kBodyCollision;
  // The event is expected to carry only the low part of this value, 5, and only for a body with
  // kBodyNotifyPairImpacts.
  surfaces[1].CollisionSound = 0x70005;
  const struct {
    int recordsUsed;
    uint32_t flags;
    size_t events;
  } cases[] = {
      {0, kBodyRecordStaticContacts | kBodyNotifyPairImpacts, 1},
      {0, kBodyRecordStaticContacts | kBodyStaticEventsWorldAxes, 1},
      {1015, kBodyRecordStaticContacts, 1},
      {1016, kBodyRecordStaticContacts, 0},
  };
  for (const auto& c : cases) {
    boxes.clear();
    world = std::make_unique<PhysicsWorld>();
    world->staticMesh = &ground;
    world->surfaceTable = surfaces;
    // The bottom lies at 0.39 - 0.4, 1 cm below the ground at y = 0.
    BoxBody& box = Box({0.4f, 0.4f, 0.4f}, {0.5f, 0.39f, 0.5f}, 3.0f);  // inside one quad's triangle
    box.Turn({0.0f, 1.0f, 0.0f}, 1.0f);
    box.body.flags |= c.flags;
    box.body.linearVelocity = {0.0f, -2.0f, 0.0f};
    CarContactList events(8);
    box.body.contactEvents = &events;
    world->contactCount = 0;
    world->contactRecordCount = c.recordsUsed;
    // No body pairs, so whatever NarrowPhase adds comes from the static mesh.
    world->pairs.Clear();
    world->NarrowPhase();
    ASSERT_GE(events.Count(), c.events) << c.recordsUsed;
    if (c.events == 0) {
      EXPECT_EQ(events.Count(), 0u);
      EXPECT_EQ(world->contactRecordCount, c.recordsUsed);
      continue;
    }
    // Each event goes with one new record.
    EXPECT_EQ(world->contactRecordCount, c.recordsUsed + int(events.Count()));
    const CarContact& e = events[0];
    // The ground has no mass to share in, so the impulse is the box's mass 3 times its speed 2,
    // and its share is 1.
    EXPECT_NEAR(e.impulse, 6.0f, 1e-4f);
    EXPECT_EQ(e.share, 1.0f);
    EXPECT_EQ(e.surface, 1);
    EXPECT_EQ(e.sound, (c.flags & kBodyNotifyPairImpacts) ? 5 : 0);
    EXPECT_EQ(e.other, nullptr);
    if (c.flags & kBodyStaticEventsWorldAxes) {
      // Compared exactly, as no rotation into body axes comes between.
      EXPECT_EQ(e.localNormal, (Vector3{0.0f, 1.0f, 0.0f}));
    } else {
      EXPECT_NEAR(e.localNormal.y, 1.0f, 1e-5f);  // turned about y: the same
    }
  }
}

}  // namespace
}  // namespace vv
