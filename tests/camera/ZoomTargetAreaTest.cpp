#include <gtest/gtest.h>

#include <cmath>

#include "CameraTestSupport.h"

namespace vv::test {
namespace {

constexpr float kDegrees = 0.017453292f;

class Components : public CameraScene {};

TEST_F(Components, ZoomAnglesFromKeysOrFromTheDistance) {
  ZoomComponent plain(1);
  plain.SetKeyCount(2);
  plain.SetKey(0, {60.0f, 0});
  plain.SetKey(1, {90.0f, 0});
  plain.key = 0, plain.fraction = 0.5f;
  EXPECT_NEAR(plain.GetFov(25.0f), 75.0f * kDegrees, 1e-5f);
  EXPECT_FALSE(plain.UsesDistance());

  ZoomComponent framed(2);
  framed.SetKeyCount(1);
  framed.SetKey(0, {60.0f, 8.0f});
  EXPECT_TRUE(framed.UsesDistance());
  // At its virtual distance the angle is half the key's (the half angle).
  EXPECT_NEAR(framed.GetFov(8.0f), 30.0f * kDegrees, 1e-6f);
  // Twice as far: the angle that frames the object as at 8.
  EXPECT_NEAR(framed.GetFov(16.0f), std::atan(std::tan(30.0f * kDegrees) / 2.0f), 1e-6f);
  EXPECT_NEAR(framed.GetFov(0.0f), 60.0f * kDegrees, 1e-6f);  // no distance: the keys' angles

  ZoomComponent none(2);
  EXPECT_FLOAT_EQ(none.GetFov(8.0f), 1.5707964f);
}

TEST_F(Components, TargetsInTheWorldOrAroundTheSecondBody) {
  TargetComponent world(1);
  world.SetKeyCount(3);
  world.SetKey(0, {0, 0, 0});
  world.SetKey(1, {0, 0, 10});
  world.SetKey(2, {0, 0, 20});
  world.key = 1, world.fraction = 0.25f;
  EXPECT_NEAR(world.GetTarget().z, 12.5f, 1e-5f);

  TargetComponent around(2);
  around.SetKeyCount(1);
  around.SetKey(0, {0, 1, 2});
  Matrix4::RotationY(otherBody.transform, 1.5707964f);
  otherBody.SetPosition({5, 0, 5});
  const Vector3 expected = otherBody.transform.TransformPoint({0, 1, 2});
  const Vector3 t = around.GetTarget();
  EXPECT_NEAR(t.x, expected.x, 1e-5f);
  EXPECT_NEAR(t.y, expected.y, 1e-5f);
  EXPECT_NEAR(t.z, expected.z, 1e-5f);
  around.key = 7;  // clamped to its one key
  EXPECT_NEAR(around.GetTarget().z, expected.z, 1e-5f);
}

TEST_F(Components, AreaContainsByTheEvenOddRule) {
  AreaComponent area;
  EXPECT_FALSE(area.Contains({0, 0}));  // no points: nothing
  EXPECT_EQ(area.minX, 99999.0f);
  // An L shape inside the box (0, 0) - (4, 4).
  for (AreaComponent::Point p : {AreaComponent::Point{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}}) area.Append(p);
  EXPECT_EQ(area.maxX, 4.0f);
  EXPECT_EQ(area.maxY, 4.0f);
  struct Case {
    AreaComponent::Point p;
    bool inside;
  };
  for (const Case& c : {Case{{1, 1}, true}, Case{{3, 1}, true}, Case{{1, 3}, true},
                        Case{{3, 3}, false},   // in the box, outside the L
                        Case{{5, 1}, false},   // outside the box
                        Case{{4, 3}, false},   // on the box's edge: the even-odd test decides
                        Case{{0, 1}, true},    // on the box's edge and inside the polygon
                        Case{{-0.001f, 1}, false}}) {
    EXPECT_EQ(area.Contains(c.p), c.inside) << c.p[0] << ", " << c.p[1];
  }
}

}  // namespace
}  // namespace vv::test
