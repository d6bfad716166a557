#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <string>

#include "CarTestSupport.h"
#include "DemoDriver.h"
#include "FlatTrack.h"
#include "car/Ragdoll.h"
#include "car/RagdollGravity.h"
#include "car/RagdollSkeleton.h"
#include "core/Crc32.h"
#include "core/MersenneTwister.h"
#include "physics/BallJoint.h"
#include "physics/CollisionMesh.h"
#include "physics/HingeJoint.h"
#include "../physics/PhysicsTestSupport.h"
#include "../support/TempDir.h"

namespace vv {
namespace {

// The demo drivers' files in a folder of their own.
struct DriverFolder {
  test::TempDir dir;
  DriverFolder() {
    demo::DemoFiles files;
    std::string error;
    EXPECT_TRUE(demo::BuildDemoDriver(files, error)) << error;
    for (const auto& [name, bytes] : files) dir.Write(name, std::string(bytes.begin(), bytes.end()));
  }
  std::string Path(const std::string& name) const { return dir / name; }
};

// The flat track with a world that collides with its ground.
class FlatTrack : public test::FakeTrack {
 public:
  FlatTrack() {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(demo::BuildFlatTrack(bytes, error)) << error;
    EXPECT_TRUE(mesh.TryLoadFromBytes(bytes.data(), bytes.size(), error)) << error;
    for (PhysicsSurface& s : physics) {
      s.Friction = 1.0f;
      s.BodyFriction = 1.0f;
      s.collisionFlags = kBodyCollision | kCameraCollision | kRayCollision;
    }
    world.staticMesh = &mesh;
    world.surfaceTable = physics;
  }
  bool ApplyRagdollWaterForces(RigidBody& segment) override {
    if (!water) return false;
    segment.force.y += 1.0f;  // a mark that the hook ran
    return true;
  }
  CollisionMesh mesh;
  bool water = false;
};

class RagdollScene : public ::testing::Test {
 protected:
  void SetUp() override { currentTrackServices = &track; }
  void TearDown() override { currentTrackServices = nullptr; }

  // Every segment moved up by `lift` and given the velocity.
  void Throw(Ragdoll& r, float lift, const Vector3& velocity) {
    for (int i = 0; i < r.SegmentCount(); ++i) {
      RigidBody& s = r.Segment(i);
      s.SetPosition(s.Position() + Vector3{0, lift, 0});
      s.linearVelocity = velocity;
    }
  }
  void Step() {
    track.world.Step(0.01f);
    track.world.RunBodyCallbacks();
  }
  // The largest distance between the two bodies' views of a joint's anchor.
  static float WorstAnchorGap(Ragdoll& r) {
    float worst = 0;
    for (size_t j = 0; j < r.JointCount(); ++j) {
      Joint& joint = r.GetJoint(j);
      Vector3 a1, a2;
      if (joint.type == Joint::kHinge) {
        auto& h = static_cast<HingeJoint&>(joint);
        a1 = h.anchor1, a2 = h.anchor2;
      } else {
        auto& b = static_cast<BallJoint&>(joint);
        a1 = b.anchor1, a2 = b.anchor2;
      }
      const Vector3 w1 = joint.Body1()->transform.TransformPoint(a1), w2 = joint.Body2()->transform.TransformPoint(a2);
      worst = std::fmax(worst, (w1 - w2).Length());
    }
    return worst;
  }
  static int Enabled(const Ragdoll& r) {
    int n = 0;
    for (int i = 0; i < r.SegmentCount(); ++i) n += (r.Segment(i).flags & kBodyEnabled) != 0;
    return n;
  }

