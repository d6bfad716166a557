#pragma once

// The post-processing parameters the render device keeps (bloom, effect
// levels, the colour remap built from two colour tables) and the settings
// designers tune in the property table "Data.Effect.PostProcess".

#include <cstdint>

namespace vv {

class DeviceTexture;
class PropertyDb;
class Renderer;

inline constexpr const char* kPostProcessTable = "Data.Effect.PostProcess";
inline constexpr int kColorLevelCount = 4;

struct PostSettings {
  bool bloomDisable = false;
  bool bloomShow = false;
  bool bloomFromLuminance = false;
  bool bloomMonochromeCombine = false;
  int bloomPasses = 2;
  bool radialBlurShow = false;
  int radialBlurPasses = 2;
  float radialBlurZoomStart = 0.97f;
  float radialBlurZoomMultiplier = 0.97f;
  float radialBlurZoomCenter[2] = {0.5f, 0.5f};
  float radialBlurStrength = 1.0f;
  bool colorFilter = false;
  bool bloomDownsampled = false;

  // Takes every property the table has; the others keep their values.
  void Map(const PropertyDb* table);
};

struct PostParams {
  bool fourTap = false;
  float threshold = 0;
  float gain = 0;
  float bloomColor[4] = {0, 0, 0, 0};
  float levels[kColorLevelCount] = {0, 0, 0, 0};
  float colorA[4] = {0, 0, 0, 0}, colorB[4] = {0, 0, 0, 0};
  float factors[4] = {0, 0, 0, 0};   // a, b, c, d
  float tableA[256][4] = {}, tableB[256][4] = {};

  // Gain s / (1 - t) below a threshold of 1, else s; the bloom colour is
  // the colour times its factor.
  void SetBloom(bool fourTapFlag, float t, float s, const float color[4], float colorFactor);
  // Level i = value i / 128 for the first `count` values; only 4 levels
  // exist, so values past them are ignored.
  void SetColorLevels(int count, const float* values);
  void SetPostColors(const float a[4], const float b[4], float fa, float fb, float fc, float fd);
  // The first 256 pixels of each image as r, g, b, a in 0..1 (missing
  // pixels read as 0). False when a file is not a readable image.
  bool LoadColorTables(const char* fileA, const char* fileB);
  // Writes 256 ARGB words: each channel 128 + 255 (a A - b B + c TA[i] -
  // d TB[i]), rounded and clamped to 0..255.
  void BuildColorRemap(uint32_t out[256]) const;
};

// The remap texture (256 x 1) and the last contents uploaded, so that an
// unchanged remap is not uploaded again.
class ColorRemapTexture {
 public:
  ~ColorRemapTexture();
  // Builds the remap and uploads it when it changed; true when uploaded.
  bool Update(Renderer& renderer, const PostParams& params);
  DeviceTexture* Texture() const { return texture_; }

 private:
  DeviceTexture* texture_ = nullptr;
  uint32_t last_[256] = {};
  bool uploaded_ = false;
};

}  // namespace vv
