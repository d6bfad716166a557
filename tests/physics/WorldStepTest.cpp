#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "MeshFixtures.h"
#include "PhysicsTestSupport.h"
#include "core/Crc32.h"
#include "physics/BodyGroup.h"
#include "physics/HingeJoint.h"
#include "physics/JointMath.h"
#include "physics/PhysicsWorld.h"

namespace vv {
namespace {

using test::BoxBody;
using test::Simulate;

// A world over a flat 40 x 40 m ground of 1 m quads (surface 1: body
// collision, friction 0.8, no bounce).
class WorldStepTest : public ::testing::Test {
 protected:
  WorldStepTest() {
    surfaces[1].collisionFlags = kBodyCollision;
    surfaces[1].BodyFriction = 0.8f;
    surfaces[1].CollisionSound = 0x12345;
  }
  void UseGround() {
    test::FlatGround(ground, 40.0f, 1.0f);
    world->staticMesh = &ground;
    world->surfaceTable = surfaces;
  }
  BoxBody& Box(const Vector3& half, const Vector3& position, float mass = 1.0f, bool gravity = true) {
    boxes.push_back(std::make_unique<BoxBody>(half, position, mass));
    Simulate(*world, boxes.back()->body, gravity);
    return *boxes.back();
  }
  int EnabledCount() const {
    int n = 0;
    for (const auto& box : boxes) n += (box->body.flags & kBodyEnabled) != 0;
    return n;
  }

