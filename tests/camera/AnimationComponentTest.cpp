#include <gtest/gtest.h>

#include "CameraTestSupport.h"

namespace vv::test {
namespace {

class Animation : public CameraScene {};

TEST_F(Animation, TimedKeysFollowTheirDurations) {
  TimedAnimation timed;
  timed.SetKeyCount(2);
  timed.SetDuration(0, 2.0f);
  timed.SetDuration(1, 3.0f);
  EXPECT_EQ(timed.total, 5.0f);
  struct Case {
    float elapsed;
    int32_t key;
    float fraction;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 0.5f}, Case{2, 1, 0}, Case{6, 1, 1}}) {
    timed.elapsed = c.elapsed;
    int32_t key = -1;
    float fraction = -1;
    timed.GetKey(key, fraction);
    EXPECT_EQ(key, c.key) << c.elapsed;
    EXPECT_FLOAT_EQ(fraction, c.fraction) << c.elapsed;
  }

  // A duration of 0 gives fraction 0; no durations at all give key 0, not -1.
  timed.SetDuration(1, 0.0f);
  timed.elapsed = 4.0f;
  int32_t key = -1;
  float fraction = -1;
  timed.GetKey(key, fraction);
  EXPECT_EQ(key, 1);
  EXPECT_EQ(fraction, 0.0f);
  TimedAnimation empty;
  empty.elapsed = 3.0f;
  empty.GetKey(key, fraction);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(fraction, 0.0f);
}

TEST_F(Animation, ARestartedTimerSkipsThatStepsTime) {
  TimedAnimation timed;
  timed.Advance(0.5f);
  timed.Advance(0.25f);
  EXPECT_EQ(timed.elapsed, 0.75f);
  timed.Restart();
  timed.Advance(0.25f);
  EXPECT_EQ(timed.elapsed, 0.0f);
  timed.Advance(0.25f);
  EXPECT_EQ(timed.elapsed, 0.25f);
}

class CarPosition : public CameraScene {
 protected:
  // A straight route of `n` keys 10 m apart along +z.
  void Route(CarPositionAnimation& route, int32_t n) {
    route.SetKeyCount(n);
    for (int32_t i = 0; i < n; ++i) route.SetKey(i, {0, 1.5f * float(i), 10.0f * float(i)});
  }
  void KeyAt(CarPositionAnimation& route, const Vector3& car, int32_t& key, float& fraction) {
    carBody.SetPosition(car);
    route.GetKey(key, fraction);
  }
};

TEST_F(CarPosition, TheKeyIsWhereTheCarIsAlongTheRoute) {
  CarPositionAnimation route;
  Route(route, 4);
  int32_t key = -1;
  float fraction = -1;
  // Sideways and height do not matter; the heights are kept for the builder.
  KeyAt(route, {3, 50, 5}, key, fraction);
  EXPECT_EQ(key, 0);
  EXPECT_NEAR(fraction, 0.5f, 0.01f);
  EXPECT_EQ(route.GetKeyPoint(2), Vector3(0, 3, 20));
  // Driving on, the window follows the car from key to key.
  for (float z = 6; z <= 28; z += 2) KeyAt(route, {0, 0, z}, key, fraction);
  EXPECT_EQ(key, 2);
  EXPECT_NEAR(fraction, 0.8f, 0.01f);
  EXPECT_NEAR(route.lastParameter, 28.0f / 30.0f, 0.005f);

  // Past the route's end: parameter 1, the last key.
  KeyAt(route, {0, 0, 45}, key, fraction);
  EXPECT_EQ(route.lastParameter, 1.0f);
  EXPECT_EQ(key, 3);
  EXPECT_EQ(fraction, 0.0f);
  EXPECT_EQ(route.FindParameter({0, 0, 1000}), 1.0f);
  // Before the start: parameter 0.
  route.Restart();
  KeyAt(route, {0, 0, -20}, key, fraction);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(route.lastParameter, 0.0f);
}

TEST_F(CarPosition, OneKeyOrNoneNeverSamplesTheRoute) {
  for (int32_t n : {0, 1}) {
    CarPositionAnimation route;
    Route(route, n);
    int32_t key = -1;
    float fraction = -1;
    KeyAt(route, {0, 0, 25}, key, fraction);
    EXPECT_EQ(key, 0) << n;
    EXPECT_EQ(fraction, 0.0f) << n;
    EXPECT_EQ(route.FindParameter({0, 0, 25}), 0.0f);
  }
}

}  // namespace
}  // namespace vv::test
