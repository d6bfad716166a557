// Track::ApplyViewLighting seen through a renderer that records its calls.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "render/NullRenderer.h"
#include "world/Track.h"

namespace vv {
namespace {

// Pins down the order and arguments of the renderer calls made for a track's lighting. The
// recorder's overrides append one string per call to calls, so a whole sequence compares as a list
// of text; the sun's light is also kept as a struct, because its direction is checked within a
// tolerance. The fixture fills in the track's settings and owns both objects, and gtest builds a
// new fixture for each test, so no calls carry over.
class LightingRecorder : public NullRenderer {
 public:
  std::vector<std::string> calls;
  Light sun;

  void ResetShaderState() override { calls.push_back("reset"); }
  void SetSunLight(const Light& light, int) override {
    sun = light;
    calls.push_back("sun");
  }
  // The middle coefficient array is unnamed and goes unrecorded; red[0] and blue[3] sample the
  // first and last of the four coefficients.
  void SetAmbientSH(const float* colour, float intensity, const float* red, const float*, const float* blue,
                    int count) override {
    calls.push_back(Format("ambient", {colour[0], intensity, red[0], blue[3], float(count)}));
  }
  void SetFogDistance(float limit) override { calls.push_back(Format("overbright", {limit})); }
  // The specular colour arrives already multiplied by its intensity, alpha included: {1, 0.5,
  // 0.25, 0.5} times 2 gives 2 1 0.5 1.
  void SetFogParams(const float* c) override { calls.push_back(Format("specular", {c[0], c[1], c[2], c[3]})); }
  void SetPostColors(const float* add, const float* sub, float a, float b, float c, float d) override {
    calls.push_back(Format("post", {add[0], sub[2], a, b, c, d}));
  }
  void SetBloomParams(int view, int enable, float tolerance, float scale, const float* colour,
                      float intensity) override {
    calls.push_back(Format("bloom", {float(view), float(enable), tolerance, scale, colour[1], intensity}));
  }

 private:
  // A stream prints six significant digits by default, so 0.1f comes out as 0.1 and the expected
  // strings need no float rounding noise.
  static std::string Format(const char* name, std::initializer_list<float> values) {
    std::ostringstream out;
    out << name;
    for (float v : values) out << " " << v;
    return out.str();
  }
};

struct ViewLighting : ::testing::Test {
  ViewLighting() {
    track.sunColour = {0.5f, 0.25f, 1.0f, 1.0f};
    track.sunPosition = {0.0f, 10.0f, -10.0f};
    track.ambientColour = {0.2f, 0.3f, 0.4f, 1.0f};
    track.ambientIntensity = 0.75f;
    track.specularColour = {1.0f, 0.5f, 0.25f, 0.5f};
    track.specularIntensity = 2.0f;
    track.maxOverBrighting = 1.5f;
    // The non-zero components sit where SetPostColors logs them, add[0] and sub[2], so swapped
    // arrays would log 0 0.
    track.globalColorAdd = {0.1f, 0, 0, 0};
    track.globalColorSub = {0, 0, 0.2f, 0};
    track.globalAddIntensity = 1;
    track.globalSubIntensity = 2;
    track.luminanceFilterAddIntensity = 3;
    track.luminanceFilterSubIntensity = 4;
    track.colorBloom = 1;
    track.bloomTolerance = 0.5f;
    track.bloomScale = 1.25f;
    track.bloomColour = {1, 0.5f, 1, 1};
    track.bloomIntensity = 0.8f;
  }
  Track track;
  LightingRecorder renderer;
};

TEST_F(ViewLighting, CallsTheRendererInOrderWithABloomPerView) {
  track.ApplyViewLighting(renderer, 2, nullptr);
  const std::vector<std::string> expected = {
      "reset",
      "sun",
      "ambient 0.2 0.75 0.4694 -0.157115 4",
      "overbright 1.5",
      "specular 2 1 0.5 1",
      "post 0.1 0.2 1 2 3 4",
      "bloom 0 1 0.5 1.25 0.5 0.8",
      "bloom 1 1 0.5 1.25 0.5 0.8",
  };
  EXPECT_EQ(renderer.calls, expected);
  // The sun: its colour and intensity, shining along the frame's z, away
  // from its position; the node holds the same frame in both matrices.
  EXPECT_EQ(renderer.sun.color, (Vector3{0.5f, 0.25f, 1.0f}));
  EXPECT_EQ(renderer.sun.intensity, 1.0f);
  // The position (0, 10, -10) negated is (0, -10, 10), which normalises to about (0, -0.707,
  // 0.707).
  const Vector3 down = Vector3{0.0f, -1.0f, 1.0f}.Normalized();
  EXPECT_NEAR((renderer.sun.direction - down).Length(), 0.0f, 1e-6f);
  EXPECT_EQ(track.sunLight.world, track.sunLight.local);
  EXPECT_EQ(track.sunLight.world.Row(2), renderer.sun.direction);
  EXPECT_EQ(track.sunLight.color[1], 0.25f);
}

TEST_F(ViewLighting, NoViewsSetEverythingButBloomAndOverridesReplaceTheWeathers) {
  track.sunPosition = {};  // no sun position: still a defined sun
  track.ApplyViewLighting(renderer, 0, nullptr);
  ASSERT_EQ(renderer.calls.size(), 6u);
  EXPECT_EQ(renderer.calls.back(), "post 0.1 0.2 1 2 3 4");
  EXPECT_EQ(renderer.sun.direction, (Vector3{0.0f, -1.0f, 0.0f}));

  renderer.calls.clear();
  BloomOverride views[3];
  // View 2 gets enable 2 % 2 = 0, tolerance 0.2 and intensity 2, all different from the track's
  // own 1, 0.5 and 0.8.
  for (int i = 0; i < 3; ++i) {
    views[i].enable = i % 2;
    views[i].tolerance = 0.1f * float(i);
    views[i].scale = 2.0f;
    views[i].colour[1] = 0.25f;
    views[i].intensity = float(i);
  }
  track.ApplyViewLighting(renderer, 3, views);
  ASSERT_EQ(renderer.calls.size(), 9u);
  // Six calls come before the blooms, so view i's bloom is entry 6 + i.
  EXPECT_EQ(renderer.calls[6], "bloom 0 0 0 2 0.25 0");
  EXPECT_EQ(renderer.calls[8], "bloom 2 0 0.2 2 0.25 2");
}

}  // namespace
}  // namespace vv