  std::unique_ptr<PhysicsWorld> world = std::make_unique<PhysicsWorld>();
  CollisionMesh ground;
  PhysicsSurface surfaces[2];
  std::vector<std::unique_ptr<BoxBody>> boxes;
};

TEST_F(WorldStepTest, BoxDroppedOntoTheGroundComesToRestAndSleeps) {
  UseGround();
  BoxBody& box = Box({0.5f, 0.5f, 0.5f}, {0.3f, 1.5f, -0.2f});  // its base 1 m up
  box.Turn({0.0f, 1.0f, 0.0f}, 0.3f);
  box.body.flags |= kBodyAutoDisable;
  float deepest = 0.0f;
  int sleptAt = -1;
  for (int step = 0; step < 1000 && sleptAt < 0; ++step) {
    world->Step(0.01f);
    deepest = std::max(deepest, 0.5f - box.body.Position().y);
    if (!(box.body.flags & kBodyEnabled)) sleptAt = step;
  }
  ASSERT_GE(sleptAt, 0) << "never came to rest";
  EXPECT_LT(deepest, 0.05f);
  EXPECT_NEAR(box.body.Position().y, 0.5f, 0.05f);
  EXPECT_EQ(box.body.linearVelocity, Vector3{});  // disabling clears the motion
  // Asleep, it stays where it is and costs no contacts.
  Vector3 rest = box.body.Position();
  for (int step = 0; step < 50; ++step) world->Step(0.01f);
  EXPECT_EQ(box.body.Position(), rest);
  EXPECT_EQ(world->contactCount, 0);
  EXPECT_EQ(world->lcpFailures, 0);
}

TEST_F(WorldStepTest, StackOfTenBoxesStands) {
  // Stacked objects are placed asleep, as a track places them. A box let
  // fall 1 cm onto the stack wakes the top box only for the step (too
  // gentle an impact to keep it awake), which meanwhile holds it like the
  // ground; it comes to rest on the stack and falls asleep too.
  UseGround();
  for (int i = 0; i < 10; ++i) {
    BoxBody& box = Box({0.5f, 0.5f, 0.5f}, {0.0f, 0.5f + float(i), 0.0f});
    box.body.flags |= kBodyAutoDisable;
    world->DisableBody(box.body);
  }
  BoxBody& dropped = Box({0.4f, 0.4f, 0.4f}, {0.05f, 10.41f, -0.05f});
  dropped.body.flags |= kBodyAutoDisable;
  float deepest = 0.0f;
  for (int step = 0; step < 500; ++step) {
    world->Step(0.01f);
    deepest = std::max(deepest, 10.4f - dropped.body.Position().y);
  }
  EXPECT_EQ(EnabledCount(), 0);
  EXPECT_LT(deepest, 0.05f);
  EXPECT_NEAR(dropped.body.Position().x, 0.05f, 0.01f);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(boxes[size_t(i)]->body.Position(), (Vector3{0.0f, 0.5f + float(i), 0.0f}));
  EXPECT_EQ(world->lcpFailures, 0);
}

// The gap between a hinge's two anchors in the world.
float AnchorGap(const HingeJoint& hinge) {
  const RigidBody& b1 = *hinge.Body1();
  const Vector3 a1 = b1.Position() + BodyToWorld(b1, hinge.anchor1);
  const RigidBody* b2 = hinge.Body2();
  const Vector3 a2 = b2 ? b2->Position() + BodyToWorld(*b2, hinge.anchor2) : hinge.anchor2;
  return (a1 - a2).Length();
}

// Ten 0.3 m links, each hinged to the one above at their meeting point, the
// first to the world at the origin, held out at 45 degrees.
struct HingeChain {
  static constexpr int kLinks = 10;
  explicit HingeChain(PhysicsWorld& world) {
    const Vector3 slope = Vector3{1.0f, -1.0f, 0.0f} * (1.0f / std::sqrt(2.0f));
    for (int i = 0; i < kLinks; ++i) {
      links.push_back(std::make_unique<BoxBody>(Vector3{0.04f, 0.15f, 0.04f}, slope * (0.15f + 0.3f * float(i))));
      BoxBody& link = *links.back();
      link.Turn({0.0f, 0.0f, 1.0f}, 0.25f * 3.14159265f);
      Simulate(world, link.body);
      hinges[i].Attach(&link.body, i == 0 ? nullptr : &links[size_t(i - 1)]->body);
      hinges[i].SetAnchor(slope * (0.3f * float(i)));
      hinges[i].SetAxis({0.0f, 0.0f, 1.0f});
      hinges[i].SetReferenceRotation();
    }
  }
  ~HingeChain() {
    for (HingeJoint& hinge : hinges) hinge.Detach();
  }
  std::vector<std::unique_ptr<BoxBody>> links;
  HingeJoint hinges[kLinks];
};

TEST_F(WorldStepTest, HingeChainHangsTogether) {
  // Let go, the chain swings down and through, every link staying on its
  // hinges.
  HingeChain chain(*world);
  const RigidBody& last = chain.links.back()->body;
  float widestGap = 0.0f, lowest = 0.0f;
  for (int step = 0; step < 1000; ++step) {
    world->Step(0.01f);
    for (const HingeJoint& hinge : chain.hinges) widestGap = std::max(widestGap, AnchorGap(hinge));
    lowest = std::min(lowest, last.Position().y);
    ASSERT_NEAR(last.Position().z, 0.0f, 1e-3f);
    // Linked bodies never touch each other: no contact in the whole chain.
    ASSERT_EQ(world->contactCount, 0);
    ASSERT_EQ(world->lastStep.islands, 1);
  }
  // The joints are solved one at a time, so a fast swing stretches the
  // chain a little.
  EXPECT_LT(widestGap, 0.06f);
  EXPECT_LT(lowest, -2.4f);  // it swung down to near its full 3 m
  EXPECT_EQ(world->lcpFailures, 0);
}

// A body's pose, velocities and flags as raw bits.
void AppendBits(const RigidBody& b, std::vector<uint32_t>& bits) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) bits.push_back(std::bit_cast<uint32_t>(b.transform.m[i][j]));
  for (int k = 0; k < 3; ++k) {
    bits.push_back(std::bit_cast<uint32_t>(b.linearVelocity[k]));
    bits.push_back(std::bit_cast<uint32_t>(b.angularVelocity[k]));
  }
  bits.push_back(b.flags);
}

uint32_t Hash(const std::vector<uint32_t>& bits) {
  uint32_t crc = 0;
  return Crc32Update(bits.data(), bits.size() * sizeof bits[0], &crc);
}

