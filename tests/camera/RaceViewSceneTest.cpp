// The demo arena drawn headless by the race view renderer, with the game's
// shaders and textures from the built demo archive: two split-screen views,
// and one view inside steam and dust.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "CarTestSupport.h"
#include "DemoArenaLevel.h"
#include "HeadlessWindow.h"
#include "camera/RaceViewRenderer.h"
#include "core/PresentationRandom.h"
#include "core/PropertyDb.h"
#include "core/QfsManager.h"
#include "game/race/LocalRaceSession.h"
#include "render/CameraNode.h"
#include "render/RenderDevice.h"
#include "render/TextureCache.h"
#include "world/CarParticleEmitter.h"
#include "world/LevelTable.h"
#include "world/ObjectParticles.h"
#include "world/ParticleSystem.h"
#include "world/RaceTrack.h"
#include "world/TrackGeometry.h"
#include "TestPaths.h"

namespace vv::test {
namespace {

constexpr int kWidth = 160, kHeight = 120;

// A camera at `eye` looking at `target`: rows right, up, forward, position.
void Aim(CameraNode& camera, const Vector3& eye, const Vector3& target) {
  const Vector3 forward = (target - eye).Normalized();
  const Vector3 right = Vector3{0, 1, 0}.Cross(forward).Normalized();
  camera.world = Matrix4::Identity();
  camera.world.SetRow(0, right);
  camera.world.SetRow(1, forward.Cross(right));
  camera.world.SetRow(2, forward);
  camera.world.SetTranslation(eye);
  camera.local = camera.world;
  camera.fov = 1.2f;
  camera.nearZ = 0.5f;
  camera.farZ = 500.0f;
}

struct Viewport {
  int x, y, width, height;
};

// The pixel of a world point in a view, as the camera's projection puts it.
bool PixelOf(const CameraNode& camera, const Viewport& v, const Vector3& p, int& px, int& py) {
  const Vector3 d = p - camera.world.Translation();
  const float x = d.Dot(camera.world.Row(0)), y = d.Dot(camera.world.Row(1)), z = d.Dot(camera.world.Row(2));
  if (z <= camera.nearZ) return false;
  const float nx = x / z * camera.nearZ / camera.bounds.right, ny = y / z * camera.nearZ / camera.bounds.top;
  px = v.x + int((nx + 1.0f) * 0.5f * float(v.width));
  py = v.y + int((1.0f - ny) * 0.5f * float(v.height));
  return px >= v.x && px < v.x + v.width && py >= v.y && py < v.y + v.height;
}

// Whether the pixel's ray from the eye goes down to the surface y = 0
// (half a pixel of leeway at the horizon).
bool RayGoesDown(const CameraNode& camera, const Viewport& v, int px, int py) {
  const float nx = (float(px - v.x) + 0.5f) / float(v.width) * 2.0f - 1.0f;
  const float ny = 1.0f - (float(py - v.y) + 0.5f) / float(v.height) * 2.0f;
  const float slack = camera.bounds.top / camera.nearZ / float(v.height);
  const Vector3 d = camera.world.Row(0) * (nx * camera.bounds.right / camera.nearZ) +
                    camera.world.Row(1) * (ny * camera.bounds.top / camera.nearZ - slack) + camera.world.Row(2);
  return d.y < 0.0f;
}

bool Differ(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 8) return true;
  return false;
}

class RaceViewScene : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenHeadlessWindow(device, kWidth, kHeight));
    MountArchive(VELVANE_DEMO_ARCHIVE);
    LoadDemoDatabase();
    device.LoadShaders("data/shader/shaderlib_pro.ini", "data/shader/");
    cache = TextureCache::Acquire();
    LevelTable::Install<DemoArenaLevel>();
    LevelTable::Acquire();
    track = Track::Load(1, 1, 0, nullptr);
    for (size_t n = cache->Count(kTrackTextureBucket); n > 0; --n) cache->LoadNext(kTrackTextureBucket);
  }
  void TearDown() override {
    track.reset();
    if (cache) cache->ReleaseBucket(kTrackTextureBucket);
    LevelTable::Release();
    LevelTable::Install(nullptr);
    TextureCache::Release();
    FreePropertyDb();
    MountArchive(nullptr);
  }

  std::vector<uint32_t> Shoot(RaceViewRenderer& views, CameraNode* const* cameras) {
    device.SetViewport(0, 0, kWidth, kHeight, 0);
    device.Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
    device.BeginScene(1.0f);
    views.Render(cameras, nullptr);
    device.EndScene();
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    EXPECT_TRUE(device.ReadBackBuffer(&pixels, &w, &h));
    EXPECT_EQ(w, kWidth);
    return pixels;
  }

  RenderDevice device;
  TextureCache* cache = nullptr;
  std::unique_ptr<RaceTrack> track;
};

