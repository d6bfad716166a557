#include <gtest/gtest.h>

#include <cmath>

#include "CameraTestSupport.h"
#include "CarTestSupport.h"
#include "car/Car.h"
#include "car/Participant.h"
#include "car/TrackServices.h"
#include "core/PropertyDb.h"

namespace vv::test {
namespace {

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// A car turned a quarter about y (its forward axis along world +x) at (10, 0, 20).
Matrix4 TurnedCar() {
  Matrix4 m;
  Matrix4::RotationY(m, 1.5707964f);
  m.SetTranslation({10, 0, 20});
  return m;
}

class Path : public CameraScene {
 protected:
  // A straight path of three points 50 m apart along +z.
  SplinePosition& MakePath() {
    path.SetKeyCount(3);
    for (int32_t i = 0; i < 3; ++i) path.SetKey(i, {0, 0, 50.0f * float(i)});
    return path;
  }
  Vector3 At(int32_t key, float fraction, float dt, bool carDriven) {
    path.key = key, path.fraction = fraction, path.dt = dt, path.carDriven = carDriven;
    Vector3 out;
    path.GetPosition(out);
    return out;
  }
  SplinePosition path;
};

TEST_F(Path, WithoutTheCarItFollowsTheKeyAndMeasuresItsSpeed) {
  MakePath();
  At(0, 0.0f, 0.01f, false);
  ExpectNear(At(0, 0.1f, 0.01f, false), {0, 0, 5});
  ExpectNear(At(0, 0.2f, 0.01f, false), {0, 0, 10});
  EXPECT_NEAR(path.s, 10.0f, 1e-3f);
  EXPECT_NEAR(path.v, 500.0f, 0.1f);  // 5 m in 0.01 s
  EXPECT_NEAR(path.a, 0.0f, 10.0f);
  ExpectNear(At(1, 1.0f, 0.01f, false), {0, 0, 100});  // key 1 with fraction 1 is the end
  ExpectNear(At(2, 0.5f, 0.01f, false), {0, 0, 100});  // the last key has no fraction
}

TEST_F(Path, OutsideAnUpdateTheSmoothingIsLeftAlone) {
  MakePath();
  path.ResetSmoothing();
  for (bool carDriven : {false, true}) {
    ExpectNear(At(0, 0.5f, 0.0f, carDriven), {0, 0, 25});
    EXPECT_EQ(path.s, -1.0f);
    EXPECT_EQ(path.v, -9999.0f);
    EXPECT_TRUE(std::isfinite(path.a));
  }
}

TEST_F(Path, CarDrivenSmoothingStartsFromMeasuredValuesAndStopsAt150) {
  MakePath();
  path.ResetSmoothing();
  // Unset position, then unset speed: both taken from the key's arc length.
  ExpectNear(At(0, 0.1f, 0.01f, true), {0, 0, 5});
  EXPECT_NEAR(path.s, 5.0f, 1e-3f);
  At(0, 0.2f, 0.01f, true);
  EXPECT_NEAR(path.v, 500.0f, 0.1f);
  EXPECT_EQ(path.a, 0.0f);
  // Running at 500 units a second, far over the bound: held at 150.
  path.v = 160.0f, path.a = 50.0f;
  const float s0 = path.s;
  const Vector3 eye = At(0, 0.9f, 0.01f, true);
  EXPECT_EQ(path.v, 150.0f);
  EXPECT_EQ(path.a, 0.0f);
  EXPECT_NEAR(path.s, s0 + 0.01f * (160.0f + 0.01f * 25.0f), 1e-3f);
  ExpectNear(eye, {0, 0, path.s}, 2e-3f);  // the eye at the smoothed arc length
  // Below the bound the error and its change steer the acceleration.
  path.v = 100.0f, path.a = 0.0f, path.e0 = 0.0f;
  const float s1 = path.s + 0.01f * 100.0f;
  At(0, 0.9f, 0.01f, true);
  const float error = 45.0f - s1;
  EXPECT_EQ(path.v, 100.0f);
  EXPECT_NEAR(path.e0, error, 1e-3f);
  EXPECT_NEAR(path.a, 30.0f * error - 30.0f * (0.0f - error) / 0.01f, 5.0f);
}

TEST_F(Path, TheLocalOffsetIsTheCarSeenFromTheEyeInTheCarsFrame) {
  MakePath();
  carBody.transform = TurnedCar();
  Vector3 offset;
  path.key = 0, path.fraction = 0.0f;
  path.GetLocalOffset(offset);
  // Turned back into the world, the offset runs from the eye (at the
  // origin) to the car.
  Vector3 back = carBody.transform.TransformVector(offset);
  ExpectNear(back, {10, 0, 20});
}

class Offsets : public CameraScene {};

TEST_F(Offsets, OrbitAndAttachedPositionsTurnWithTheCar) {
  carBody.transform = TurnedCar();
  OrbitPosition orbit;
  orbit.SetKeyCount(2);
  orbit.SetKey(0, {0, 2, -5});
  orbit.SetKey(1, {0, 2, -7});
  orbit.key = 0, orbit.fraction = 0.5f;
  Vector3 local, world;
  orbit.GetLocalOffset(local);
  orbit.GetPosition(world);
  ExpectNear(local, {0, 2, -6});
  ExpectNear(world, carBody.transform.TransformPoint({0, 2, -6}));

  AttachedPosition seat;
  seat.SetKeyCount(2);
  seat.SetKey(0, {0, 1, 0});
  seat.SetKey(1, {0.5f, 1, 2});
  seat.key = 1, seat.fraction = 0.7f;  // the last key: no interpolation
  seat.GetLocalOffset(local);
  EXPECT_EQ(local, Vector3(0.5f, 1, 2));
  Matrix4 frame;
  seat.GetFrame(frame);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(frame.Row(r), carBody.transform.Row(r));
  ExpectNear(frame.Translation(), carBody.transform.TransformPoint({0.5f, 1, 2}));
}

// The head camera on the demo car, with "Data.Camera.FixedHead" of the
// demo database.
class Head : public CameraScene {
 protected:
  void SetUp() override {
    CameraScene::SetUp();
    LoadDemoDatabase();
    currentTrackServices = &track;
    car = std::make_unique<Car>(carOwner, CarServices{}, Car::kLocalHuman, nullptr);
    participant.car = car.get();
    carBody.transform = TurnedCar();
  }
  void TearDown() override {
    car.reset();
    currentTrackServices = nullptr;
    FreePropertyDb();
    CameraScene::TearDown();
  }
  std::unique_ptr<PositionComponent> HeadCamera(const Vector3& key) {
    HeadPosition head;
    head.SetKeyCount(1);
    head.SetKey(0, key);
    return head.Clone();
  }