// Every body's state after `steps` steps of a pile of boxes tumbling onto
// the ground.
std::vector<uint32_t> PileBits(int steps) {
  auto world = std::make_unique<PhysicsWorld>();
  CollisionMesh ground;
  test::FlatGround(ground, 40.0f, 1.0f);
  PhysicsSurface surfaces[2];
  surfaces[1].collisionFlags = kBodyCollision;
  surfaces[1].BodyFriction = 0.8f;
  surfaces[1].Stiffness = 0.5f;
  world->staticMesh = &ground;
  world->surfaceTable = surfaces;
  std::vector<std::unique_ptr<BoxBody>> boxes;
  for (int i = 0; i < 24; ++i) {
    float a = 0.7f * float(i);
    boxes.push_back(std::make_unique<BoxBody>(Vector3{0.3f, 0.2f + 0.01f * float(i % 5), 0.4f},
                                              Vector3{std::cos(a), 0.6f + 0.45f * float(i), std::sin(a)}));
    boxes.back()->Turn({std::sin(a), 1.0f, std::cos(a)}, a);
    boxes.back()->body.flags |= kBodyAutoDisable;
    Simulate(*world, boxes.back()->body);
  }
  for (int step = 0; step < steps; ++step) world->Step(0.01f);
  std::vector<uint32_t> bits;
  for (const auto& box : boxes) AppendBits(box->body, bits);
  return bits;
}

// Every link's state after `steps` steps of the hinge chain swinging.
std::vector<uint32_t> ChainBits(int steps) {
  auto world = std::make_unique<PhysicsWorld>();
  HingeChain chain(*world);
  for (int step = 0; step < steps; ++step) world->Step(0.01f);
  std::vector<uint32_t> bits;
  for (const auto& link : chain.links) AppendBits(link->body, bits);
  return bits;
}

TEST(WorldStepDeterminism, TwoRunsAreBitIdenticalAfter1000Steps) {
  std::vector<uint32_t> first = PileBits(1000);
  EXPECT_EQ(first, PileBits(1000));
}

// The results pinned across builds, compilers and machines: the sanitizer
// and the optimised builds give these same values. Any change to a result of
// the simulation changes them; a deliberate change updates them in the same
// commit, saying why.
TEST(WorldStepDeterminism, ResultsMatchTheirGoldenHashes) {
  EXPECT_EQ(Hash(PileBits(1000)), 0x04ADFA4Au) << "24 tumbling boxes after 1000 steps";
  EXPECT_EQ(Hash(ChainBits(1000)), 0x39E8FD00u) << "10-link hinge chain after 1000 steps";
}

struct ImpactLog {
  static inline std::vector<ImpactEvent> events;
  static void Record(const ImpactEvent& event) { events.push_back(event); }
};

TEST_F(WorldStepTest, AnImpactAboveTheThresholdIsReportedOnce) {
  const struct {
    float speed;
    size_t reports;
  } cases[] = {{5.0f, 1}, {2.0f, 0}};
  for (const auto& c : cases) {
    boxes.clear();
    world = std::make_unique<PhysicsWorld>();
    world->impactCallback = ImpactLog::Record;
    world->impactThreshold = 3.0f;
    ImpactLog::events.clear();
    BoxBody& mover = Box({0.5f, 0.5f, 0.5f}, {-1.2f, 0.0f, 0.0f}, 1.0f, false);
    BoxBody& target = Box({0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}, 1.0f, false);
    mover.body.flags |= kBodyNotifyPairImpacts;
    mover.body.impactTag = 7;
    target.body.impactTag = 9;
    mover.body.linearVelocity = {c.speed, 0.0f, 0.0f};
    for (int step = 0; step < 100; ++step) world->Step(0.01f);
    ASSERT_EQ(ImpactLog::events.size(), c.reports) << c.speed;
    if (c.reports == 0) continue;
    const ImpactEvent& event = ImpactLog::events[0];
    EXPECT_NEAR(event.strength, c.speed, 0.01f);
    EXPECT_NEAR(event.position.x, -0.5f, 0.05f);
    EXPECT_EQ(event.body, nullptr);
    EXPECT_EQ(std::min(event.tag1, event.tag2), 7);
    EXPECT_EQ(std::max(event.tag1, event.tag2), 9);
    EXPECT_TRUE(world->impactEvents.empty());  // only static impacts are listed
  }
}

