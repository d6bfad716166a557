#include "DemoParticleAtlas.h"

#include <algorithm>
#include <cmath>

#include "render/Image.h"
#include "render/TgaFile.h"

namespace vv::demo {

namespace {

constexpr uint32_t kSize = kParticleAtlasSize;

// A repeatable grain for the pictures (no generator state).
float Grain(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

uint32_t Argb(float a, float r, float g, float b) {
  auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

class Atlas {
 public:
  Atlas() : pixels_(size_t(kSize) * kSize, 0) {}

  // Calls shade(u, v) for every pixel of the cells (left, top) to (left + w,
  // top + h), u and v running 0..1 across them; shade gives ARGB.
  template <class Shade>
  void Fill(uint32_t left, uint32_t top, uint32_t w, uint32_t h, Shade shade) {
    const uint32_t x0 = left * kParticleCell, y0 = top * kParticleCell;
    const uint32_t pw = w * kParticleCell, ph = h * kParticleCell;
    for (uint32_t y = 0; y < ph; ++y)
      for (uint32_t x = 0; x < pw; ++x)
        pixels_[size_t(y0 + y) * kSize + x0 + x] =
            shade((float(x) + 0.5f) / float(pw), (float(y) + 0.5f) / float(ph), x0 + x, y0 + y);
  }

  // A soft round puff of colour (r, g, b): opaque `alpha` at the centre,
  // fading out by the edge, roughened by `grain`.
  void Puff(uint32_t left, uint32_t top, uint32_t w, uint32_t h, float r, float g, float b, float alpha,
            float grain, uint32_t seed) {
    Fill(left, top, w, h, [&](float u, float v, uint32_t x, uint32_t y) {
      const float dx = u * 2 - 1, dy = v * 2 - 1;
      const float d = std::sqrt(dx * dx + dy * dy);
      const float fall = std::clamp(1 - d, 0.0f, 1.0f);
      const float n = 1 - grain + grain * Grain(x / 2, y / 2, seed);
      return Argb(alpha * fall * fall * (3 - 2 * fall) * n, r, g, b);
    });
  }

  // A flame: white-yellow core, orange edge, rising tip.
  void Flame(uint32_t left, uint32_t top, uint32_t w, uint32_t h, uint32_t seed) {
    Fill(left, top, w, h, [&](float u, float v, uint32_t x, uint32_t y) {
      const float dx = (u * 2 - 1) * (0.7f + 0.6f * (1 - v)), dy = v * 2 - 1.2f;
      const float d = std::sqrt(dx * dx + dy * dy);
      const float heat = std::clamp(1 - d, 0.0f, 1.0f) * (0.8f + 0.2f * Grain(x, y, seed));
      return Argb(std::min(1.0f, heat * 1.6f), 1.0f, 0.35f + 0.6f * heat, 0.1f + 0.5f * heat * heat);
    });
  }

  // A small opaque chip of colour (r, g, b) with a ragged outline.
  void Chip(uint32_t left, uint32_t top, float r, float g, float b, uint32_t seed) {
    Fill(left, top, 1, 1, [&](float u, float v, uint32_t x, uint32_t y) {
      const float dx = std::fabs(u * 2 - 1), dy = std::fabs(v * 2 - 1);
      const float edge = 0.65f + 0.3f * Grain(left, top, seed + uint32_t(u * 4) + 4 * uint32_t(v * 4));
      const float shade = 0.75f + 0.25f * Grain(x, y, seed);
      return std::max(dx, dy) < edge ? Argb(1, r * shade, g * shade, b * shade) : 0u;
    });
  }

  std::vector<uint32_t> Take() { return std::move(pixels_); }

 private:
  std::vector<uint32_t> pixels_;
};

}  // namespace

std::vector<uint32_t> ParticleAtlasPixels() {
  Atlas a;
  // Surface debris (0..3, 0..3) and broken pieces (0..3, 4..7): chips.
  for (uint32_t j = 0; j < 8; ++j)
    for (uint32_t i = 0; i < 4; ++i) {
      const float k = j < 4 ? 0.45f : 0.6f;
      a.Chip(i, j, k + 0.1f * float(i % 2), k, k - 0.1f * float(j % 2), 16 * j + i);
    }
  // Smoke puffs of burning cars and explosions: 2 x 2 at (4 or 6, 0 or 2).
  for (uint32_t i = 0; i < 4; ++i) a.Puff(4 + 2 * (i % 2), 2 * (i / 2), 2, 2, 0.35f, 0.35f, 0.35f, 0.9f, 0.4f, i);
  // Fire of burning objects: 2 x 2 at (8 or 10, 2).
  a.Flame(8, 2, 2, 2, 1);
  a.Flame(10, 2, 2, 2, 2);
  // Wheel dust: 1 x 1 at (10 or 11, 0 or 1).
  for (uint32_t i = 0; i < 4; ++i) a.Puff(10 + i % 2, i / 2, 1, 1, 0.75f, 0.68f, 0.55f, 0.8f, 0.3f, 10 + i);
  // Glass: 1 x 1 at (12, 0) and (12, 2), each with the eight frames of an
  // animated shard beside and below it.
  for (uint32_t f = 0; f < 8; ++f) {
    const float glint = 0.55f + 0.45f * float(f % 4) / 3;
    for (uint32_t row : {0u, 2u})
      a.Fill(12 + f % 4, row + f / 4, 1, 1, [&](float u, float v, uint32_t, uint32_t) {
        const bool inside = u + v > 0.3f && u + v < 1.7f && std::fabs(u - v) < 0.7f;
        return inside ? Argb(0.7f, 0.8f * glint, 0.9f * glint, glint) : 0u;
      });
  }
  // Dirt clods: 2 x 2 at (0 or 2, 8 or 10).
  for (uint32_t i = 0; i < 4; ++i) a.Puff(2 * (i % 2), 8 + 2 * (i / 2), 2, 2, 0.35f, 0.25f, 0.15f, 1.0f, 0.7f, 20 + i);
  // Backfire (4 or 5, 8) and nitro (4 or 5, 9) flames.
  for (uint32_t i = 0; i < 2; ++i) {
    a.Flame(4 + i, 8, 1, 1, 30 + i);
    a.Puff(4 + i, 9, 1, 1, 0.5f, 0.7f, 1.0f, 1.0f, 0.2f, 32 + i);
  }
  // Streaks: 2 x 1 at (6, 8 or 9), bright along their middle.
  for (uint32_t row : {8u, 9u})
    a.Fill(6, row, 2, 1, [](float u, float v, uint32_t, uint32_t) {
      const float across = 1 - std::fabs(v * 2 - 1);
      const float along = 1 - 0.7f * u;
      return Argb(across * along, 1.0f, 0.9f, 0.5f + 0.5f * across);
    });
  // Dust and tyre smoke: 2 x 2 at (8 or 10, 8 or 10).
  for (uint32_t i = 0; i < 4; ++i)
    a.Puff(8 + 2 * (i % 2), 8 + 2 * (i / 2), 2, 2, 0.85f, 0.82f, 0.78f, 0.85f, 0.35f, 40 + i);
  // Small flames (4..7, 10) and slow sparks (4..7, 11).
  for (uint32_t k = 0; k < 4; ++k) {
    a.Flame(4 + k, 10, 1, 1, 50 + k);
    a.Puff(4 + k, 11, 1, 1, 1.0f, 0.85f, 0.4f, 1.0f, 0.1f, 60 + k);
  }
  // The large flame of explosions: 4 x 4 at (12, 8).
  a.Flame(12, 8, 4, 4, 70);
  // Exhaust and trail smoke: 2 x 2 at (4 or 6, 12 or 14).
  for (uint32_t i = 0; i < 4; ++i)
    a.Puff(4 + 2 * (i % 2), 12 + 2 * (i / 2), 2, 2, 0.9f, 0.9f, 0.9f, 0.8f, 0.3f, 80 + i);
  // Water spray and rings: 4 x 4 at (8 or 12, 12).
  a.Puff(8, 12, 4, 4, 0.85f, 0.92f, 1.0f, 0.8f, 0.6f, 90);
  a.Fill(12, 12, 4, 4, [](float u, float v, uint32_t x, uint32_t y) {
    const float d = std::sqrt((u * 2 - 1) * (u * 2 - 1) + (v * 2 - 1) * (v * 2 - 1));
    const float ring = std::clamp(1 - std::fabs(d - 0.75f) * 6, 0.0f, 1.0f);
    return Argb(ring * (0.7f + 0.3f * Grain(x, y, 91)), 0.9f, 0.95f, 1.0f);
  });
  return a.Take();
}

std::vector<uint8_t> ParticleAtlasTga() {
  const std::vector<uint32_t> argb = ParticleAtlasPixels();
  Image image;
  image.SetFromArgb(argb.data(), kSize, kSize, 18);
  return WriteTga(image);
}

}  // namespace vv::demo
