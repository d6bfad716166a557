// The track's sky without a device: the atmosphere file, the sky colour of
// a direction, the horizon ring's vertices and the sky box's faces.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

#include "FatalTrap.h"
#include "TempDir.h"
#include "world/TrackEnvironment.h"

namespace vv {
namespace {

void ExpectNear(const Vector3& a, const Vector3& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

class Sky : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }
  // An atmosphere of `count` colours (colour i is (i, 0, 1) / count).
  void WriteAtmosphere(const char* name, int count) {
    std::string text = "SkyDome_Sides = 12\nSkyDome_Ambient = 0.75\nCloudLayer_Altitude = 900\nSkyGradient = {\n";
    for (int i = 0; i < count; ++i) text += "  {" + std::to_string(float(i) / float(count)) + ", 0, 1},\n";
    dir_.Write(std::string("data/global/atmosphere/") + name + ".ini", text + "}\n");
  }

  test::TempDir dir_;
  std::filesystem::path previous_;
  TrackEnvironment sky;
};

TEST_F(Sky, TheAtmosphereFileFillsTheSkyAndItsGradientMustHoldOneTo512Colours) {
  WriteAtmosphere("three", 3);
  sky.LoadSkyDome("data/global/atmosphere/", {0, 1, 0}, "three", "clear", 2.0f);
  EXPECT_EQ(sky.kind, 2);
  EXPECT_EQ(sky.domeSides, 12);
  EXPECT_EQ(sky.domeAmbient, 0.75f);
  EXPECT_EQ(sky.cloudAltitude, 900.0f);
  EXPECT_EQ(sky.sunIntensity, 2.0f);
  ASSERT_EQ(sky.gradientCount, 3);
  ExpectNear(sky.gradient[2], {2.0f / 3.0f, 0, 1}, "last colour");
  ASSERT_TRUE(sky.skyBox);
  EXPECT_EQ(sky.skyBox->size, 20000.0f);
  EXPECT_EQ(sky.skyBox->materials[SkyBox::kBack].name, "data/global/skybox/clear_b.tga");

  // No colour at all would read before the gradient; more than 512 past it.
  const struct {
    int count;
    bool fatal;
  } cases[] = {{0, true}, {1, false}, {512, false}, {513, true}};
  for (const auto& c : cases) {
    const std::string name = "n" + std::to_string(c.count);
    WriteAtmosphere(name.c_str(), c.count);
    TrackEnvironment other;
    if (c.fatal) {
      EXPECT_FATAL(other.LoadSkyDome("data/global/atmosphere/", {0, 1, 0}, name.c_str(), "clear", 1.0f),
                   "data/global/atmosphere/" + name + ".ini: SkyGradient has " + std::to_string(c.count) +
                       " colours; 1 to 512 are needed");
    } else {
      other.LoadSkyDome("data/global/atmosphere/", {0, 1, 0}, name.c_str(), "clear", 1.0f);
      EXPECT_EQ(other.gradientCount, c.count);
    }
  }
}

TEST_F(Sky, SkyColourRunsDownTheGradientAndBrightensTowardTheSun) {
  // One colour: that colour everywhere (ambient 1, no sun).
  sky.gradientCount = 1;
  sky.gradient[0] = {0.2f, 0.4f, 0.6f};
  sky.domeAmbient = 1.0f;
  sky.sunIntensity = 0.0f;
  for (float y : {0.0f, 0.01f, 0.5f, 0.999f, 1.0f})
    ExpectNear(sky.SkyColor(Vector3{std::sqrt(1 - y * y), y, 0}), {0.2f, 0.4f, 0.6f}, "one colour");

  // Straight up the first colour, at the horizon the last, halfway between
  // two entries their mean.
  sky.gradientCount = 3;
  sky.gradient[0] = {1, 0, 0};
  sky.gradient[1] = {0, 1, 0};
  sky.gradient[2] = {0, 0, 1};
  ExpectNear(sky.SkyColor({0, 1, 0}), {1, 0, 0}, "zenith");
  ExpectNear(sky.SkyColor({1, 0, 0}), {0, 0, 1}, "horizon");
  ExpectNear(sky.SkyColor(Vector3{std::sqrt(1 - 0.75f * 0.75f), 0.75f, 0}), {0.5f, 0.5f, 0}, "between");

  // A sun opposite the direction leaves the ambient; toward it, half its
  // intensity more.
  sky.domeAmbient = 0.5f;
  sky.sunIntensity = 3.0f;
  sky.sunDirection = {0, -1, 0};
  ExpectNear(sky.SkyColor({0, 1, 0}), {0.5f, 0, 0}, "sun opposite");
  sky.sunDirection = {0, 1, 0};
  ExpectNear(sky.SkyColor({0, 1, 0}), {2.0f, 0, 0}, "toward the sun");
}

TEST_F(Sky, TheHorizonIsOneStripOf520VerticesInFourBands) {
  sky.BuildHorizon("hills.tga", 12500, 4000, -1500);
  EXPECT_EQ(sky.flags, TrackEnvironment::kHorizonPresent);
  ASSERT_EQ(sky.horizonVertices.size(), 520u);
  EXPECT_EQ(sky.horizonSurface.vertexCount, 520u);
  EXPECT_EQ(sky.horizonSurface.primitiveCount, 518u);
  EXPECT_EQ(sky.horizonSurface.indexCount, 0u);
  EXPECT_EQ(sky.horizonSurface.primitiveType, kTriangleStrip);
  EXPECT_EQ(sky.horizonRadius, 12500.0f);
  EXPECT_EQ(sky.horizonBase, -1500.0f);
  // Column k of band j: angle (64 j + k) 2 pi / 256; upper then lower.
  const SkyVertex& upper = sky.horizonVertices[2 * (65 * 1 + 0)];
  const SkyVertex& lower = sky.horizonVertices[2 * (65 * 1 + 0) + 1];
  EXPECT_NEAR(upper.x, 0.0f, 1e-6f);  // a quarter round
  EXPECT_NEAR(upper.z, 1.0f, 1e-6f);
  EXPECT_EQ(upper.y, 1.0f);
  EXPECT_EQ(lower.y, 0.0f);
  EXPECT_FLOAT_EQ(upper.v, 0.25f + 1.0f / 512.0f);
  EXPECT_FLOAT_EQ(lower.v, 0.5f - 1.0f / 512.0f);
  const SkyVertex& last = sky.horizonVertices.back();
  EXPECT_NEAR(last.x, 1.0f, 1e-5f);  // the ring closes
  EXPECT_NEAR(last.z, 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(last.u, 64 * 0.015563965f + 1.0f / 512.0f);
  EXPECT_EQ(sky.horizonMaterial.flags, 0x43u);
  EXPECT_EQ(sky.horizonMaterial.blendMode, 1u);
  EXPECT_EQ(sky.horizonMaterial.alphaRef, 2u);
}

TEST_F(Sky, SkyBoxFacesCarryTheirQuadsOntoTheBoxsFaces) {
  const SkyBox box("data/global/skybox/x", 100.0f);
  // The side's picture covers the upper half of the face z = s and its
  // horizon row the lower half (nothing is left undrawn below the horizon
  // ring, where a high camera looks past the ground); the top covers all of
  // it; both as indexed strips.
  EXPECT_EQ(box.sideVertices[2].y, 0.0f);
  EXPECT_EQ(box.sideVertices[4].y, -100.0f);
  EXPECT_EQ(box.sideVertices[5].y, -100.0f);
  EXPECT_EQ(box.sideVertices[4].v, box.sideVertices[2].v);
  EXPECT_EQ(box.topVertices[2].y, -100.0f);
  EXPECT_EQ(box.side.indexCount, 6u);
  EXPECT_EQ(box.top.indexCount, 4u);
  EXPECT_EQ(box.side.primitiveType, kTriangleStrip);
  EXPECT_EQ(box.materials[SkyBox::kRight].flags, 14u);
  const struct {
    int face;
    Vector3 centreOfQuad;  // the middle of the face's top edge for the sides
  } faces[] = {{SkyBox::kRight, {100, 100, 0}}, {SkyBox::kLeft, {-100, 100, 0}}, {SkyBox::kFront, {0, 100, 100}},
               {SkyBox::kBack, {0, 100, -100}}, {SkyBox::kUp, {0, 100, 0}}};
  for (const auto& f : faces) {
    const Vector3 local = f.face == SkyBox::kUp ? Vector3{0, 0, 100} : Vector3{0, 100, 100};
    ExpectNear(SkyBox::FaceBasis(f.face).TransformVector(local), f.centreOfQuad, "face");
  }
  // The top picture's top edge lies toward -z.
  ExpectNear(SkyBox::FaceBasis(SkyBox::kUp).TransformVector({0, 100, 100}), {0, 100, -100}, "up's top edge");
}

}  // namespace
}  // namespace vv