TEST_F(WorldStepTest, AStaticImpactIsReportedAndListedWithItsOwnFieldsZeroed) {
  UseGround();
  world->impactCallback = ImpactLog::Record;
  world->impactThreshold = 3.0f;
  ImpactLog::events.clear();
  BoxBody& box = Box({0.5f, 0.5f, 0.5f}, {0.0f, 0.52f, 0.0f});
  box.body.impactTag = 5;
  box.body.linearVelocity = {0.0f, -4.0f, 0.0f};
  for (int step = 0; step < 100; ++step) world->Step(0.01f);
  ASSERT_EQ(ImpactLog::events.size(), 1u);
  const ImpactEvent& event = ImpactLog::events[0];
  EXPECT_EQ(event.velocity, Vector3{});
  EXPECT_NEAR(event.strength, 4.0f, 0.1f);
  EXPECT_NEAR(event.position.y, 0.0f, 0.05f);
  EXPECT_EQ(event.tag1, 5);
  EXPECT_EQ(event.tag2, 2);
  EXPECT_EQ(event.body, &box.body);
  ASSERT_EQ(world->impactEvents.size(), 1u);
  EXPECT_EQ(world->impactEvents[0].body, &box.body);
}

TEST_F(WorldStepTest, RestTestDisablesOnlyBodiesThatMayRest) {
  const struct {
    const char* name;
    uint32_t flags;
    float speed;
    int disabledAfter;  // steps; 0: never within 2500
  } cases[] = {
      {"quiet", kBodyAutoDisable, 0.1f, 13},
      {"slow but never quiet", kBodyAutoDisable, 0.2f, 2001},
      {"never put to rest", kBodyNeverAutoDisable, 0.1f, 0},
      {"no rest flag", 0, 0.1f, 0},
  };
  for (const auto& c : cases) {
    boxes.clear();
    world = std::make_unique<PhysicsWorld>();
    BoxBody& box = Box({0.5f, 0.5f, 0.5f}, {}, 1.0f, false);
    box.body.flags |= c.flags;
    box.body.linearVelocity = {c.speed, 0.0f, 0.0f};
    int disabledAt = 0;
    for (int step = 1; step <= 2500 && !disabledAt; ++step) {
      world->Step(0.01f);
      if (!(box.body.flags & kBodyEnabled)) disabledAt = step;
    }
    EXPECT_EQ(disabledAt, c.disabledAfter) << c.name;
    if (c.flags == kBodyNeverAutoDisable) {
      EXPECT_EQ(box.body.quietSteps, 2500) << c.name;
    }
  }
}

TEST_F(WorldStepTest, ASensorIsMarkedButNeitherSolvedNorWakesWhatItTouches) {
  BoxBody& sensor = Box({1.0f, 1.0f, 1.0f}, {}, 1.0f, false);
  sensor.body.flags |= kBodySensor;
  sensor.body.linearVelocity = {0.0f, -1.0f, 0.0f};
  BoxBody& sleeper = Box({0.5f, 0.5f, 0.5f}, {0.0f, -1.2f, 0.0f}, 1.0f, false);
  world->DisableBody(sleeper.body);
  world->Step(0.01f);
  EXPECT_TRUE(sensor.body.flags & kBodySensorTouched);
  EXPECT_FALSE(sleeper.body.flags & kBodySensorTouched);
  EXPECT_FALSE(sleeper.body.flags & kBodyEnabled);
  EXPECT_EQ(world->contactCount, 0);
  EXPECT_NEAR(sensor.body.linearVelocity.y, -1.0f, 1e-3f);  // passes through
}

// Counts calls of a body's impact callback.
void CountImpact(float, void* user) { ++*static_cast<int*>(user); }

