// The race of eight with every car loaded from its files, drawn headless by
// the race view renderer from a camera chasing the player: the cars' drawn
// state (shadows, rig, lights, the seated driver's pose) is brought up to
// date only by drawn frames and only for cars a view can see. The race is
// the same bit for bit whether it is drawn or not, and the picture is the
// same as when every car's drawn state follows every frame.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CarStateHash.h"
#include "DriversSessionRace.h"
#include "HeadlessWindow.h"
#include "camera/RaceViewRenderer.h"
#include "core/PresentationRandom.h"
#include "core/QfsManager.h"
#include "render/CameraNode.h"
#include "render/RenderDevice.h"
#include "render/TextureCache.h"
#include "world/RaceTrack.h"
#include "TestPaths.h"

namespace vv::test {
namespace {

constexpr int kWidth = 160, kHeight = 120;
// The countdown's 3 s, then 2 s of racing; a picture every 10th frame.
constexpr int kFrames = 500;
constexpr int kDrawEvery = 10;

enum class Drawing { kNone, kSeenCars, kEveryCar };

struct RaceRun {
  std::vector<uint64_t> hashes;  // every frame's cars
  std::vector<uint32_t> pixels;  // the last picture
  int carsPosed = 0;             // cars with a drawn state at the end
};

class LoadedRaceDrawnState : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenHeadlessWindow(device, kWidth, kHeight));
    cache = TextureCache::Acquire();
  }
  void TearDown() override {
    cache->ReleaseBucket(kTrackTextureBucket);
    cache->ReleaseBucket(2);
    TextureCache::Release();
  }

  // A camera 7 m behind the car and 2.5 m above it, looking along it.
  static void Chase(CameraNode& camera, const Car& car) {
    const Matrix4& m = car.Body().transform;
    camera.world = m;
    camera.world.SetTranslation(m.Translation() - m.Row(2) * 7.0f + Vector3{0, 2.5f, 0});
    camera.local = camera.world;
    camera.fov = 1.2f;
    camera.nearZ = 0.5f;
    camera.farZ = 500.0f;
  }

  RaceRun Race(Drawing drawing) {
    RaceRun run;
    // The steering wheel's wobble draws from it: each race from the same state.
    PresentationRandom::Generator().Seed(11);
    DriversSessionRace<AiPlayer> race(VELVANE_DEMO_ARCHIVE, 7, true, [&] {
      device.LoadShaders("data/shader/shaderlib_pro.ini", "data/shader/");
    });
    for (int b : {kTrackTextureBucket, 2})
      for (size_t n = cache->Count(b); n > 0; --n) cache->LoadNext(b);
    RaceViewRenderer views(device);
    views.SetTrackLighting(*race.session->Track());
    CameraNode camera;
    CameraNode* cameras[1] = {&camera};
    for (int frame = 1; frame <= kFrames; ++frame) {
      race.Frame(10);
      uint64_t h = kCarStateHashStart;
      for (Player* p : race.everyone) MixCarState(h, *p->car);
      run.hashes.push_back(h);
      if (drawing == Drawing::kNone || frame % kDrawEvery != 0) continue;
      if (drawing == Drawing::kEveryCar)
        for (Player* p : race.everyone) p->car->UpdateDrawnState();
      Chase(camera, *race.human.car);
      device.SetViewport(0, 0, kWidth, kHeight, 0);
      device.Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
      device.BeginScene(float(frame) * 0.01f);
      views.Render(cameras, nullptr);
      device.EndScene();
    }
    int w = 0, h = 0;
    if (drawing != Drawing::kNone) {
      EXPECT_TRUE(device.ReadBackBuffer(&run.pixels, &w, &h));
    }
    // A car never drawn has no shadow and no pose.
    for (Player* p : race.everyone) {
      const CarShadow* shadow = p->car->carShadow.get();
      const bool shadowed = shadow && shadow->projectedMesh.vertexCount + shadow->blobMesh.vertexCount > 0;
      run.carsPosed += p->car->drawnOnce || shadowed;
    }
    return run;
  }

  RenderDevice device;
  TextureCache* cache = nullptr;
};

TEST_F(LoadedRaceDrawnState, TheRaceIsTheSameDrawnOrNotAndThePictureAsWithEveryCarPosed) {
  const RaceRun headless = Race(Drawing::kNone);
  EXPECT_EQ(headless.carsPosed, 0);
  const RaceRun seen = Race(Drawing::kSeenCars);
  EXPECT_GT(seen.carsPosed, 0);
  ASSERT_EQ(seen.hashes.size(), headless.hashes.size());
  for (size_t f = 0; f < seen.hashes.size(); ++f) ASSERT_EQ(seen.hashes[f], headless.hashes[f]) << "frame " << f;
  const RaceRun every = Race(Drawing::kEveryCar);
  EXPECT_EQ(every.hashes, headless.hashes);
  ASSERT_EQ(every.pixels.size(), size_t(kWidth * kHeight));
  ASSERT_EQ(seen.pixels.size(), every.pixels.size());
  int different = 0;
  for (size_t i = 0; i < seen.pixels.size(); ++i) different += seen.pixels[i] != every.pixels[i];
  EXPECT_EQ(different, 0);
}

}  // namespace
}  // namespace vv::test
