#include "car/CarLightGlows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "CarEffectsTestSupport.h"
#include "car/TextureRef.h"
#include "render/DeviceTexture.h"

namespace vv::test {
namespace {

TEST(CarLightGlows, FacingPowerOnTheFloatBits) {
  struct Case {
    float f, exponent, expected;
  };
  for (const Case& c : {Case{1.0f, 7.0f, 1.0f}, Case{0.5f, 2.0f, 0.25f}, Case{0.5f, 1.0f, 0.5f},
                        Case{0.25f, 0.5f, 0.5f}, Case{0.0f, 2.0f, 0.0f}, Case{-0.5f, 2.0f, 0.0f},
                        // Steep powers of small values are dark, never negative.
                        Case{0.001f, 40.0f, 0.0f}}) {
    EXPECT_EQ(CarLightGlows::FacingPower(c.f, c.exponent), c.expected) << c.f << " ^ " << c.exponent;
  }
  // Between powers of two it comes near the true power.
  EXPECT_NEAR(CarLightGlows::FacingPower(0.8f, 3.0f), std::pow(0.8f, 3.0f), 0.08f);
}

// Flares 10 m in front of the camera (at the origin looking along +z),
// drawn on black.
class CarLightGlowsTest : public PerspectiveTest {
 protected:
  void SetUp() override {
    PerspectiveTest::SetUp();
    View();
    CarLightGlows::Init();
  }
  void TearDown() override {
    LightGlowList::Flares().Clear();
    PerspectiveTest::TearDown();
  }
  // A 1 m flare at a world point in front of the camera, its quad facing
  // the camera and its axis pointing back at the camera turned by `angle`
  // about y.
  LightFlare& AddFlare(const Vector3& at, float angle = 0.0f) {
    LightFlare& f = flares.emplace_back();
    const Vector3 back = (-at).Normalized();
    f.local.SetRow(2, {back.x * std::cos(angle) + back.z * std::sin(angle), back.y,
                       -back.x * std::sin(angle) + back.z * std::cos(angle)});
    f.local.SetTranslation(at - parent.world.Translation());
    f.parent = &parent;
    const Vector3 corners[4] = {{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0}};
    for (int k = 0; k < 4; ++k) f.corners[k] = corners[k];
    return f;
  }
  void Show() {
    for (LightFlare& f : flares) LightGlowList::Flares().Push(&f);
  }
  uint32_t Drawn() {
    const uint32_t before = Device().DrawCount();
    CarLightGlows::Render(camera);
    return Device().DrawCount() - before;
  }

  SceneNode parent;  // world identity
  std::vector<LightFlare> flares = [] {
    std::vector<LightFlare> v;
    v.reserve(200);
    return v;
  }();
};

TEST_F(CarLightGlowsTest, FacingFlareIsDrawnAtItsPixelsWithItsBrightness) {
  parent.world.SetTranslation({0, 0, 2});  // the parent places the flares
  AddFlare({-2, 0, 12}).alphaScale = 0.4f;                // 102
  AddFlare({2, 0, 12}, 1.0471976f).sharpness = 2.0f;      // f = 0.5, m = 0.25: 64
  Show();
  EXPECT_EQ(Drawn(), 1u);
  const auto [lx, ly] = PixelOf({-2, 0, 12});
  EXPECT_EQ(Rgb(lx, ly), 0x666666u);
  const auto [tx, ty] = PixelOf({2, 0, 12});
  EXPECT_NEAR(double(Rgb(tx, ty) & 0xFF), 64.0, 1.0);
  const auto [ox, oy] = PixelOf({0, 2, 12});
  EXPECT_EQ(Rgb(ox, oy), 0u);
}

TEST_F(CarLightGlowsTest, SideOnAndBehindAreNotDrawnAndBrightnessStopsAtWhite) {
  AddFlare({0, 0, 10}, 1.5707964f);  // side-on: f = 0
  Show();
  EXPECT_EQ(Drawn(), 0u);
  LightGlowList::Flares().Clear();
  flares.clear();
  AddFlare({0, 0, 0.5f});  // nearer than the near plane
  Show();
  EXPECT_EQ(Drawn(), 0u);
  LightGlowList::Flares().Clear();
  flares.clear();
  AddFlare({0, 0, 10}).alphaScale = 4.0f;  // 1020 is drawn as 255
  Show();
  EXPECT_EQ(Drawn(), 1u);
  const auto [x, y] = PixelOf({0, 0, 10});
  EXPECT_EQ(Rgb(x, y), 0xFFFFFFu);
}

TEST_F(CarLightGlowsTest, OnlyTheFirst128FlaresAreLookedAt) {
  for (int i = 0; i < CarLightGlows::kMaxGlows; ++i) AddFlare({0, 0, 10}, 1.5707964f);
  AddFlare({0, 0, 10});  // the 129th faces the camera
  Show();
  EXPECT_EQ(Drawn(), 0u);
  for (int i = 0; i < CarLightGlows::kMaxGlows; ++i) flares[i] = flares.back();
  EXPECT_EQ(Drawn(), 1u);
}

// The car's texture arrays let go of what each entry holds, once.
TEST(TextureRef, ReleaseDropsWhatTheEntryHolds) {
  auto* texture = new DeviceTexture("counted", 0);
  texture->AddRef();
  TextureRef counted{TextureRef::kTexture, texture};
  TextureRef::Release(counted);
  EXPECT_EQ(texture->RefCount(), 1);
  EXPECT_EQ(counted.pointer, nullptr);
  TextureRef::Release(counted);  // emptied: the texture keeps its last reference
  EXPECT_EQ(texture->RefCount(), 1);
  TextureRef last{TextureRef::kSharedTexture, texture};
  TextureRef::Release(last);  // destroyed (the sanitizer sees a leak otherwise)

  TextureRef buffer{TextureRef::kSharedBuffer, std::malloc(64)};
  TextureRef::Release(buffer);
  EXPECT_EQ(buffer.kind, TextureRef::kNone);
  int local = 0;
  TextureRef other{7, &local};  // holds nothing of its own
  TextureRef::Release(other);
  EXPECT_EQ(local, 0);
}

}  // namespace
}  // namespace vv::test