// The two halves show the arena from two places; the water lies on the
// surface under each camera's horizon, covers the pool and is hidden by the
// floor that lies at the water line.
TEST_F(RaceViewScene, TwoSplitScreenViewsOfTheArenaShowTheirOwnPictureAndThePoolsWater) {
  ASSERT_TRUE(track->hasWaterPlane);
  ASSERT_NE(track->waterMaterial, nullptr);
  LocalRaceSession session;
  session.SetViewLayout(2, kWidth, kHeight);
  // The pool's middle (radius 18, at 45 degrees) and the floor beside it
  // (radius 14, at 80 degrees).
  const Vector3 pool{12.73f, 0.0f, 12.73f}, floor{2.43f, 0.0f, 13.79f};
  CameraNode cameras[2];
  Aim(cameras[0], {-6, 6, -8}, pool);
  Aim(cameras[1], {36, 5, 4}, pool);
  CameraNode* list[2] = {&cameras[0], &cameras[1]};
  RaceViewRenderer views(device);
  views.SetViewCount(2);
  views.SetTrackLighting(*track);

  const std::vector<uint32_t> wet = Shoot(views, list);
  track->hasWaterPlane = false;
  const std::vector<uint32_t> dry = Shoot(views, list);
  track->hasWaterPlane = true;

  int different = 0;
  for (int y = 0; y < kHeight / 2; ++y)
    for (int x = 0; x < kWidth; ++x)
      different += Differ(wet[size_t(y * kWidth + x)], wet[size_t((y + kHeight / 2) * kWidth + x)]);
  EXPECT_GT(different, kWidth * kHeight / 2 / 4);

  for (int view = 0; view < 2; ++view) {
    const Viewport v{0, view * kHeight / 2, kWidth, kHeight / 2};
    int water = 0, misplaced = 0;
    for (int y = v.y; y < v.y + v.height; ++y)
      for (int x = 0; x < kWidth; ++x) {
        if (!Differ(wet[size_t(y * kWidth + x)], dry[size_t(y * kWidth + x)])) continue;
        ++water;
        misplaced += !RayGoesDown(cameras[view], v, x, y);
      }
    EXPECT_GT(water, 40) << view;
    EXPECT_EQ(misplaced, 0) << view;
    int px = 0, py = 0;
    ASSERT_TRUE(PixelOf(cameras[view], v, pool, px, py)) << view;
    EXPECT_TRUE(Differ(wet[size_t(py * kWidth + px)], dry[size_t(py * kWidth + px)])) << view;
    ASSERT_TRUE(PixelOf(cameras[view], v, floor, px, py)) << view;
    EXPECT_FALSE(Differ(wet[size_t(py * kWidth + px)], dry[size_t(py * kWidth + px)])) << view;
  }
}

// The share of pixels a player would call white: every channel at 224 or
// more.
float NearWhiteShare(const std::vector<uint32_t>& pixels) {
  size_t white = 0;
  for (uint32_t p : pixels) white += (p >> 16 & 0xFF) >= 224 && (p >> 8 & 0xFF) >= 224 && (p & 0xFF) >= 224;
  return pixels.empty() ? 0.0f : float(white) / float(pixels.size());
}

