#include <gtest/gtest.h>

#include <cmath>

#include "CameraTestSupport.h"
#include "camera/CameraPool.h"

namespace vv::test {
namespace {

class CameraUpdate : public CameraScene {
 protected:
  // A finished camera orbiting the car on `positionKeys` offsets, with a
  // zoom of the given type and an animation of the given type.
  std::unique_ptr<Camera> Orbit(int animationType, int zoomType, std::vector<Vector3> positionKeys) {
    std::unique_ptr<Camera> camera = NewCamera();
    const int32_t n = int32_t(positionKeys.size());
    EXPECT_TRUE(builder.SetAnimationType(n, animationType));
    if (animationType == 2)
      for (int32_t i = 0; i < n; ++i) builder.SetAnimationKey(i, {0, 0, 10.0f * float(i)});
    if (animationType == 3)
      for (int32_t i = 0; i < n; ++i) builder.SetAnimationValue(i, 1.0f);
    EXPECT_TRUE(builder.SetPositionType(n, 2));
    for (int32_t i = 0; i < n; ++i) builder.SetPositionKey2(i, positionKeys[size_t(i)]);
    EXPECT_TRUE(builder.SetZoomType(n, zoomType));
    for (int32_t i = 0; i < n; ++i)
      zoomType == 1 ? builder.SetZoomKey1(i, 60.0f) : builder.SetZoomKey2(i, 60.0f, 5.0f);
    builder.FinishCamera();
    return camera;
  }
};

TEST_F(CameraUpdate, TheFifthUpdateAfterActivationIsTheFirstCarDrivenOne) {
  std::unique_ptr<Camera> route = Orbit(2, 1, {{0, 2, -5}, {0, 2, -6}, {0, 2, -7}});
  std::unique_ptr<Camera> running = route->Clone();
  running->Activate(&node, &carBody, &otherBody);
  for (int i = 0; i < 6; ++i) running->Update(0.01f);
  EXPECT_EQ(Probe(*running).carDriven, (std::vector<bool>{false, false, false, false, true, true}));
  EXPECT_EQ(Probe(*running).activations, 1);

  // Activation starts the count again; a time animation is never car-driven.
  running->Activate(&node, &carBody, &otherBody);
  running->Update(0.01f);
  EXPECT_FALSE(Probe(*running).carDriven.back());
  std::unique_ptr<Camera> timed = Orbit(3, 1, {{0, 2, -5}, {0, 2, -6}})->Clone();
  for (int i = 0; i < 6; ++i) timed->Update(0.01f);
  EXPECT_EQ(Probe(*timed).carDriven, std::vector<bool>(6, false));
  // Outside the update the components are given no step time.
  EXPECT_EQ(timed->position->dt, 0.0f);
  EXPECT_FALSE(timed->position->carDriven);
}

TEST_F(CameraUpdate, VelocityIsTheDisplacementTimesTheStep) {
  std::unique_ptr<Camera> camera = Orbit(1, 1, {{0, 2, -5}})->Clone();
  node.velocity = {5, 5, 5};
  camera->Activate(&node, &carBody, &otherBody);
  EXPECT_EQ(node.velocity, Vector3(0, 0, 0));
  camera->Update(0.01f);
  // The first update after activation cuts: the whole history is this view.
  Matrix4 view;
  Matrix4::GetInverseAffine(node.local, view);
  EXPECT_EQ(node.viewHistory[7], view);

  carBody.SetPosition({1.0f, 0, 0});
  camera->Update(0.01f);
  EXPECT_NEAR(node.velocity.x, 0.01f, 1e-6f);  // not 100
  EXPECT_EQ(node.velocity.y, 0.0f);
  EXPECT_EQ(node.viewHistory[7], view);  // later updates leave the history alone
}

TEST_F(CameraUpdate, ClipDistancesFollowTheZoomType) {
  std::unique_ptr<Camera> plain = Orbit(1, 1, {{0, 2, -5}});
  plain->nearClip = 0.25f, plain->farClip = 800.0f;
  std::unique_ptr<Camera> framed = Orbit(1, 2, {{0, 2, -5}});
  framed->nearClip = 0.25f;
  plain->Clone()->Update(0.01f);
  EXPECT_EQ(node.nearZ, 0.25f);
  EXPECT_EQ(node.farZ, 800.0f);
  framed->Clone()->Update(0.01f);
  EXPECT_EQ(node.nearZ, 3.0f);
  EXPECT_EQ(node.farZ, 1000.0f);
}

TEST_F(CameraUpdate, ACameraThatCannotRunLeavesTheNodeAlone) {
  std::unique_ptr<Camera> camera = Orbit(1, 1, {{0, 2, -5}});
  node.local.SetTranslation({7, 7, 7});
  camera->complete = false;
  camera->Update(0.01f);
  std::unique_ptr<Camera> noZoom = Orbit(1, 1, {{0, 2, -5}});
  builder.RemoveZoom();
  noZoom->Update(0.01f);
  std::unique_ptr<Camera> noTracker = Orbit(1, 1, {{0, 2, -5}});
  noTracker->tracker.reset();
  noTracker->Update(0.01f);
  EXPECT_EQ(node.local.Translation(), Vector3(7, 7, 7));
  EXPECT_TRUE(Probe(*camera).steps.empty());
}

TEST_F(CameraUpdate, KeysAreClampedToTheKeysThereAre) {
  // A forced key past the end shows the last key.
  std::unique_ptr<Camera> camera = Orbit(1, 1, {{0, 2, -5}, {0, 3, -6}});
  camera->forcedKey = 5;
  camera->Update(0.01f);
  EXPECT_EQ(node.local.Translation(), Vector3(0, 3, -6));

  // No keys at all: key 0, the car's own position, the node's default view.
  std::unique_ptr<Camera> empty = NewCamera();
  builder.SetAnimationType(0, 3);
  builder.SetPositionType(0, 2);
  builder.SetZoomType(0, 1);
  builder.FinishCamera();
  carBody.SetPosition({1, 2, 3});
  empty->Update(0.01f);
  EXPECT_EQ(empty->position->key, 0);
  EXPECT_EQ(node.local.Translation(), Vector3(1, 2, 3));
  EXPECT_FLOAT_EQ(node.fov, 1.5707964f);
}

TEST_F(CameraUpdate, ClonesShareKeysAndTheLastCameraGivesThePoolBack) {
  SmallBlockHeap& pool = CameraPool::Heap();
  const size_t freeBefore = pool.FreeBytes();
  const size_t chunksBefore = pool.ChunkCount();
  {
    std::unique_ptr<Camera> templ = Orbit(2, 2, {{0, 2, -5}, {0, 2, -6}, {0, 2, -7}});
    builder.SetTargetType(3, 2);
    builder.SetTargetKey2(0, {0, 1, 0});
    templ->area.reset(new AreaComponent);
    templ->area->Append({0, 0});
    templ->area->Append({4, 0});
    templ->area->Append({0, 4});
    builder.FinishCamera();
    std::unique_ptr<Camera> a = templ->Clone();
    std::unique_ptr<Camera> b = a->Clone();
    EXPECT_LT(pool.FreeBytes(), freeBefore);

    // A key set on the template is the clones' key too.
    builder.SetPositionKey2(0, {1, 1, 1});
    b->forcedKey = 0;
    b->Update(0.01f);
    EXPECT_EQ(node.local.Translation(), Vector3(1, 1, 1));
    EXPECT_TRUE(b->area->Contains({1, 1}));
    EXPECT_EQ(b->target->GetKeyCount(), 3);

    // The template goes first; its clones keep the keys.
    templ.reset();
    a.reset();
    b->Update(0.01f);
    EXPECT_EQ(node.local.Translation(), Vector3(1, 1, 1));

    // A path position's clone shares its spline and copies its smoothing.
    std::unique_ptr<Camera> path = NewCamera();
    builder.SetPositionType(2, 1);
    builder.SetPositionKey1(0, {0, 0, 0});
    builder.SetPositionKey1(1, {0, 0, 10});
    static_cast<SplinePosition&>(*path->position).s = 4.0f;
    std::unique_ptr<Camera> pathCopy = path->Clone();
    auto& copied = static_cast<SplinePosition&>(*pathCopy->position);
    EXPECT_EQ(copied.s, 4.0f);
    EXPECT_EQ(&copied.Path(), &static_cast<SplinePosition&>(*path->position).Path());
  }
  EXPECT_EQ(pool.FreeBytes(), freeBefore);
  EXPECT_EQ(pool.ChunkCount(), chunksBefore);
}

TEST_F(CameraUpdate, APathFollowsTheCarSmoothlyAfterFourExactUpdates) {
  // Track camera: a path of poles beside a straight route, chosen by where
  // the car is on the route.
  std::unique_ptr<Camera> templ = NewCamera();
  builder.SetAnimationType(5, 2);
  builder.SetPositionType(5, 1);
  builder.SetZoomType(5, 1);
  for (int32_t i = 0; i < 5; ++i) {
    builder.SetAnimationKey(i, {0, 0, 25.0f * float(i)});
    builder.SetPositionKey1(i, {-8, 5, 25.0f * float(i)});
    builder.SetZoomKey1(i, 50.0f);
  }
  builder.FinishCamera();
  std::unique_ptr<Camera> camera = templ->Clone();
  camera->Activate(&node, &carBody, &otherBody);
  auto& path = static_cast<SplinePosition&>(*camera->position);
  // The car drives 10 m/s along the route.
  float z = 20.0f;
  for (int step = 0; step < 4; ++step) {
    carBody.SetPosition({0, 0, z += 0.1f});
    camera->Update(0.01f);
    EXPECT_NEAR(node.local.Translation().z, z, 0.05f) << step;  // exactly on the key
  }
  EXPECT_NEAR(path.s, z, 0.05f);
  EXPECT_NEAR(path.v, 10.0f, 0.5f);  // measured on the last exact updates
  for (int step = 0; step < 100; ++step) {
    carBody.SetPosition({0, 0, z += 0.1f});
    camera->Update(0.01f);
    ASSERT_TRUE(std::isfinite(path.s) && std::isfinite(path.v) && std::isfinite(path.a)) << step;
  }
  // Smoothed, it keeps up with the car at the car's speed.
  EXPECT_NEAR(path.v, 10.0f, 1.0f);
  EXPECT_NEAR(node.local.Translation().z, z, 0.5f);
  EXPECT_NEAR(node.local.Translation().x, -8.0f, 1e-3f);
}

}  // namespace
}  // namespace vv::test
