#include "DemoTextures.h"

#include <algorithm>
#include <cmath>

#include "render/Image.h"
#include "render/TgaFile.h"

namespace vv::demo {

namespace {

constexpr int kTga32 = 18;

std::vector<uint8_t> Tga(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height) {
  Image image;
  image.SetFromArgb(argb.data(), width, height, kTga32);
  return WriteTga(image);
}

uint32_t Blend(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float x = float((a >> shift) & 255), y = float((b >> shift) & 255);
    out |= uint32_t(std::lround(x + (y - x) * t)) << shift;
  }
  return out;
}

}  // namespace

std::vector<uint8_t> CheckerTga(uint32_t width, uint32_t height, uint32_t cell, uint32_t argb1, uint32_t argb2) {
  std::vector<uint32_t> argb(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) argb[size_t(y) * width + x] = ((x / cell + y / cell) & 1) ? argb2 : argb1;
  return Tga(argb, width, height);
}

std::vector<uint8_t> SpotTga(uint32_t size, uint32_t centre, uint32_t edge) {
  std::vector<uint32_t> argb(size_t(size) * size);
  const float half = float(size) * 0.5f;
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      const float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
      const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
      argb[size_t(y) * size + x] = Blend(centre, edge, r * r);
    }
  }
  return Tga(argb, size, size);
}

const std::vector<std::string>& SharedCarTextureNames() {
  static const std::vector<std::string> names = {
      "tire_00.tga",   "lights_damaged.tga", "lights_glow.tga", "lights_glowlit.tga", "windows_damaged.tga",
      "shadow.tga",    "windows.tga",        "lights.tga",      "interior.tga",       "chrome.tga",
  };
  return names;
}

}  // namespace vv::demo
