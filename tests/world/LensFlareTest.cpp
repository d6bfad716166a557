// The sun flare without a device: its file, its intensity on the float's
// bits and where its elements lie on the screen.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>

#include "TempDir.h"
#include "world/LensFlare.h"

namespace vv {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

TEST(LensFlare, IntensityIsAPowerOnTheFloatsBitsThatStaysWithinZeroAndOne) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float c, sharpness, intensity;
  } cases[] = {
      {0.3f, 0.0f, 1.0f},      // sharpness 0: full everywhere on screen
      {1.0f, 0.0f, 1.0f},      {1.0f, 1e30f, 1.0f},  // the sun at the centre
      {0.5f, 1.0f, 0.5f},      // bits of c unchanged
      {0.5f, 2.0f, 0.25f},     // one octave further down
      {0.5f, 1e30f, 0.0f},     // would overflow: no light, not garbage
      {0.5f, 1e9f, 0.0f},      {0.5f, -3.0f, 1.0f},  // brighter than full: full
      {0.0f, 5.0f, 0.0f},      {0.5f, inf, 0.0f},     {0.5f, std::nanf(""), 0.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(FlareIntensity(c.c, c.sharpness), c.intensity) << c.c << " " << c.sharpness;
  // In between it follows the power roughly.
  EXPECT_NEAR(FlareIntensity(0.8f, 3.0f), std::pow(0.8f, 3.0f), 0.07f);
  for (float s = 0.0f; s < 50.0f; s += 0.37f) {
    const float i = FlareIntensity(0.73f, s);
    EXPECT_GE(i, 0.0f);
    EXPECT_LE(i, 1.0f);
  }
}

TEST(LensFlare, ElementsLieOnTheLineThroughTheSunAndTheCentre) {
  FlareView view;
  view.width = 640, view.height = 480;
  view.sx = 500, view.sy = 100;
  view.c = 0.9f;
  view.scale = view.verticalScale = 640.0f;
  FlareElement e;
  e.size = 0.1f;
  e.sharpness = 0.0f;
  const struct {
    float location, x, y;
  } cases[] = {{-1, 500, 100}, {0, 320, 240}, {1, 140, 380}, {-0.5f, 410, 170}};
  for (const auto& c : cases) {
    e.location = c.location;
    Vertex2D quad[4];
    ASSERT_TRUE(LensFlare::ElementQuad(e, view, quad));
    EXPECT_NEAR((quad[0].x + quad[2].x) * 0.5f, c.x, 1e-3f) << c.location;
    EXPECT_NEAR((quad[0].y + quad[2].y) * 0.5f, c.y, 1e-3f) << c.location;
    EXPECT_EQ(quad[0].color, 0xFFFFFFFFu);
    // Half size m x scale with m = (e x angle scale + 1) x size / 2.
    EXPECT_NEAR(quad[2].x - quad[0].x, 2 * 0.05f * 640.0f, 1e-3f);
  }
  // Faint elements are skipped; the colour is the alpha in every byte.
  e.sharpness = 60.0f;
  Vertex2D quad[4];
  EXPECT_FALSE(LensFlare::ElementQuad(e, view, quad));
  e.sharpness = 1.0f;
  ASSERT_TRUE(LensFlare::ElementQuad(e, view, quad));
  EXPECT_EQ(quad[1].color, uint32_t(std::lround(0.9f * 255.0f)) * 0x01010101u);
  // Growth as the sun leaves the centre, and a turn with its position.
  e.angleScale = 2.0f;
  e.angleRotation = 1.0f;
  view.phase = kPi / 2;
  ASSERT_TRUE(LensFlare::ElementQuad(e, view, quad));
  const float m = (0.1f * 2.0f + 1.0f) * 0.05f * 640.0f;
  EXPECT_NEAR(quad[0].x - (quad[0].x + quad[2].x) * 0.5f, m, 1e-3f);  // turned a quarter: corners swap axes
  EXPECT_NEAR(quad[0].y - (quad[0].y + quad[2].y) * 0.5f, -m, 1e-3f);
}

TEST(LensFlare, TheFileGivesTheGlowAndTheElementsInDegrees) {
  test::TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  dir.Write("data/global/flares/f.ini",
            "GlowMap = \"g.tga\"\nFlareMap = \"f.tga\"\nGlowSize = 18\n"
            "Flares = {\n"
            "  { UVTopLeft = {0.5, 0}, UVBottomRight = {1, 0.5}, Size = 9, Sharpness = 3, Location = -0.4,"
            " AngleScale = 0.25, AngleRotation = 2 },\n"
            "  { Size = 1 },\n"
            "}\n");
  {
    LensFlare flare("data/global/flares/f.ini");
    EXPECT_NEAR(flare.glowSize, 18.0f * kPi / 180.0f, 1e-6f);
    ASSERT_EQ(flare.elements.size(), 2u);
    const FlareElement& e = flare.elements[0];
    EXPECT_EQ(e.uvTopLeft[0], 0.5f);
    EXPECT_EQ(e.uvBottomRight[1], 0.5f);
    EXPECT_NEAR(e.size, 9.0f * kPi / 180.0f, 1e-6f);
    EXPECT_EQ(e.sharpness, 3.0f);
    EXPECT_EQ(e.location, -0.4f);
    EXPECT_EQ(e.angleScale, 0.25f);
    EXPECT_EQ(e.angleRotation, 2.0f);
    EXPECT_EQ(flare.elements[1].uvBottomRight[0], 0.0f);
    // Without a device there are no targets: nothing is measured or drawn.
    EXPECT_EQ(flare.resultTarget, nullptr);
    EXPECT_EQ(flare.reductionVertices.size(), 1024u);
    EXPECT_EQ(flare.reductionSurface.indexCount, 1536u);
    EXPECT_EQ(flare.reductionVertices[4 * 17].u, 1.5f / 16.0f);  // row 1, column 1
    EXPECT_EQ(flare.reductionVertices[4 * 17 + 2].x, 16.0f);
  }
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace vv