  Participant carOwner;
  FakeTrack track;
  std::unique_ptr<Car> car;
};

TEST_F(Head, WithoutSwayTheEyeLooksAlongTheCarsAxes) {
  const Vector3 seat = car->Physics().driverSeat;
  ASSERT_NE(seat, Vector3(0, 0, 0));
  std::unique_ptr<PositionComponent> head = HeadCamera({0, 0.1f, 0.05f});
  Matrix4 frame;
  head->GetFrame(frame);
  for (int r = 0; r < 3; ++r) ExpectNear(frame.Row(r), carBody.transform.Row(r), 1e-6f);
  const Vector3 eye = carBody.transform.TransformPoint(seat + Vector3{0, 0.1f, 0.05f});
  ExpectNear(frame.Translation(), eye);
  Vector3 position, local;
  head->GetPosition(position);
  head->GetLocalOffset(local);
  ExpectNear(position, eye);
  EXPECT_EQ(local, Vector3(0, 0.1f, 0.05f));
}

TEST_F(Head, SwayMovesAndTiltsTheEyeByTheTablesScales) {
  GetPropertyDb()->GetTable("Data.Camera.FixedHead")->SetFloat("Location Scale Y", 0.5f);
  std::unique_ptr<PositionComponent> head = HeadCamera({});
  EXPECT_EQ(FixedHeadSettings::Get().locationScaleY, 0.5f);  // the database wins over the default
  EXPECT_EQ(FixedHeadSettings::Get().directionScaleX, 0.1f);
  carBody.transform = Matrix4::Identity();
  car->seat.cameraSway = {1, 1, 0};
  Matrix4 frame;
  head->GetFrame(frame);
  const Vector3 seat = car->Physics().driverSeat;
  ExpectNear(frame.Translation(), {seat.x - 0.024f, seat.y - 0.5f, seat.z});
  // A sideways sway tilts the up axis against it: (-0.1, 1, 0) normalised.
  const float n = std::sqrt(1.01f);
  ExpectNear(frame.Row(1), {-0.1f / n, 1 / n, 0}, 1e-5f);
  EXPECT_NEAR(frame.Row(2).z, 1.0f, 1e-6f);
}

TEST_F(Head, WithoutACarTheKeyIsTheHead) {
  participant.car = nullptr;
  std::unique_ptr<PositionComponent> head = HeadCamera({0, 1, 0});
  Vector3 position;
  head->GetPosition(position);
  ExpectNear(position, carBody.transform.TransformPoint({0, 1, 0}));
}

}  // namespace
}  // namespace vv::test