TEST_F(WorldStepTest, ASleepingGroupWakesTogetherAndStaysAwakeOnlyAfterAHardImpact) {
  const struct {
    float speed;  // of the striker, along -x
    bool wakes;
  } cases[] = {{1.25f, false}, {1.3f, true}};  // impact test: speed x mass ratio > threshold 1.25
  for (const auto& c : cases) {
    boxes.clear();
    world = std::make_unique<PhysicsWorld>();
    BoxBody& striker = Box({0.5f, 0.5f, 0.5f}, {0.99f, 0.0f, 0.0f}, 1.0f, false);
    BoxBody& part = Box({0.5f, 0.5f, 0.5f}, {}, 1.0f, false);
    BoxBody& partner = Box({0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 5.0f}, 1.0f, false);
    BodyGroup group;
    group.Add(part.body);
    group.Add(partner.body);
    int impacts = 0;
    part.body.impactCallback = CountImpact;
    part.body.userData = &impacts;
    part.body.impactThresholdReset = 7.0f;
    world->DisableBody(part.body);
    world->DisableBody(partner.body);
    striker.body.linearVelocity = {-c.speed, 0.0f, 0.0f};

    world->FindPairs();
    // Woken for the step, the whole group, before any force is applied.
    EXPECT_TRUE(part.body.flags & kBodyEnabled);
    EXPECT_TRUE(partner.body.flags & kBodyEnabled);
    EXPECT_TRUE(partner.body.flags & kBodyTentativeWake);
    for (OverlapPair* pair : world->pairs) pair->mark = 0;

    world->Step(0.01f);
    EXPECT_EQ(bool(part.body.flags & kBodyEnabled), c.wakes) << c.speed;
    EXPECT_EQ(bool(partner.body.flags & kBodyEnabled), c.wakes) << c.speed;
    EXPECT_FALSE((part.body.flags | partner.body.flags) & kBodyTentativeWake);
    EXPECT_EQ(impacts, c.wakes ? 1 : 0) << c.speed;
    EXPECT_EQ(part.body.impactThreshold, c.wakes ? 7.0f : 1.25f) << c.speed;
    EXPECT_EQ(part.body.group, c.wakes ? nullptr : &group) << c.speed;
    // Either way the striker met the part as a wall and was stopped.
    EXPECT_GT(world->contactCount, 0);
    EXPECT_LT(std::fabs(striker.body.linearVelocity.x), 0.6f * c.speed) << c.speed;
  }
}

TEST_F(WorldStepTest, WorkListsGrowPastTheirStartingSizes) {
  // A heavy slab comes down on 2,116 sleeping boxes (more than the wake
  // list's 2,048 to start with; with up to 1,024 of them in its island,
  // more than the island stack's 512) over 4,225 boxes whose heights it
  // misses (more than the reset list's 4,096 pairs).
  auto layer = [&](int n, float spacing, float half, float y) {
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < n; ++k) {
        BoxBody& box = Box({half, half, half}, {spacing * (float(i) - 0.5f * float(n - 1)), y,
                                                spacing * (float(k) - 0.5f * float(n - 1))},
                           1.0f, false);
        world->DisableBody(box.body);
      }
  };
  layer(46, 0.5f, 0.1f, 9.41f);  // each reaching 1 cm into the slab
  layer(65, 0.35f, 0.1f, 0.0f);
  // Last, so that its insertion finds every box under its wide span.
  BoxBody& slab = Box({12.0f, 0.5f, 12.0f}, {0.0f, 10.0f, 0.0f}, 1000.0f, false);
  slab.body.linearVelocity = {0.0f, -10.0f, 0.0f};
  ASSERT_EQ(boxes.size(), 1u + 2116u + 4225u);
  world->Step(0.01f);
  EXPECT_EQ(EnabledCount(), 1 + 2116);  // every box hit hard stays awake
  EXPECT_EQ(world->lastStep.pairs, 2116);
  EXPECT_EQ(world->lastStep.contactsUsed, PhysicsWorld::kContactSlots);
  EXPECT_EQ(world->lastStep.contactsDropped, 2116 - PhysicsWorld::kContactSlots);
  for (const auto& box : boxes)
    for (OverlapNode* node = box->body.proxy.overlaps; node; node = node->next)
      ASSERT_EQ(OverlapPair::FromNode(node)->mark, 0u);
  EXPECT_EQ(world->lcpFailures, 0);
}

}  // namespace
}  // namespace vv
