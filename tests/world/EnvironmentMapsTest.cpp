// The environment maps without a device: cube texel directions, the
// refraction, the water colour of a direction and the shadow-map file.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "FatalTrap.h"
#include "TempDir.h"
#include "render/Image.h"
#include "world/EnvironmentMaps.h"
#include "world/Track.h"

namespace vv {
namespace {

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

TEST(EnvironmentMaps, CubeTexelsLookOutThroughTheFacesInCubeOrder) {
  // Face centres along +x, -x, +y, -y, +z, -z; each face's first texel at
  // its top left, as the faces' pictures are laid.
  const float c = 1.0f / std::sqrt(3.0f);
  const struct {
    Vector3 centre, topLeft;
  } faces[6] = {{{1, 0, 0}, {c, c, c}},   {{-1, 0, 0}, {-c, c, -c}}, {{0, 1, 0}, {-c, c, -c}},
                {{0, -1, 0}, {-c, -c, c}}, {{0, 0, 1}, {-c, c, c}},  {{0, 0, -1}, {c, c, -c}}};
  const int n = 512;
  for (int face = 0; face < 6; ++face) {
    const Vector3 d = CubeTexelDirection(face, n / 2, n / 2, n);
    ExpectNear(d, faces[face].centre, 2e-3f, "centre of face " + std::to_string(face));
    ExpectNear(CubeTexelDirection(face, 0, 0, n), faces[face].topLeft, 3e-3f, "corner of face " + std::to_string(face));
    EXPECT_NEAR(d.Length(), 1.0f, 1e-6f);
  }
}

TEST(EnvironmentMaps, RefractionBendsTowardTheNormalAndMirrorsPastTheCriticalAngle) {
  const Vector3 up{0, 1, 0};
  // Straight on: straight through.
  ExpectNear(RefractDirection(up, up, kWaterIndex), {0, -1, 0}, 1e-6f, "straight");
  // Snell: sin t = index x sin i, on the far side.
  const Vector3 v = Vector3{0.6f, 0.8f, 0}.Normalized();
  const Vector3 t = RefractDirection(up, v, kWaterIndex);
  EXPECT_NEAR(t.Length(), 1.0f, 1e-5f);
  EXPECT_LT(t.y, 0.0f);
  EXPECT_NEAR(-t.x, kWaterIndex * 0.6f, 1e-5f);
  // From below the surface at a grazing angle: the mirrored direction.
  const Vector3 grazing = Vector3{0.9f, -std::sqrt(1 - 0.81f), 0};
  ExpectNear(RefractDirection(up, grazing, kWaterIndex), up * (2.0f * up.Dot(grazing)) - grazing, 1e-6f, "mirror");
  // The water's reflectance straight on.
  EXPECT_NEAR(kWaterF0, 0.0204f, 5e-5f);
}

class WaterColour : public ::testing::Test {
 protected:
  void SetUp() override {
    track.environment->gradientCount = 2;
    track.environment->gradient[0] = {0.2f, 0.4f, 0.9f};
    track.environment->gradient[1] = {0.8f, 0.85f, 0.9f};
    track.environment->domeAmbient = 1.0f;
    track.waterColorMin = {0.0f, 0.1f, 0.2f};
    track.waterColorMax = {0.1f, 0.3f, 0.3f};
    track.waterBackground[0] = 0.2f, track.waterBackground[1] = 0.5f;
    track.waterVariance[0] = 0.0f, track.waterVariance[1] = 0.0f;
    track.sunColour = {1.0f, 0.9f, 0.8f, 1.0f};
    track.sunFrame = MakeSunFrame({300, 400, 0}, {0, 1, 0});
  }
  Vector3 Sun() const { return track.sunFrame.Row(2) * -1.0f; }
  Track track;
};

TEST_F(WaterColour, ACalmWaterIsTheSameOnEveryBuildAndMirrorsWhatLiesBelow) {
  std::vector<uint32_t> sky[2], diffuse[2], water[2];
  for (int build = 0; build < 2; ++build) {
    sky[build].assign(16 * 16, 0xFF808080u);
    BuildEnvironmentFace(track, 3, 16, sky[build], diffuse[build], water[build], nullptr);
  }
  EXPECT_EQ(water[0], water[1]);
  // Straight down is straight up seen in the mirror.
  EXPECT_EQ(WaterColorForDirection({0, -1, 0}, track, Sun()), WaterColorForDirection({0, 1, 0}, track, Sun()));

  // A ruffled surface jitters the mirrored directions: no two builds alike.
  track.waterVariance[0] = 0.5f, track.waterVariance[1] = 0.2f;
  for (int build = 0; build < 2; ++build) BuildEnvironmentFace(track, 3, 16, sky[build], diffuse[build], water[build], nullptr);
  EXPECT_NE(water[0], water[1]);
}

// Should a value that is no number reach the water all the same, the
// mirrored direction is NaN: the sky's colour it looks up must still be an
// entry of the gradient (a NaN index crashed the level load).
TEST_F(WaterColour, ANaNVarianceStillPicksASkyColour) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Vector3 c = track.environment->SkyColor({nan, nan, nan});
  EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
  track.waterVariance[0] = nan;
  std::vector<uint32_t> sky(16 * 16, 0xFF808080u), diffuse, water;
  for (int face = 0; face < 6; ++face) BuildEnvironmentFace(track, face, 16, sky, diffuse, water, nullptr);
}

TEST_F(WaterColour, TheFaceTexelsHoldTheSunsHighlightDiffuseTermAndTheWater) {
  std::vector<uint32_t> sky(16 * 16, 0xFF123456u), diffuse, water;
  BuildEnvironmentFace(track, 2, 16, sky, diffuse, water, nullptr);  // the +y face
  for (size_t i = 0; i < sky.size(); ++i) {
    const Vector3 d = CubeTexelDirection(2, int(i / 16), int(i % 16), 16);
    const float s = std::max(0.0f, d.Dot(Sun()));
    EXPECT_EQ(sky[i] & 0xFFFFFF, 0x123456u);  // the picture's colour kept
    EXPECT_EQ(sky[i] >> 24, uint32_t(std::lround(std::pow(s, 32.0f) * 255.0f))) << i;
    const uint32_t grey = uint32_t(std::lround(s * 255.0f));
    EXPECT_EQ(diffuse[i], grey * 0x01010101u) << i;
    EXPECT_EQ(water[i], WaterColorForDirection(d, track, Sun())) << i;
  }
}

TEST_F(WaterColour, LookingDownTheWaterIsOpaqueAndAtTheHorizonItFades) {
  const uint32_t down = WaterColorForDirection({0, 1, 0}, track, Sun());
  // Straight on: little reflected, background weight 0.5 at full depth.
  const float F = kWaterF0;
  EXPECT_EQ(down >> 24, uint32_t(std::lround((1.0f - 0.5f * (1.0f - F)) * 255.0f)));
  // Inside the horizon band the reflection and opacity fade toward 0.
  const uint32_t grazing = WaterColorForDirection(Vector3{1, 0.001f, 0}.Normalized(), track, Sun());
  const uint32_t band = WaterColorForDirection(Vector3{1, 0.05f, 0}.Normalized(), track, Sun());
  EXPECT_LE(grazing >> 24, 3u);
  EXPECT_LT(grazing >> 24, band >> 24);
  EXPECT_LT(band >> 24, down >> 24);
}

TEST(ShadowMap, AFileIsASquareOfPowerOfTwoSideElseItIsDamaged) {
  const struct {
    size_t size;
    uint32_t side;  // 0: refused
  } cases[] = {{65536, 256}, {1, 1}, {4, 2}, {262144, 512}, {0, 0}, {3, 0}, {36, 0}, {65535, 0}, {65537, 0}};
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(c.size);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    Image image;
    std::string error;
    const bool read = ReadShadowMap(bytes.data(), bytes.size(), image, error);
    EXPECT_EQ(read, c.side != 0) << c.size;
    EXPECT_EQ(image.width, c.side) << c.size;
    EXPECT_EQ(image.height, c.side) << c.size;
    if (!read) {
      EXPECT_TRUE(image.pixels.empty());
      EXPECT_NE(error.find("not the square of a power of two"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(image.pitch, c.side);
    EXPECT_EQ(image.pixels, bytes);
  }

  test::TempDir dir;
  dir.Write("shadow.dat", std::string(1000, 'x'));
  Track track;
  EXPECT_FATAL(track.LoadShadowMap(dir / "shadow.dat"),
               dir / "shadow.dat" + ": a shadow map of 1000 bytes is not the square of a power of two");
  dir.Write("shadow.dat", std::string(64 * 64, '\x5F'));
  track.LoadShadowMap(dir / "shadow.dat");
  EXPECT_EQ(track.shadowMap.width, 64u);
  EXPECT_EQ(track.shadowMap.pixels[4095], 0x5F);
}

}  // namespace
}  // namespace vv