  DriverFolder folder;
  FlatTrack track;
};

TEST_F(RagdollScene, BuildsSegmentsAndJointsFromTheDefinition) {
  // Before it is built there is nothing to simulate.
  Ragdoll unbuilt;
  unbuilt.SetInWorld(true);
  EXPECT_EQ(track.world.activeBodies.Count(), 0u);
  unbuilt.SetInWorld(false);

  Ragdoll r;
  r.Build(folder.Path("male.ini").c_str());
  const RagdollSkeleton& sk = *r.Skeleton();
  ASSERT_EQ(r.JointCount(), 10u);
  int hinges = 0;
  for (size_t j = 0; j < r.JointCount(); ++j) {
    Joint& joint = r.GetJoint(j);
    const RagdollConstraint& c = sk.constraints[j];
    EXPECT_EQ(joint.Body1(), &r.Segment(c.parent));
    EXPECT_EQ(joint.Body2(), &r.Segment(c.child));
    if (joint.type == Joint::kHinge) {
      ++hinges;
      const LimitMotor& lm = static_cast<HingeJoint&>(joint).limitMotor;
      EXPECT_EQ(lm.lowStop, c.limit1[0]);
      EXPECT_EQ(lm.maxForce, c.motorForce.x);
      EXPECT_EQ(lm.stopErp, 0.8f);
      EXPECT_EQ(lm.fudgeFactor, 0.1f);
    } else {
      const auto& b = static_cast<BallJoint&>(joint);
      EXPECT_EQ(b.limitMotors[1].lowStop, std::fmax(c.limit1[0], -1.4959966f));
      EXPECT_EQ(b.limitMotors[1].highStop, std::fmin(c.limit1[1], 1.4959966f));
      EXPECT_EQ(b.limitMotors[2].highStop, c.limit2[1]);
      EXPECT_EQ(b.limitMotors[2].maxForce, c.motorForce.z);
    }
  }
  EXPECT_EQ(hinges, 4);
  EXPECT_EQ(WorstAnchorGap(r), 0.0f);
  const RigidBody& head = r.Segment(kSegmentHead);
  EXPECT_EQ(head.transform, sk.rest[kSegmentHead]);
  EXPECT_EQ(head.mass, sk.mass[kSegmentHead]);
  EXPECT_EQ(head.proxy.category, 16u);
  EXPECT_EQ(head.proxy.collideMask, 28u);
  EXPECT_NE(head.postStepCallback, nullptr);
  EXPECT_EQ(r.Segment(kSegmentLowerLegR).postStepCallback, nullptr);
  EXPECT_TRUE(head.flags & kBodyRagdoll);

  // Contact list and group id reach every segment; twice in the world is once.
  CarContactList contacts(4);
  r.SetContactList(&contacts);
  r.SetGroupId(7);
  r.SetInWorld(true);
  r.SetInWorld(true);
  EXPECT_EQ(track.world.activeBodies.Count(), 11u);
  for (int i = 0; i < r.SegmentCount(); ++i) {
    EXPECT_EQ(r.Segment(i).contactEvents, &contacts);
    EXPECT_EQ(r.Segment(i).contactKind, 1000);
    EXPECT_EQ(r.Segment(i).proxy.groupId, 7);
  }
  r.SetInWorld(false);
  EXPECT_EQ(track.world.activeBodies.Count(), 0u);
  EXPECT_FALSE(r.Segment(0).flags & kBodyInWorld);

  // Built again, it has the same joints, not twice as many.
  r.Build(folder.Path("female.ini").c_str());
  EXPECT_EQ(r.JointCount(), 10u);
  EXPECT_EQ(r.Segment(kSegmentHead).joints.Count(), 1u);
  EXPECT_EQ(r.Segment(kSegmentUpperTorso).joints.Count(), 4u);  // neck, spine, two shoulders
}

TEST_F(RagdollScene, ThrownDriverFallsWithJointsHoldingAndComesToRest) {
  Ragdoll resting, restless;
  for (Ragdoll* r : {&resting, &restless}) {
    r->Build(folder.Path("male.ini").c_str());
    Throw(*r, 1.0f, {0, 1, 10});
    r->SetGroupId(r == &resting ? 1 : 2);
  }
  // Far apart, so that they never meet.
  for (int i = 0; i < 11; ++i) restless.Segment(i).SetPosition(restless.Segment(i).Position() + Vector3{-60, 0, 0});
  resting.SetRestEnabled(true);
  resting.SetInWorld(true);
  restless.SetInWorld(true);
  // The joints hold in flight; the landing's contacts pull them apart for
  // a few steps (each joint is solved on its own, so a blow reaches the
  // next segment a step later) by about one step's travel, and they close
  // up again.
  float flightGap = 0, worstGap = 0;
  int step = 0, minQuietBefore = 0;
  for (; step < 1500 && Enabled(resting) == 11; ++step) {
    minQuietBefore = 1 << 20;
    for (int i = 0; i < 11; ++i) minQuietBefore = std::min<int>(minQuietBefore, resting.Segment(i).quietSteps);
    Step();
    const float gap = WorstAnchorGap(resting);
    if (step < 30) flightGap = std::fmax(flightGap, gap);
    worstGap = std::fmax(worstGap, gap);
  }
  EXPECT_LT(flightGap, 0.002f);
  EXPECT_LT(worstGap, 0.2f);
  EXPECT_LT(WorstAnchorGap(restless), 0.03f);
  ASSERT_LT(step, 1500) << "never came to rest";
  EXPECT_EQ(Enabled(resting), 0);
  EXPECT_GE(minQuietBefore + 1, 20);
  EXPECT_EQ(Enabled(restless), 11);  // without rest it keeps simulating
  // It flew forward, landed on the ground and lies there.
  const Vector3 head = resting.Segment(kSegmentHead).Position();
  EXPECT_GT(head.z, 3.0f);
  EXPECT_LT(head.y, 0.5f);
  EXPECT_GT(head.y, 0.0f);
  EXPECT_EQ(resting.visualLink.centre, head);

  // A hard blow to one segment wakes all eleven; the other driver is gone.
  restless.SetInWorld(false);
  const RigidBody& torso = resting.Segment(kSegmentUpperTorso);
  test::BoxBody blow({0.15f, 0.15f, 0.15f}, torso.Position() + Vector3{0, 0.5f, 0}, 20.0f);
  blow.body.proxy.category = 4;
  blow.body.proxy.collideMask = 16;
  test::Simulate(track.world, blow.body);
  blow.body.linearVelocity = {0, -8, 0};
  for (int i = 0; i < 20 && Enabled(resting) < 11; ++i) Step();
  EXPECT_EQ(Enabled(resting), 11);
  for (int i = 0; i < 11; ++i) EXPECT_FALSE(resting.Segment(i).flags & kBodyTentativeWake) << i;
  track.world.RemoveBody(blow.body);
}

// Lit by the track, the thrown driver takes the light on the ground under
// its head after every frame: here a shadow starts 1 m along x.
TEST_F(RagdollScene, ThrownDriverTakesTheGroundLightUnderItsHead) {
  std::vector<Vector3> asked;
  track.light = [&asked](const Vector3& p) {
    asked.push_back(p);
    return p.x > 1.0f ? GroundLight{50, 30} : GroundLight{};
  };
  Ragdoll r;
  r.Build(folder.Path("male.ini").c_str());
  r.ApplyTrackLighting(track);
  ASSERT_EQ(asked.size(), 1u);  // at once, where it was last placed
  EXPECT_EQ(r.visualLink.moved, 0);
  Throw(r, 1.0f, {10, 1, 0});
  r.SetInWorld(true);
  Step();
  ASSERT_EQ(asked.size(), 2u);  // one sample per frame
  EXPECT_EQ(asked.back(), r.visualLink.centre);
  EXPECT_EQ(r.visualLink.ambient, 255);
  EXPECT_EQ(r.visualLink.sun, 255);
  for (int i = 0; i < 30; ++i) Step();
  EXPECT_EQ(asked.size(), 32u);
  ASSERT_GT(r.visualLink.centre.x, 1.0f);
  EXPECT_EQ(asked.back(), r.visualLink.centre);
  EXPECT_EQ(r.visualLink.ambient, 50);
  EXPECT_EQ(r.visualLink.sun, 30);
  EXPECT_EQ(r.visualLink.moved, 0);
  r.SetInWorld(false);
}

TEST_F(RagdollScene, EjectPoseDependsOnTheRandomStateAlone) {
  Ragdoll r;
  r.Build(folder.Path("male.ini").c_str());
  Matrix4 car;
  Matrix4::RotationY(car, 0.5f);
  car.SetTranslation({10, 0.5f, -4});
  for (uint32_t seed : {1u, 2u, 3u, 77u}) {
    MersenneTwister::Program().Seed(seed);
    const uint32_t y = MersenneTwister::Program().Next();
    const int pose = int(((y >> 18) ^ y) & 7u);
    MersenneTwister::Program().Seed(seed);
    r.Segment(2).linearVelocity = {1, 2, 3};
    r.PlaceInEjectPose(car);
    Matrix4 expected;
    for (int i = 0; i < 11; ++i) {
      Matrix4::MultiplyAffine(expected, r.Skeleton()->ejectPoses[pose][i], car);
      EXPECT_EQ(r.Segment(i).transform, expected) << seed << " " << i;
    }
    EXPECT_EQ(r.Segment(2).linearVelocity, Vector3{});
    // One draw: the next number is the generator's second.
    MersenneTwister again;
    again.Seed(seed);
    again.Next();
    EXPECT_EQ(MersenneTwister::Program().Next(), again.Next());
  }
}

// The thrown driver's whole state after 300 steps, pinned across builds:
// the sanitizer and the optimised builds give the same value. A deliberate
// change of the rag-doll's simulation updates it in the same commit.
TEST_F(RagdollScene, ThrownDriverMatchesItsGoldenHash) {
  auto run = [&] {
    Ragdoll r;
    r.Build(folder.Path("male.ini").c_str());
    MersenneTwister::Program().Seed(2024);
    Matrix4 car;
    Matrix4::RotationY(car, 0.3f);
    car.SetTranslation({0, 0.4f, 0});
    r.PlaceInEjectPose(car);
    Throw(r, 0.0f, {1, 3, 10});
    r.Segment(kSegmentHead).angularVelocity = {0, 0, 4};
    r.SetInWorld(true);
    for (int step = 0; step < 300; ++step) Step();
    std::vector<uint32_t> bits;
    for (int i = 0; i < r.SegmentCount(); ++i) {
      const RigidBody& b = r.Segment(i);
      for (const auto& row : b.transform.m)
        for (float f : row) bits.push_back(std::bit_cast<uint32_t>(f));
      for (int k = 0; k < 3; ++k) {
        bits.push_back(std::bit_cast<uint32_t>(b.linearVelocity[k]));
        bits.push_back(std::bit_cast<uint32_t>(b.angularVelocity[k]));
      }
    }
    uint32_t crc = 0;
    return Crc32Update(bits.data(), bits.size() * sizeof bits[0], &crc);
  };
  const uint32_t first = run();
  EXPECT_EQ(run(), first);
  EXPECT_EQ(first, 0x76F6FBB6u) << std::hex << first;
}

TEST_F(RagdollScene, SkinFollowsTheSegmentsAfterEachStep) {
  Ragdoll r;
  r.Build(folder.Path("male.ini").c_str());
  // At the rest pose every skin matrix leaves the model where it is.
  Ragdoll::PostStep(0.01f, &r.Segment(kSegmentHead));
  const Vector3 hand{-0.57f, 0.97f, 0.2f};
  for (int b = 0; b < 11; ++b) EXPECT_NEAR((r.BoneMatrices()[b].TransformPoint(hand) - hand).Length(), 0.0f, 1e-5f);
  // The whole body moved and turned: every bone carries the model with it.
  Matrix4 move;
  Matrix4::RotationY(move, 0.7f);
  move.SetTranslation({3, 1, -2});
  for (int i = 0; i < 11; ++i) {
    Matrix4 t;
    Matrix4::MultiplyAffine(t, r.Skeleton()->rest[i], move);
    r.Segment(i).transform = t;
  }
  r.visualLink.moved = 0;
  Ragdoll::PostStep(0.01f, &r.Segment(kSegmentHead));
  for (int b = 0; b < 11; ++b)
    EXPECT_NEAR((r.BoneMatrices()[b].TransformPoint(hand) - move.TransformPoint(hand)).Length(), 0.0f, 1e-5f) << b;
  EXPECT_EQ(r.visualLink.moved, 1);
  EXPECT_EQ(r.visualLink.centre, r.Segment(kSegmentHead).Position());
}

TEST_F(RagdollScene, OverlapsBodiesByTheirBoxOrACompoundsUpperBox) {
  Ragdoll r;
  r.Build(folder.Path("male.ini").c_str());
  const Vector3 torso = r.Segment(kSegmentUpperTorso).Position();
  test::BoxBody near({0.1f, 0.1f, 0.1f}, torso), far({0.1f, 0.1f, 0.1f}, torso + Vector3{0, 5, 0});
  EXPECT_TRUE(r.OverlapsBody(near.body));
  EXPECT_FALSE(r.OverlapsBody(far.body));
  // A compound body is tested by its second extra box (a car's upper hull).
  BoxShape extra[2] = {{{0, 0, 0}, {0.1f, 0.1f, 0.1f}}, {{0, -5, 0}, {0.1f, 0.1f, 0.1f}}};
  far.shape.extraBoxes = extra;
  far.body.flags |= kBodyCompound;
  EXPECT_TRUE(r.OverlapsBody(far.body));
}

// Gravity from the game's value, the water hook, and air drag over 1 m/s.
TEST_F(RagdollScene, SegmentForces) {
  struct Gravity : RagdollGravity {
    float Get() const override { return value; }
    float value = -20.0f;
  };
  BodyShape shape;
  shape.box.halfExtents = {0.1f, 0.2f, 0.1f};
  struct Case {
    Vector3 velocity;
    bool water, installed;
    Vector3 force;  // on 2 kg
  };
  const Case cases[] = {
      {{0, 0, -10}, false, false, {0, -19.62f, 2.41f}},  // along its own z: 0.30125 x 4 x 0.02 x 100
      {{0, -10, 0}, false, false, {0, -19.62f + 0.30125f * 4 * 0.01f * 100, 0}},
      {{0, 0, -0.9f}, false, false, {0, -19.62f, 0}},   // below 1 m/s: no drag
      {{0, 0, -10}, true, false, {0, -19.62f + 1, 0}},  // the water took over
      {{0, 0, 0}, false, true, {0, -40, 0}},
  };
  for (const Case& c : cases) {
    track.water = c.water;
    if (c.installed) RagdollGravity::Install<Gravity>();
    Acquired<RagdollGravity> gravity;
    RigidBody b;
    b.shape = &shape;
    b.mass = 2.0f;
    b.linearVelocity = c.velocity;
    Ragdoll::SegmentForces(0.01f, &b);
    EXPECT_NEAR((b.force - c.force).Length(), 0.0f, 1e-4f) << c.velocity.y << " " << c.velocity.z;
    RagdollGravity::Install(nullptr);
  }
}

}  // namespace
}  // namespace vv
