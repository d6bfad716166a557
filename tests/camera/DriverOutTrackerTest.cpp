// The cameras on a driver thrown out of the car: the rag-doll camera's two
// variants and its ground hold, the stunt camera's tilt, and the goal
// camera's basketball zoom.
#include <gtest/gtest.h>

#include <cmath>

#include "CameraManagerTestSupport.h"
#include "CameraTrackFixture.h"
#include "camera/CameraTrackerSettings.h"
#include "camera/GoalCameraTracker.h"
#include "camera/RagdollCameraTracker.h"
#include "camera/StuntCameraTracker.h"
#include "car/Ragdoll.h"
#include "game/flow/RaceData.h"

namespace vv::test {
namespace {

constexpr float kPi = 3.14159265f;

float Horizontal(const Vector3& a, const Vector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

class DriverOut : public ManagerScene {
 protected:
  void SetUp() override {
    ManagerScene::SetUp();
    LoadCar(p, {ChaseCamera(40)});
    Acquire();
    manager->views[0]->SetCar(&p);
    manager->SelectCamera(0, 0);
    Run(1);
  }
  void TearDown() override {
    currentTrackServices = nullptr;
    ManagerScene::TearDown();
  }
  // Throws the driver out at `at`; the next update shows his camera.
  void Eject(const Vector3& at) {
    p.driverOut = true;
    for (RigidBody& s : p.segments) s.transform.SetTranslation(at);
    Run(1);
  }
  Camera& Shown() { return *manager->views[0]->playerDirector->instance; }
  template <class T>
  T& Tracker() {
    return static_cast<T&>(*Shown().tracker);
  }
  CameraNode& Node() { return manager->views[0]->playerDirector->node; }
  // Where the node looks along its forward axis, at the distance of `p`.
  bool LooksAt(const Vector3& point) {
    const Vector3 eye = Node().local.Translation();
    const Vector3 d = (point - eye).Normalized();
    return d.Dot(Node().local.Row(2)) > 0.9999f;
  }

  FakeParticipant p;
};

TEST_F(DriverOut, EjectionsAlternateTheSwingAndTheFollowVariant) {
  float stiffness[2];
  for (float& s : stiffness) {
    p.driverOut = false;
    Run(1);
    Eject({0, 0.2f, 5});
    s = Tracker<RagdollCameraTracker>().yawStiffness;
  }
  EXPECT_NE(stiffness[0], stiffness[1]);
  EXPECT_EQ(std::min(stiffness[0], stiffness[1]), 0.1f);
  EXPECT_EQ(std::max(stiffness[0], stiffness[1]), 0.6f);
}

// The swing variant: on the car for 0.7 s, looking at the driver 0.3 s
// later and standing on him 0.5 s after that; the swing ends where the file
// puts the camera, behind the car (at -z) as it heads along +z.
TEST_F(DriverOut, TheSwingStaysOnTheCarThenTurnsToTheDriverAndMovesOver) {
  RagdollCameraTracker::followVariant = true;  // the next activation swings
  const Vector3 car{0, 0.5f, 0}, driver{20, 0.5f, 0};
  p.Place(car);
  Eject(driver);
  ASSERT_FALSE(Tracker<RagdollCameraTracker>().follow);
  const float offset = 5.0f;  // the rag-doll camera file's offset
  for (int step = 1; step < 120; ++step) {
    Run(1);
    const float t = Tracker<RagdollCameraTracker>().time;
    const Vector3 eye = Node().local.Translation();
    if (t < 0.69f) {
      ASSERT_TRUE(LooksAt(car)) << t;
      ASSERT_NEAR(Horizontal(eye, car), offset, 1e-3f) << t;
    }
    if (t > 1.005f) {
      ASSERT_TRUE(LooksAt(driver)) << t;
    }
    if (t > 1.205f) {
      ASSERT_NEAR(Horizontal(eye, driver), offset, 1e-3f) << t;
    }
  }
}

TEST_F(DriverOut, ADriverOnTheGroundIsSeenFromTheHeldHeightRisingAtOnce) {
  CollisionMesh mesh;
  GroundAndWall(mesh, 0.0f);
  CameraTrack track;
  track.mesh = &mesh;
  currentTrackServices = &track;
  RagdollCameraTracker::followVariant = false;  // the next activation follows
  p.Place({0, 0.5f, 0});
  Eject({3, 0.2f, 3});
  ASSERT_TRUE(Tracker<RagdollCameraTracker>().follow);
  Run(1);
  // The file's offset (0.5 up) would put the eye 0.7 above the ground.
  EXPECT_NEAR(Node().local.m[3][1], 1.4f, 1e-4f);
  for (int i = 0; i < 100; ++i) {
    Run(1);
    ASSERT_NEAR(Node().local.m[3][1], 1.4f, 1e-4f);
  }
  // Lifted high, the eye sinks back smoothly, not at once.
  Tracker<RagdollCameraTracker>().heightLevel = 4.0f;
  Run(1);
  const float first = Node().local.m[3][1];
  EXPECT_GT(first, 3.0f);
  Run(300);
  EXPECT_NEAR(Node().local.m[3][1], 1.4f, 0.05f);
}

TEST_F(DriverOut, TheStuntCameraTiltsWithTheDriversHeightAndKeepsTheFieldOfView) {
  for (auto [height, tilt] : {std::pair{0.0f, 0.0f}, {2.0f, 0.0f}, {16.0f, 0.15f * kPi}, {30.0f, 0.3f * kPi},
                              {50.0f, 0.3f * kPi}})
    EXPECT_NEAR(StuntCameraTracker::Tilt(height), tilt, 1e-5f) << height;

  race->rulesKind = GR_STUNT;
  p.heading = {1, 0, 0};
  const float fov = Node().fov;
  Eject({0, 16, 0});
  ASSERT_EQ(Shown().tracker->GetType(), 4);
  Run(1);
  const Vector3 eye = Node().local.Translation();
  EXPECT_NEAR(eye.x, -7 * std::cos(0.15f * kPi), 1e-4f);  // behind, along the heading
  EXPECT_NEAR(eye.y, 16 + 7 * std::sin(0.15f * kPi), 1e-4f);
  EXPECT_TRUE(LooksAt({0, 16, 0}));
  EXPECT_EQ(Node().fov, fov);
  manager->SetStuntSide(0, true);
  Run(1);
  EXPECT_NEAR(Node().local.m[3][0], 7 * std::cos(0.15f * kPi), 1e-4f);
}

// A wall (or post) between the driver and where the stunt camera would
// stand: the eye comes in front of it, on the driver's side, rather than
// showing its face across the screen. With the driver against it (a post
// he hit), the eye goes up and out to his open side rather than into it.
TEST_F(DriverOut, TheStuntCameraStaysOnTheDriversSideOfAWall) {
  race->rulesKind = GR_STUNT;
  p.heading = {0, 0, 1};
  struct Case {
    float wallZ;
    bool alongTheLine;  // else above the open side
    float eyeZ;
  };
  for (const Case c : {Case{0.0f, true, -7.0f}, {-4.0f, true, -3.0f}, {-7.5f, true, -6.5f}, {-1.2f, false, 0},
                       {-0.3f, false, 0}}) {
    SCOPED_TRACE(c.wallZ);
    CollisionMesh mesh;
    GroundAndWall(mesh, c.wallZ);
    CameraTrack track;
    track.mesh = &mesh;
    currentTrackServices = &track;
    p.driverOut = false;
    Run(1);
    Eject({0, 3, 0});
    ASSERT_EQ(Shown().tracker->GetType(), 4);
    Run(1);
    const Vector3 eye = Node().local.Translation();
    if (c.alongTheLine) {
      EXPECT_NEAR(eye.z, c.eyeZ, 1e-3f);
      EXPECT_NEAR(eye.y, 3.0f, 0.05f);  // tilted a little at 3 m
    } else {
      EXPECT_GT(eye.z, 2.0f);
      EXPECT_GT(eye.y, 6.0f);
    }
    EXPECT_TRUE(LooksAt({0, 3, 0}));
    currentTrackServices = nullptr;
  }
}

// The driver is the ball: the camera follows him from above the basket he
// went through, locks below its rim and keeps its field of view in the
// clamp, also with a database that zeroes the height offset. The heights
// are the basket's, wherever it stands (the demo's are a few metres up).
TEST_F(DriverOut, TheBasketballZoomStaysInItsClampAndLocksBelowTheRim) {
  race->rulesKind = GR_STUNT;
  race->stuntKind = 12;
  Ragdoll ball;
  GoalCameraSettings& g = GoalCameraSettings::Get();
  for (const float rim : {4.0f, 63.0f})
    for (auto [heightOffset, fovScale] : {std::pair{0.5f, 5.0f}, {0.0f, 5.0f}, {0.0f, 0.0f}, {0.5f, 500.0f}}) {
      float previous = 0.0f;
      p.driverOut = p.goalView = false;
      Run(1);
      // From 20 m over the rim and 40 m away down through it to 5 m below.
      const auto at = [rim](int i) { return Vector3{0, rim + 20 - 0.25f * float(i), -40 + 0.4f * float(i)}; };
      ball.Segment(2).transform.SetTranslation(at(0));
      manager->ArmGoalCamera(&ball, {0, rim, 5}, -1);
      g.heightOffset = heightOffset;
      g.fovScale = fovScale;
      p.goalView = true;
      Eject(at(0));
      ASSERT_EQ(Shown().tracker->GetType(), 5);
      for (int i = 0; i <= 100; ++i) {
        const Vector3 b = at(i);
        ball.Segment(2).transform.SetTranslation(b);
        Run(1);
        const float fov = Node().fov;
        ASSERT_TRUE(fov >= GoalCameraTracker::kMinFov && fov <= GoalCameraTracker::kMaxFov)
            << fov << " at " << b.y << " (rim " << rim << ", heightOffset " << heightOffset << ", fovScale "
            << fovScale << ")";
        auto& goal = Tracker<GoalCameraTracker>();
        EXPECT_EQ(goal.locked, b.y < rim) << b.y;
        if (b.y >= rim) {
          EXPECT_TRUE(LooksAt(b)) << b.y;
        }
        EXPECT_NEAR(Node().local.m[3][1], rim + 1.0f, 1e-4f);
        // Nearer and lower, the view only widens, keeping the ball in it.
        EXPECT_GE(fov, previous);
        previous = fov;
      }
    }
  g.heightOffset = 0.5f;
  g.fovScale = 5.0f;
}

// The goal camera is armed as the driver drops through the rim: it stands
// where the camera on his flight was (keeping its side), a metre over the
// rim, and looks at where he went through, though he is already below it.
TEST_F(DriverOut, TheBasketballCameraStandsWhereTheFlightWasSeenFromAndLooksAtTheRim) {
  race->rulesKind = GR_STUNT;
  race->stuntKind = 12;
  Ragdoll ball;
  p.driver = &ball;
  const Vector3 basket{-20, 4.4f, 2};
  const auto place = [&ball](const Vector3& at) {
    for (int i = 0; i < 3; ++i) ball.Segment(i).transform.SetTranslation(at);
  };
  // On his flight the stunt camera follows him 7 m behind.
  place({-10, 8, 2});
  Eject({-10, 8, 2});
  ASSERT_EQ(Shown().tracker->GetType(), 4);
  place({-19.8f, 4.3f, 2});
  Run(1);
  const Vector3 flight = Node().local.Translation();
  ASSERT_GT(Horizontal(flight, basket), 3.0f);
  manager->ArmGoalCamera(&ball, basket, 0);
  p.goalView = true;
  Run(1);
  ASSERT_EQ(Shown().tracker->GetType(), 5);
  const Vector3 eye = Node().local.Translation();
  EXPECT_NEAR(Horizontal(eye, flight), 0.0f, 1e-3f);
  EXPECT_NEAR(eye.y, basket.y + 1.0f, 1e-4f);
  EXPECT_TRUE(Tracker<GoalCameraTracker>().locked);
  EXPECT_TRUE(LooksAt({-19.8f, 4.3f, 2}));
  p.driver = nullptr;
}

TEST_F(DriverOut, TheGoalCameraStandsAtTheStuntsPlaceOrStaysOnTheDriver) {
  race->rulesKind = GR_STUNT;
  struct Case {
    int32_t stunt;
    Vector3 eye;
  };
  // The demo database's places, on the demo arenas.
  const Case cases[] = {{1, {-8, 14, 6}}, {11, {3.5f, 3.5f, 6.5f}}, {14, {-22, 6, 10}},
                        {2, {5, 6, 7}}};  // bullseye: no goal data
  for (const Case& c : cases) {
    race->stuntKind = c.stunt;
    p.driverOut = p.goalView = false;
    Run(1);
    manager->ArmGoalCamera(nullptr, {}, 1);
    // The stunt camera on the flying driver, then the landing area.
    Eject({5, 6, 7});
    p.goalView = true;
    Run(1);
    ASSERT_EQ(Shown().tracker->GetType(), 5);
    const Vector3 eye = Node().local.Translation();
    EXPECT_NEAR((eye - c.eye).Length(), 0.0f, 1e-3f) << "stunt " << c.stunt;
  }
}

}  // namespace
}  // namespace vv::test
