#include <gtest/gtest.h>

#include <vector>

#include "CameraManagerTestSupport.h"
#include "camera/ExplosionBloom.h"
#include "game/GameMessages.h"
#include "render/CameraNode.h"
#include "world/Blast.h"

namespace vv::test {
namespace {

class Blasts : public ManagerScene {
 protected:
  void SetUp() override {
    ManagerScene::SetUp();
    ExplosionBloom::Init();
    // The table is mapped once per process: each test sets its values.
    ExplosionBloomSettings& s = ExplosionBloomSettings::Get();
    s.radius = 30.0f;
    s.durationMs = 1000.0f;
    s.cameraShakeScale = 1.0f;
    s.bloomColor[0] = 1.0f, s.bloomColor[1] = 0.5f, s.bloomColor[2] = 0.0f, s.bloomColor[3] = 0.8f;
    s.bloomTolerance = 0.2f;
    s.bloomScale = 3.0f;
    track.colour[0] = track.colour[1] = track.colour[2] = 0.0f;
    track.colour[3] = 0.4f;
    track.tolerance = 0.6f;
    track.scale = 1.0f;
    track.intensity = 0.7f;
    track.enable = 1;
  }
  void TearDown() override {
    ExplosionBloom::Init();
    ManagerScene::TearDown();
  }
  BloomOverride Frame(int32_t nowMs, const Vector3& eye = {}) {
    camera.world.SetTranslation(eye);
    CameraNode* cameras[1] = {&camera};
    BloomOverride out;
    ExplosionBloom::ComputeViewBloom(1, cameras, &out, nowMs, track);
    return out;
  }

  CameraNode camera;
  BloomOverride track;
};

TEST_F(Blasts, ABlastAtTheCameraFlashesThenFadesBackToTheTracksBloom) {
  EXPECT_EQ(explosionHook, &ExplosionBloom::OnBlast);
  explosionHook({0, 0, 0}, 1.0f);
  BloomOverride b = Frame(0);
  EXPECT_FLOAT_EQ(b.colour[0], 1.0f);
  EXPECT_FLOAT_EQ(b.colour[1], 0.5f);
  EXPECT_FLOAT_EQ(b.colour[3], 0.8f);
  EXPECT_FLOAT_EQ(b.tolerance, 0.2f);
  EXPECT_EQ(b.intensity, 1.0f);
  EXPECT_EQ(b.enable, 1);
  // Half way: intensity 0.5, so the track keeps w = 0.25.
  b = Frame(500);
  EXPECT_FLOAT_EQ(b.colour[0], 0.75f);
  EXPECT_FLOAT_EQ(b.tolerance, 0.25f * 0.6f + 0.75f * 0.2f);
  EXPECT_FLOAT_EQ(b.scale, 0.25f + 0.75f * 3.0f);
  EXPECT_EQ(b.intensity, 1.0f);
  // Over: the blast leaves the list and the track's bloom is back.
  b = Frame(1000);
  EXPECT_EQ(ExplosionBloom::Count(), 0);
  EXPECT_EQ(b.colour[0], 0.0f);
  EXPECT_EQ(b.intensity, 0.7f);
  EXPECT_EQ(b.tolerance, 0.6f);
}

TEST_F(Blasts, DistanceDimsTheFlashUnlessThereIsNoRadius) {
  ExplosionBloom::OnBlast({0, 0, 0}, 1.0f);
  ExplosionBloom::OnBlast({0, 0, 0}, 1.0f);
  // Two at full intensity: clamped to one, the explosion's colour alone.
  EXPECT_FLOAT_EQ(Frame(0).colour[0], 1.0f);
  // Half the radius away at age 0: intensity 2 x 0.5 = 1 again; beyond the
  // radius nothing.
  EXPECT_FLOAT_EQ(Frame(0, {15, 0, 0}).colour[0], 1.0f);
  EXPECT_EQ(Frame(0, {31, 0, 0}).colour[0], 0.0f);
  ExplosionBloomSettings::Get().radius = 0.0f;
  EXPECT_FLOAT_EQ(Frame(500, {500, 0, 0}).colour[0], 1.0f);  // 2 x 0.5, by the fade alone
}

TEST_F(Blasts, OnlyFourBlastsAreListed) {
  for (int i = 0; i < 5; ++i) ExplosionBloom::OnBlast({float(i), 0, 0}, 1.0f);
  ASSERT_EQ(ExplosionBloom::Count(), 4);
  EXPECT_EQ(ExplosionBloom::At(3).position.x, 3.0f);
  ExplosionBloom::Init();
  EXPECT_EQ(ExplosionBloom::Count(), 0);
}

// Each viewed car near the blast gets a shake by its distance, above 0.1
// only; without a radius none is sent.
TEST_F(Blasts, NearbyViewedCarsAreShaken) {
  struct Received {
    std::vector<Message> messages;
    static void On(const Message& m, void* user) {
      if (m.id == msg::kHardestContact) static_cast<Received*>(user)->messages.push_back(m);
    }
  } received;
  queue->AddListener(&Received::On, 0xFFFFFFFF, &received);
  FakeParticipant near, half, far;
  near.number = 1, half.number = 2, far.number = 3;
  half.Place({15, 0, 0});
  far.Place({40, 0, 0});
  CameraManager& m = Acquire(3);
  m.views[0]->SetCar(&near);
  m.views[1]->SetCar(&half);
  m.views[2]->SetCar(&far);
  auto blast = [&](float strength) {
    received.messages.clear();
    ExplosionBloom::OnBlast({0, 0, 0}, strength);
    queue->Process(0);
    return received.messages;
  };
  std::vector<Message> shakes = blast(30.0f);
  ASSERT_EQ(shakes.size(), 2u);
  EXPECT_EQ(shakes[0].argument, 1);
  EXPECT_FLOAT_EQ(shakes[0].data.AsFloat(), 30.0f);
  EXPECT_EQ(shakes[1].argument, 2);
  EXPECT_FLOAT_EQ(shakes[1].data.AsFloat(), 15.0f);
  EXPECT_EQ(blast(0.15f).size(), 1u);  // 0.075 half way: too weak
  ExplosionBloomSettings::Get().radius = 0.0f;
  EXPECT_TRUE(blast(30.0f).empty());
  queue->RemoveListener(&Received::On);
}

}  // namespace
}  // namespace vv::test
