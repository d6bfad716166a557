/*
 * Drives the basic tracker (type 1) and the car tracker (type 2) through finished cameras and
 * checks the view they leave in the node. The fixture's Chase builds a one-key camera and
 * activates it; a test then moves the car body, swaps the track's mesh or water, sets the
 * look-back flags or edits a settings table, calls Update, and reads node.local or the tracker's
 * own yaw, reach and shake. The settings database and the global track pointer are shared state,
 * so they are in place before a camera is built and are released after each test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CameraTestSupport.h"
#include "CameraTrackFixture.h"
#include "CarTestSupport.h"
#include "camera/BasicCameraTracker.h"
#include "camera/CameraFrameReader.h"
#include "camera/CameraTrackerSettings.h"
#include "camera/CarCameraTracker.h"
#include "core/PropertyDb.h"

namespace vv::test {
namespace {

constexpr float kTwoPi = 6.28318531f;

// The two flags are set separately: lookingBack is the held state, changed marks the update in
// which it switched.
class LookBackParticipant : public CarParticipant {
 public:
  bool IsLookingBack() const override { return lookingBack; }
  bool LookBackChanged() const override { return changed; }
  bool lookingBack = false, changed = false;
};

class Trackers : public CameraScene {
 protected:
  void SetUp() override {
    CameraScene::SetUp();
    LoadDemoDatabase();
    // The basic tracker reads the records as they stand: set up here as the
    // first car tracker would.
    MapCameraTrackerSettings();
    // Has to follow the base SetUp, which points the context at its own plain participant and at a
    // second body.
    context.participant = &lookBack;
    currentTrackServices = &track;
    carBody.transform.SetTranslation({0, 0.5f, 0});
    context.primaryTarget = context.secondaryTarget = &carBody;
  }
  void TearDown() override {
    // The track is a member of the fixture, so the global pointer must not outlive the test.
    currentTrackServices = nullptr;
    FreePropertyDb();
    CameraScene::TearDown();
  }
  // A finished camera with one key: an offset of position type 2 or 3, a
  // target on the car, a fixed zoom and the given tracker; activated.
  std::unique_ptr<Camera> Chase(int trackerType, int positionType, const Vector3& offset) {
    std::unique_ptr<Camera> camera = NewCamera();
    camera->tracker.reset();  // the probe reports type 1
    EXPECT_TRUE(builder.SetAnimationType(1, 1));
    EXPECT_TRUE(builder.SetPositionType(1, positionType));
    // Type 2 and type 3 offsets have separate key setters, and the key must match the position
    // type set just before.
    EXPECT_TRUE(positionType == 2 ? builder.SetPositionKey2(0, offset) : builder.SetPositionKey3(0, offset));
    EXPECT_TRUE(builder.SetTargetType(1, 2));
    EXPECT_TRUE(builder.SetTargetKey2(0, {0, 0, 0}));
    EXPECT_TRUE(builder.SetZoomType(1, 1));
    EXPECT_TRUE(builder.SetZoomKey1(0, 60.0f));
    EXPECT_TRUE(builder.SetTrackerType(trackerType));
    builder.FinishCamera();
    camera->Activate(&node, &carBody, &carBody);
    return camera;
  }
  // The cast is unchecked: use it only on a camera built with tracker type 2.
  static CarCameraTracker& Car(Camera& camera) { return static_cast<CarCameraTracker&>(*camera.tracker); }

  LookBackParticipant lookBack;
  CameraTrack track;
};

TEST_F(Trackers, ShakeStartsAboveTheMinimumClampedAtTheMaximumOnceTheCameraHasSettled) {
  struct Case {
    float strength;
    int32_t updates;
    float shake;
  };
  // The expected values fit 0.1 of shake per unit of strength above 20, with strength capped at
  // 40: 30 gives 1, and 50 counts as 40 and gives 2. The last case repeats 50 one update too
  // early, so it gives nothing.
  const Case cases[] = {{20, 10, 0}, {30, 10, 1}, {50, 10, 2}, {50, 9, 0}};
  for (int type : {1, 2}) {
    std::unique_ptr<Camera> camera = Chase(type, 2, {0, 2, -6});
    for (const Case& c : cases) {
      // Activating again clears the shake of the case before; the last case expects 0 right after
      // one that left 2. The update count is written afterwards so that activation cannot disturb
      // it.
      camera->Activate(&node, &carBody, &carBody);
      camera->updateCount = c.updates;
      camera->tracker->Shake(c.strength);
      const float shake = type == 1 ? static_cast<BasicCameraTracker&>(*camera->tracker).shake : Car(*camera).shake;
      EXPECT_NEAR(shake, c.shake, 1e-5f) << "tracker " << type << " strength " << c.strength;
    }
  }
}

TEST_F(Trackers, ShakeLiftsAndRollsTheViewThenRingsDown) {
  std::unique_ptr<Camera> camera = Chase(1, 3, {0.3f, 1.0f, -0.5f});
  // Ten updates are the least after which a shake is accepted.
  for (int i = 0; i < 10; ++i) camera->Update(0.01f);
  const Matrix4 still = node.local;
  camera->tracker->Shake(30);
  camera->Update(0.01f);
  EXPECT_NEAR(node.local.m[3][1], still.m[3][1] + 1.0f, 1e-4f);  // vertical factor 1 x shake 1
  // The dot product of the new right axis with the old up axis is the sine of the roll angle.
  EXPECT_NEAR(node.local.Row(0).Dot(still.Row(1)), std::sin(0.1f), 1e-4f);  // rolled by 0.1 rad
  for (int i = 0; i < 400; ++i) camera->Update(0.01f);
  EXPECT_NEAR(node.local.m[3][1], still.m[3][1], 1e-3f);
}

// The car turns left through heading 0 and back; the smoothed yaw follows
// without leaving [0, 2pi) or jumping.
TEST_F(Trackers, YawStaysInOneTurnWhileTheCarTurnsThroughHeadingZero) {
  std::unique_ptr<Camera> camera = Chase(2, 2, {0, 2, -6});
  float previous = Car(*camera).yaw;
  for (int i = 0; i < 400; ++i) {
    // The argument runs to about 8 rad, more than a full swing, so the heading crosses zero in
    // both directions. It changes by at most 0.5 x 0.02 = 0.01 rad per update, well under the 0.05
    // allowed below.
    const float heading = 0.5f * std::sin(float(i) * 0.02f);
    Matrix4::RotationY(carBody.transform, heading);
    carBody.transform.SetTranslation({0, 0.5f, 0});
    camera->Update(0.01f);
    const float yaw = Car(*camera).yaw;
    ASSERT_GE(yaw, 0.0f);
    ASSERT_LT(yaw, kTwoPi);
    float step = std::fabs(yaw - previous);
    // Takes the shorter way round the circle: from 0.01 to 6.27 the plain difference is 6.26, but
    // the real step is about 0.02.
    step = std::min(step, kTwoPi - step);
    ASSERT_LT(step, 0.05f) << "update " << i;
    previous = yaw;
  }
}

TEST_F(Trackers, ACarDrivingUpAWallTakesItsHeadingFromItsUpAxis) {
  std::unique_ptr<Camera> camera = Chase(2, 2, {0, 2, -6});
  // Nose up, roof towards -x: the forward axis gives no heading.
  carBody.transform.SetRow(0, {0, 0, 1});
  carBody.transform.SetRow(1, {-1, 0, 0});
  // Forward points straight up, so its horizontal part is zero.
  carBody.transform.SetRow(2, {0, 1, 0});
  for (int i = 0; i < 50; ++i) camera->Update(1.0f);  // stiffness 0.25 per second: settles fast
  // Heading -(up) = (1, 0): atan2(1, 0) + pi.
  EXPECT_NEAR(Car(*camera).yaw, 1.5f * 3.14159265f, 1e-3f);
}

TEST_F(Trackers, AWallPullsTheEyeInRaisesItAndLetsItGoBack) {
  CollisionMesh walled, open;
  GroundAndWall(walled, -4.0f);
  GroundAndWall(open, 0.0f);
  track.mesh = &walled;
  std::unique_ptr<Camera> camera = Chase(2, 2, {0, 2, -6});
  CarCameraTracker& car = Car(*camera);
  // Length of the offset (0, 2, -6): 4 + 36 = 40, about 6.32. The wall then cuts the ray at about
  // 4.22, and the 1.5 kept clear of it leaves a reach of about 2.72.
  const float distance = std::sqrt(40.0f);
  camera->Update(0.01f);
  // The ray to the eye meets the wall at 4 / (6 / distance).
  EXPECT_NEAR(car.reach, 4.0f * distance / 6.0f - 1.5f, 0.02f);
  for (int i = 0; i < 3000; ++i) camera->Update(0.01f);
  const Vector3 base = carBody.transform.Translation();
  EXPECT_NEAR((node.local.Translation() - base).Length(), distance, 0.05f);  // kept by rising
  EXPECT_GT(node.local.m[3][1], base.y + 2.0f + 1.0f);
  EXPECT_GT(node.local.m[3][2], -4.0f);  // still in front of the wall

  track.mesh = &open;
  const float before = car.reach;
  camera->Update(0.01f);
  // Pulling in happens within one update, but letting go is gradual: this step covers only 2% of
  // the way back to the full distance.
  EXPECT_NEAR(car.reach, 0.02f * distance + 0.98f * before, 1e-4f);

  // A wall right behind the car: never nearer than 0.05.
  CollisionMesh close;
  // On the unraised line to the eye the hit is at about 0.53, less than the 1.5 margin, so the
  // lower limit decides the reach.
  GroundAndWall(close, -0.5f);
  track.mesh = &close;
  camera->Update(0.01f);
  EXPECT_NEAR(car.reach, CarCameraTracker::kMinReach, 1e-6f);
}

TEST_F(Trackers, OnAWaterTrackTheChaseEyeStaysAboveTheWater) {
  track.water = true;
  // The offset alone would put the eye at about 0.5 - 3 = -2.5, below the water.
  std::unique_ptr<Camera> camera = Chase(2, 2, {0, -3, -6});
  for (int i = 0; i < 20; ++i) {
    camera->Update(0.01f);
    ASSERT_GE(node.local.m[3][1], CarCameraTracker::kWaterFloor);
  }
  // One update is enough to sink below zero again, so the floor limits the eye without leaving a
  // lasting lift behind.
  track.water = false;
  camera->Update(0.01f);
  EXPECT_LT(node.local.m[3][1], 0.0f);
}

TEST_F(Trackers, LookingBackMirrorsAnAttachedCameraAndRestartsTheViewHistoryOnce) {
  // A turned and shifted car tells the car's axes apart from the world's, which would coincide at
  // the origin.
  Matrix4::RotationY(carBody.transform, 0.7f);
  carBody.transform.SetTranslation({3, 0.5f, -2});
  std::unique_ptr<Camera> camera = Chase(1, 3, {0.3f, 1.0f, -0.5f});
  for (int i = 0; i < 3; ++i) camera->Update(0.01f);
  Matrix4 marker;
  marker.SetTranslation({99, 99, 99});
  // No update would produce this matrix, so a last slot that differs from it shows that the
  // history was rewritten.
  for (Matrix4& m : node.viewHistory) m = marker;

  lookBack.lookingBack = lookBack.changed = true;
  camera->Update(0.01f);
  const Matrix4& car = carBody.transform;
  for (int a = 0; a < 3; ++a) {
    // Only the offset's z changes sign, from -0.5 to 0.5. With right and forward negated and up
    // kept, the view makes a half turn about the car's up axis.
    EXPECT_NEAR(node.local.Translation()[a], car.TransformPoint({0.3f, 1.0f, 0.5f})[a], 1e-5f);
    EXPECT_NEAR(node.local.Row(2)[a], -car.Row(2)[a], 1e-6f);
    EXPECT_NEAR(node.local.Row(0)[a], -car.Row(0)[a], 1e-6f);
    EXPECT_NEAR(node.local.Row(1)[a], car.Row(1)[a], 1e-6f);
  }
  EXPECT_FALSE(node.viewHistory[CameraNode::kHistory - 1] == marker);

  for (Matrix4& m : node.viewHistory) m = marker;
  // Still looking back, but no longer switching: the history must now be left alone.
  lookBack.changed = false;
  camera->Update(0.01f);
  EXPECT_TRUE(node.viewHistory[CameraNode::kHistory - 1] == marker);
}

TEST_F(Trackers, ChangesOfTheSettingsTablesReachTheTrackersAtOnce) {
  std::unique_ptr<Camera> camera = Chase(2, 2, {0, 2, -6});
  EXPECT_EQ(CarCameraTrackerSettings::Get().rotateFactor, 0.1f);
  GetPropertyDb()->GetTable("Data.Camera.CameraDamageShake")->SetFloat("min input", 25.0f);
  EXPECT_EQ(CameraShakeSettings::Get().minInput, 25.0f);
  EXPECT_EQ(CameraShakeSettings::Get().maxInput, 40.0f);
  camera->updateCount = 10;
  camera->tracker->Shake(30);
  // With the minimum raised to 25, strength 30 is 5 above it, giving 0.5 instead of 1.
  EXPECT_NEAR(Car(*camera).shake, 0.5f, 1e-5f);
}

// TrackerData for each tracker type, through the reader.
TEST_F(Trackers, TrackerDataInstallsTheTrackerAndItsValuesOrIsRefused) {
  std::unique_ptr<Camera> camera = Chase(1, 2, {0, 2, -6});
  EXPECT_EQ(builder.GetCarTrackerParams(), kDefaultCarTrackerParams);
  lua_State* L = state.State();
  std::string error;
  const int data = Global("D = {Stiffness = {0.5, 0.75, 0.1}, ClampGround = 0.4}", "D");
  ASSERT_TRUE(CameraTracker::ReadData(builder, L, data, 2, error)) << error;
  EXPECT_EQ(camera->tracker->GetType(), 2);
  // The script gives no fourth value, so it stays at 1.0.
  EXPECT_EQ(builder.GetCarTrackerParams(), (CarTrackerParams{0.5f, 0.75f, 0.1f, 1.0f, 0.4f}));

  struct Case {
    const char* lua;
    int type;
    const char* message;
  };
  // In the third case 0/0 is Lua's way to a NaN.
  const Case refused[] = {
      {"D = {MinGround = 2}", 2, "TrackerData has no Stiffness vector"},
      {"D = 3", 2, "TrackerData is missing"},
      {"D = {Stiffness = {0, 0/0, 0}}", 2, "TrackerData holds a number that is not finite"},
      {"D = {}", 3, "TrackerType 3 is not a valid type"},
  };
  for (const Case& c : refused) {
    // Compares the object itself, not just its type: a refusal must leave the installed tracker in
    // place.
    const CameraTracker* before = camera->tracker.get();
    EXPECT_FALSE(CameraTracker::ReadData(builder, L, Global(c.lua, "D"), c.type, error)) << c.lua;
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(camera->tracker.get(), before);
  }
  // Type 1 needs no data, so nil is accepted here although type 2 refuses a missing table. Car
  // parameters then have no car tracker to go to, and setting them fails.
  ASSERT_TRUE(CameraTracker::ReadData(builder, L, Global("D = nil", "D"), 1, error));
  EXPECT_EQ(camera->tracker->GetType(), 1);
  EXPECT_FALSE(builder.SetCarTrackerParams(kDefaultCarTrackerParams));
}

}  // namespace
}  // namespace vv::test