// One view with the game's particle system drawn by the race view renderer
// through the track's own particle material, stepped as a race steps it:
// sub-steps of 10 ms, a picture every 40 ms.
class ParticleScene : public RaceViewScene {
 protected:
  void SetUp() override {
    RaceViewScene::SetUp();
    if (HasFatalFailure()) return;
    // Made with the demo's effect settings, which the database now holds.
    particles = ParticleSystem::Acquire();
    PresentationRandom::Generator().Seed(5);
    views = std::make_unique<RaceViewRenderer>(device);
    views->SetTrackLighting(*track);
  }
  void TearDown() override {
    views.reset();
    if (particles) ParticleSystem::Release();
    RaceViewScene::TearDown();
  }

  // Runs `ms` of sub-steps, `emit` before each, and returns the largest
  // near-white share of the pictures taken on the way; `seen` gets the
  // largest share of pixels that differ from the picture without them.
  template <class Emit>
  float Run(int ms, Emit emit, float* seen) {
    CameraNode* list[1] = {&camera};
    const std::vector<uint32_t> clear = Shoot(*views, list);
    float worst = NearWhiteShare(clear);
    *seen = 0;
    for (int t = 10; t <= ms; t += 10) {
      emit();
      particles->Update(10);
      if (t % 40 != 0) continue;
      const std::vector<uint32_t> shot = Shoot(*views, list);
      worst = std::max(worst, NearWhiteShare(shot));
      size_t changed = 0;
      for (size_t i = 0; i < shot.size(); ++i) changed += Differ(shot[i], clear[i]);
      *seen = std::max(*seen, float(changed) / float(shot.size()));
    }
    return worst;
  }

  ParticleSystem* particles = nullptr;
  std::unique_ptr<RaceViewRenderer> views;
  CameraNode camera;
};

// A driver who went into the pool raises steam every step for as long as
// its hiss lasts (1.6 s), and the chase camera stands in it: the steam
// shows without whiting out the picture.
TEST_F(ParticleScene, TheCameraInsideTheSteamStillSeesMostOfThePicture) {
  const Vector3 pool{12.73f, 0.0f, 12.73f};
  Aim(camera, pool + Vector3{-1.0f, 0.7f, -1.0f}, pool + Vector3{3.0f, 0.2f, 3.0f});
  int ms = 0;
  float seen = 0;
  const float white = Run(2500, [&] {
    if ((ms += 10) <= 1600) EmitVapor(*particles, pool);
  }, &seen);
  EXPECT_LE(white, 0.2f);
  EXPECT_GE(seen, 0.05f);
}

// A pile-up: cars crashing together beside and in front of the camera
// throw collision dust and impact dust for a second.
TEST_F(ParticleScene, TheCameraInsideAPileUpsDustStillSeesMostOfThePicture) {
  const Vector3 centre{-10.0f, 0.5f, 0.0f};
  Aim(camera, centre + Vector3{0.0f, 1.2f, -3.0f}, centre + Vector3{0.0f, 0.0f, 5.0f});
  CarParticleEmitter emitter;
  const Vector3 hits[4] = {{0.0f, 0.0f, 0.0f}, {1.5f, 0.2f, -1.5f}, {-1.5f, 0.2f, -1.0f}, {0.5f, 0.3f, 2.0f}};
  int step = 0;
  float seen = 0;
  const float white = Run(1000, [&] {
    const Vector3 hit = centre + hits[step++ % 4];
    emitter.EmitCollisionDust(hit, {2.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 1.5f, 20.0f);
    EmitObjectImpact(*particles, hit, 15.0f, 0, {0.8f, 0.7f, 2.0f});
  }, &seen);
  EXPECT_LE(white, 0.2f);
  EXPECT_GE(seen, 0.05f);
}

}  // namespace
}  // namespace vv::test
