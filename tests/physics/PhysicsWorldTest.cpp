/*
 * Drives a physics world through its bookkeeping without running a full step: bodies go in and
 * out, are enabled and disabled, wait in the post-step queue and are re-sorted in the broad phase.
 * The tests set body flags by hand, call one world method and read the lists and flags back, since
 * the flags decide whether a call does anything. A body must be added before it is enabled, and a
 * post-step callback runs when RunBodyCallbacks drains the queue. Group ids come from a counter
 * shared by all worlds, so its test sets the start value first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "PhysicsTestSupport.h"
#include "physics/PhysicsWorld.h"

namespace vv {
namespace {

using test::BoxBody;

// Copies the list into a vector so that a single comparison checks both membership and order, by
// body address.
std::vector<RigidBody*> Active(PhysicsWorld& world) {
  std::vector<RigidBody*> out;
  for (RigidBody* body : world.activeBodies) out.push_back(body);
  return out;
}

std::vector<RigidBody*> Queue(PhysicsWorld& world) {
  return {world.postStepQueue.begin(), world.postStepQueue.end()};
}

class PhysicsWorldTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so no body, pair or queue entry carries
  // over from one to the next.
  std::unique_ptr<PhysicsWorld> world = std::make_unique<PhysicsWorld>();
};

TEST_F(PhysicsWorldTest, ConstructorSetsTheStepAndSolverSettings) {
  EXPECT_EQ(world->stepLength, 0.01f);
  EXPECT_EQ(world->stepRate, 100.0f);
  EXPECT_EQ(world->stepMs, 10);
  EXPECT_EQ(world->cfm, 1e-5f);
  EXPECT_EQ(world->erp, 0.1f);
  EXPECT_EQ(world->contactMassFactor, 1.0f);
  EXPECT_EQ(world->contactCount, 0);
  EXPECT_EQ(world->contactRecordCount, 0);
  EXPECT_EQ(world->options, 0);
  EXPECT_EQ(world->impactCallback, nullptr);
  EXPECT_TRUE(world->surfaceTable.empty());
  EXPECT_EQ(world->staticMesh, nullptr);
  EXPECT_EQ(world->contactRecords.size(), 1088u);
  // Lower bounds, because these lists may start larger; the contact joints below are a fixed count
  // and are checked exactly.
  EXPECT_GE(world->pairs.Capacity(), 1024u);
  EXPECT_GE(world->islandBodies.Capacity(), 1024u);
  EXPECT_GE(world->islandJoints.Capacity(), 1024u);
  EXPECT_GE(world->postStepQueue.Capacity(), 1024u);
  ASSERT_EQ(world->contactJoints.size(), 1024u);
  // The last of the 1024 slots stands for the rest: a set-up loop that stopped early would leave
  // its type or its node's link back to the joint unset.
  EXPECT_EQ(world->contactJoints[1023].type, Joint::kContact);
  EXPECT_EQ(world->contactJoints[1023].node1.joint, &world->contactJoints[1023]);
  EXPECT_EQ(world->lcpFailures, 0);
}

TEST_F(PhysicsWorldTest, AddEnableDisableRemoveAreIdempotent) {
  BoxBody a({1, 1, 1}), b({1, 1, 1}, {5, 0, 0});
  world->AddBody(a.body);
  // A new body already has 0x10 and 0x20 set, so what this adds is 0x200, while bit 0 must still
  // be clear.
  EXPECT_EQ(a.body.flags & 0x231u, 0x230u);  // in the world, not enabled
  world->AddBody(b.body);
  world->AddBody(a.body);
  world->EnableBody(a.body);
  world->EnableBody(b.body);
  world->EnableBody(a.body);
  // Front insertion: the last enabled comes first.
  EXPECT_EQ(Active(*world), (std::vector<RigidBody*>{&b.body, &a.body}));
  EXPECT_EQ(world->activeBodies.Count(), 2u);

  world->DisableBody(b.body);
  world->DisableBody(b.body);
  EXPECT_EQ(Active(*world), (std::vector<RigidBody*>{&a.body}));
  EXPECT_FALSE(b.body.flags & kBodyEnabled);
  EXPECT_TRUE(b.body.flags & kBodyInWorld);  // still an obstacle

  world->RemoveBody(a.body);
  world->RemoveBody(a.body);
  EXPECT_TRUE(world->activeBodies.Empty());
  EXPECT_FALSE(a.body.flags & (kBodyInWorld | kBodyEnabled));
}

TEST_F(PhysicsWorldTest, DisableClearsMotionWakeFlagsAndToucherWithoutCallback) {
  BoxBody a({1, 1, 1}), toucher({1, 1, 1});
  // The same body serves both passes and is never removed, so the second pass also covers adding a
  // body that is already in the world and enabling it again after a disable.
  for (bool withCallback : {false, true}) {
    // The cast gives the lambda and nullptr a common type, without which the conditional would not
    // compile.
    a.body.contactCallback = withCallback ? BodyContactCallback([](RigidBody*, void*) {}) : nullptr;
    world->AddBody(a.body);
    world->EnableBody(a.body);
    a.body.flags |= kBodyTentativeWake | kBodyAsleep;
    a.body.linearVelocity = {1, 0, 0};
    a.body.angularVelocity = {0, 1, 0};
    a.body.quietSteps = 3;
    a.body.lastToucher = &toucher.body;
    world->DisableBody(a.body);
    EXPECT_FALSE(a.body.flags & (kBodyEnabled | kBodyTentativeWake | kBodyAsleep));
    EXPECT_EQ(a.body.linearVelocity, Vector3{});
    EXPECT_EQ(a.body.angularVelocity, Vector3{});
    EXPECT_EQ(a.body.quietSteps, 0);
    EXPECT_EQ(a.body.lastToucher, withCallback ? &toucher.body : nullptr);
    EXPECT_EQ(a.body.activeNode, nullptr);
  }
}

struct CallLog {
  std::vector<int> calls;
};

TEST_F(PhysicsWorldTest, PostStepQueueOrderAndRemoval) {
  // Static, so the callback below can use it without a capture; it outlives the test, hence the
  // clear in case the test is repeated in one process.
  static CallLog log;
  log.calls.clear();
  BoxBody bodies[4] = {BoxBody({1, 1, 1}), BoxBody({1, 1, 1}), BoxBody({1, 1, 1}), BoxBody({1, 1, 1})};
  static int ids[4] = {0, 1, 2, 3};
  for (int i = 0; i < 4; ++i) {
    bodies[i].body.userData = &ids[i];
    if (i != 2)
      bodies[i].body.postStepCallback = [](float dt, void* data) {
        EXPECT_EQ(dt, 0.01f);
        log.calls.push_back(*static_cast<int*>(data));
      };
    world->AddBody(bodies[i].body);
  }
  // Body 2 has no callback and is never queued; re-adding queues nobody twice.
  EXPECT_EQ(Queue(*world), (std::vector<RigidBody*>{&bodies[0].body, &bodies[1].body, &bodies[3].body}));
  // Body 0 is still waiting in the queue, so marking it moved and updating it must leave the count
  // at 3.
  bodies[0].body.flags |= kBodyMoved;
  world->UpdateBody(bodies[0].body);
  EXPECT_EQ(world->postStepQueue.Count(), 3u);

  // Removal takes the body out of the middle of the queue and drops its queued flag too; a flag
  // left behind would claim a place it no longer has.
  world->RemoveBody(bodies[1].body);
  EXPECT_FALSE(bodies[1].body.flags & kBodyPostStepQueued);
  EXPECT_EQ(Queue(*world), (std::vector<RigidBody*>{&bodies[0].body, &bodies[3].body}));

  world->RunBodyCallbacks();
  EXPECT_EQ(log.calls, (std::vector<int>{0, 3}));
  EXPECT_TRUE(world->postStepQueue.Empty());
  EXPECT_FALSE(bodies[0].body.flags & kBodyPostStepQueued);

  // UpdateBody queues again only after a move (AddBody left body 3 marked).
  world->UpdateBody(bodies[3].body);
  EXPECT_EQ(world->postStepQueue.Count(), 1u);
  // The update above used up the mark, so once the queue is drained a second update finds no
  // reason to queue the body.
  world->RunBodyCallbacks();
  world->UpdateBody(bodies[3].body);
  EXPECT_TRUE(world->postStepQueue.Empty());
  // The re-sort flag alone is enough to queue the body, and the update clears both flags.
  bodies[3].body.flags |= kBodyResort;
  world->UpdateBody(bodies[3].body);
  EXPECT_EQ(Queue(*world), (std::vector<RigidBody*>{&bodies[3].body}));
  EXPECT_FALSE(bodies[3].body.flags & (kBodyMoved | kBodyResort));
}

TEST_F(PhysicsWorldTest, CallbacksThatChangeTheQueueAreSafe) {
  // The first body's callback takes the second out of the world and moves
  // the third: a body taken out before its turn is not called, and one
  // queued during the run waits for the next run instead of being lost.
  struct Scene {
    explicit Scene(PhysicsWorld* w) : world(w) {}
    PhysicsWorld* world;
    BoxBody first{{1, 1, 1}}, second{{1, 1, 1}}, third{{1, 1, 1}};
    std::vector<RigidBody*> called;
  } scene(world.get());
  // These callbacks capture nothing: the body arrives as its own user data, and its owner pointer
  // leads to the scene.
  auto record = [](float, void* data) {
    auto* body = static_cast<RigidBody*>(data);
    static_cast<Scene*>(body->owner)->called.push_back(body);
  };
  for (BoxBody* b : {&scene.first, &scene.second, &scene.third}) {
    b->body.owner = &scene;
    b->body.userData = &b->body;
    b->body.postStepCallback = record;
  }
  scene.first.body.postStepCallback = [](float, void* data) {
    auto* body = static_cast<RigidBody*>(data);
    auto* s = static_cast<Scene*>(body->owner);
    s->called.push_back(body);
    s->world->RemoveBody(s->second.body);
    // In the first run the third body is still waiting when this happens, so it must be called
    // once, not twice. In the second run it is not queued at all, so this puts it in line for the
    // third.
    s->third.body.flags |= kBodyMoved;
    s->world->UpdateBody(s->third.body);
  };
  world->AddBody(scene.first.body);
  world->AddBody(scene.second.body);
  world->AddBody(scene.third.body);
  world->RunBodyCallbacks();  // third was queued by AddBody: runs now
  EXPECT_EQ(scene.called, (std::vector<RigidBody*>{&scene.first.body, &scene.third.body}));

  scene.called.clear();
  // Added back before the first body is updated, the second now leads the queue. It has had its
  // call by the time the first one's callback removes it.
  world->AddBody(scene.second.body);
  scene.first.body.flags |= kBodyMoved;
  world->UpdateBody(scene.first.body);
  world->RunBodyCallbacks();
  EXPECT_EQ(scene.called, (std::vector<RigidBody*>{&scene.second.body, &scene.first.body}));
  EXPECT_EQ(Queue(*world), (std::vector<RigidBody*>{&scene.third.body}));
  world->RunBodyCallbacks();
  EXPECT_EQ(scene.called.back(), &scene.third.body);
}

TEST_F(PhysicsWorldTest, UpdateBodyResortsTheBroadPhase) {
  BoxBody a({1, 1, 1}), b({1, 1, 1}, {10, 0, 0});
  world->AddBody(a.body);
  world->AddBody(b.body);
  EXPECT_EQ(a.body.proxy.overlapCount, 0);
  // With half extents of 1, the x spans become -1 to 1 and 0.5 to 2.5, which overlap; at x = 10
  // they were 8 apart.
  b.body.SetPosition({1.5f, 0, 0});
  world->UpdateBody(b.body);  // flags cleared by the first UpdateBody: nothing
  b.body.flags |= kBodyMoved;
  world->UpdateBody(b.body);
  EXPECT_EQ(a.body.proxy.overlapCount, 1);
  EXPECT_EQ(b.body.proxy.overlapCount, 1);
  // Taking one body out must also drop the pair from the other's count, or the remaining body
  // would keep a link to one that has left.
  world->RemoveBody(b.body);
  EXPECT_EQ(a.body.proxy.overlapCount, 0);
}

TEST(PhysicsWorldGroupTest, GroupIdsCountUpAndNeverReturnZero) {
  PhysicsWorld::SetNextGroupId(1);
  EXPECT_EQ(PhysicsWorld::NewGroupId(), 1);
  EXPECT_EQ(PhysicsWorld::NewGroupId(), 2);
  EXPECT_EQ(PhysicsWorld::NewGroupId(), 3);
  // The largest id is still handed out; the next call goes back to 1 instead of overflowing to a
  // negative number or giving 0.
  PhysicsWorld::SetNextGroupId(INT32_MAX);
  EXPECT_EQ(PhysicsWorld::NewGroupId(), INT32_MAX);
  EXPECT_EQ(PhysicsWorld::NewGroupId(), 1);
}

}  // namespace
}  // namespace vv
