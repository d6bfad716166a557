/*
 * Turns tuning data into the numbers the post effects draw with. PostSettings is filled from a
 * property table; PostParams is filled by its setters and from two colour images, then mixes
 * colours and tables into 256 remap words. ColorRemapTexture asks for those words at each Update
 * and copies them to its texture when they differ from the last upload, so new colours or tables
 * show after the next Update.
 */
#include "render/PostProcess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/PropertyDb.h"
#include "core/SafeFloat.h"
#include "render/DeviceTexture.h"
#include "render/Image.h"
#include "render/Renderer.h"
#include "render/TextureFormat.h"
#include "render/TgaFile.h"

namespace vv {
namespace {

// Writes to the table only once the image has loaded, so a failed load leaves the earlier contents
// in place.
bool ReadColorTable(const char* file, float table[256][4]) {
  Image image;
  if (!LoadTga(file, &image)) return false;
  const std::vector<uint32_t> argb = image.ConvertToArgb();
  for (size_t i = 0; i < 256; ++i) {
    const uint32_t c = i < argb.size() ? argb[i] : 0;
    table[i][0] = float((c >> 16) & 255) / 255.0f;
    table[i][1] = float((c >> 8) & 255) / 255.0f;
    table[i][2] = float(c & 255) / 255.0f;
    table[i][3] = float(c >> 24) / 255.0f;
  }
  return true;
}

}  // namespace

void PostSettings::Map(const PropertyDb* t) {
  if (!t) return;
  auto flag = [t](const char* name, bool& out) {
    if (t->HasProperty(name)) out = t->GetBool(name) != 0;
  };
  auto integer = [t](const char* name, int& out) {
    if (t->HasProperty(name)) out = t->GetInt(name);
  };
  auto real = [t](const char* name, float& out) {
    if (t->HasProperty(name)) out = t->GetFloat(name);
  };
  flag("BloomDisable", bloomDisable);
  flag("BloomShow", bloomShow);
  flag("BloomFromLuminance", bloomFromLuminance);
  flag("BloomMonochromeCombine", bloomMonochromeCombine);
  integer("BloomPasses", bloomPasses);
  flag("RadialBlurShow", radialBlurShow);
  integer("RadialBlurPasses", radialBlurPasses);
  real("RadialBlurZoomStart", radialBlurZoomStart);
  real("RadialBlurZoomMultiplier", radialBlurZoomMultiplier);
  if (t->HasProperty("RadialBlurZoomCenter")) {
    radialBlurZoomCenter[0] = t->GetFloat("RadialBlurZoomCenter", 0);
    radialBlurZoomCenter[1] = t->GetFloat("RadialBlurZoomCenter", 1);
  }
  real("RadialBlurStrength", radialBlurStrength);
  flag("ColorFilter", colorFilter);
  flag("BloomDownsampled", bloomDownsampled);
}

void PostParams::SetBloom(bool fourTapFlag, float t, float s, const float color[4], float colorFactor) {
  fourTap = fourTapFlag;
  threshold = t;
  // Stretches what lies above the threshold: t = 0.75 and s = 1 give 1 / 0.25 = 4. At t = 1 the
  // division would be by zero, so s stands alone there.
  gain = t < 1 ? s / (1 - t) : s;
  for (int i = 0; i < 4; ++i) bloomColor[i] = color[i] * colorFactor;
}

void PostParams::SetColorLevels(int count, const float* values) {
  if (!values) return;
  const int n = std::min(count, kColorLevelCount);
  for (int i = 0; i < n; ++i) levels[i] = values[i] / 128.0f;
}

void PostParams::SetPostColors(const float a[4], const float b[4], float fa, float fb, float fc, float fd) {
  std::memcpy(colorA, a, sizeof colorA);
  std::memcpy(colorB, b, sizeof colorB);
  factors[0] = fa;
  factors[1] = fb;
  factors[2] = fc;
  factors[3] = fd;
}

bool PostParams::LoadColorTables(const char* fileA, const char* fileB) {
  // A failure on the first file skips the second; a failure on the second leaves tableA already
  // replaced.
  return ReadColorTable(fileA, tableA) && ReadColorTable(fileB, tableB);
}

void PostParams::BuildColorRemap(uint32_t out[256]) const {
  // Channels in ARGB order of the word: red 16, green 8, blue 0, alpha 24.
  static const int kShift[4] = {16, 8, 0, 24};
  for (int i = 0; i < 256; ++i) {
    uint32_t word = 0;
    for (int x = 0; x < 4; ++x) {
      // With all four factors at 0 every channel is 128. A single term of 0.25 adds 63.75, and
      // 191.75 rounds to 192.
      const float v = 128.0f + 255.0f * (factors[0] * colorA[x] - factors[1] * colorB[x] +
                                         factors[2] * tableA[i][x] - factors[3] * tableB[i][x]);
      // The factors and colours are data: NaN gives 0.
      word |= uint32_t(ClampToInt(std::round(v), 0, 255)) << kShift[x];
    }
    out[i] = word;
  }
}

ColorRemapTexture::~ColorRemapTexture() {
  if (texture_) texture_->Release();
}

bool ColorRemapTexture::Update(Renderer& renderer, const PostParams& params) {
  uint32_t remap[256];
  params.BuildColorRemap(remap);
  // uploaded_ is tested as well because last_ starts as zeros, and a first remap of all zeros
  // would otherwise pass for unchanged.
  if (uploaded_ && std::memcmp(remap, last_, sizeof remap) == 0) return false;
  if (!texture_) {
    texture_ = renderer.CreateTexture2(nullptr, 256, 1, 1, 0, kFormatA8R8G8B8, kPoolManaged, 14);
    if (!texture_) return false;
  }
  int pitch = 0;
  void* bits = nullptr;
  if (!texture_->LockLevel(0, 0, &pitch, &bits, nullptr, 0) || !bits) return false;
  std::memcpy(bits, remap, sizeof remap);
  texture_->UnlockLevel(0, 0);
  // Recorded after the copy, so that a failed create or lock is tried again by the next Update.
  std::memcpy(last_, remap, sizeof remap);
  uploaded_ = true;
  return true;
}

}  // namespace vv
