#include "DemoSky.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/Image.h"
#include "render/TextureFormat.h"
#include "render/TgaFile.h"
#include "world/EnvironmentMaps.h"
#include "world/SkyBox.h"

namespace vv::demo {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr uint32_t kSkyBoxSide = 256;
constexpr uint32_t kCubeSide = 128;

uint32_t Argb(const Vector3& c, float alpha = 1.0f) {
  auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return byte(alpha) << 24 | byte(c.x) << 16 | byte(c.y) << 8 | byte(c.z);
}

std::vector<uint8_t> Tga(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height, int format) {
  Image image;
  image.SetFromArgb(argb.data(), width, height, format);
  return WriteTga(image);
}

// Smooth value noise on a lattice that repeats every `period` cells.
float Hash(int x, int y) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return float(h & 0xFFFF) / 65535.0f;
}
float Noise(float x, float y) {
  const float fx = std::floor(x), fy = std::floor(y);
  const int ix = int(fx), iy = int(fy);
  const float tx = x - fx, ty = y - fy;
  const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const float a = Hash(ix, iy), b = Hash(ix + 1, iy), c = Hash(ix, iy + 1), d = Hash(ix + 1, iy + 1);
  return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

Vector3 Mix(const Vector3& a, const Vector3& b, float t) { return a * (1.0f - t) + b * t; }

}  // namespace

const std::vector<DemoSkyLook>& DemoSkyLooks() {
  static const std::vector<DemoSkyLook> looks = {
      {"sunny_dome", "sunny", {0.18f, 0.36f, 0.78f}, {0.72f, 0.82f, 0.93f}, {0.28f, 0.36f, 0.22f},
       {400, 500, -300}, {1.0f, 0.95f, 0.82f}},
      {"dusk_dome", "dusk", {0.16f, 0.18f, 0.42f}, {0.98f, 0.62f, 0.36f}, {0.2f, 0.17f, 0.16f},
       {-600, 250, 100}, {1.0f, 0.72f, 0.45f}},
  };
  return looks;
}

Vector3 DemoSkyColour(const DemoSkyLook& look, const Vector3& d) {
  const Vector3 sun = look.sun.Normalized();
  const float toSun = std::max(0.0f, d.Dot(sun));
  if (d.y < 0.0f) {
    // The ground below the horizon, hazy toward it.
    return Mix(look.ground, look.horizon, std::exp(d.y * 10.0f));
  }
  Vector3 c = Mix(look.zenith, look.horizon, std::pow(1.0f - d.y, 2.5f));
  // Clouds: noise on the plane a kilometre up, thinning toward the horizon.
  if (d.y > 0.03f) {
    const float px = d.x / d.y * 3.0f, pz = d.z / d.y * 3.0f;
    const float n = 0.6f * Noise(px, pz) + 0.3f * Noise(px * 2.3f + 7.0f, pz * 2.3f) + 0.1f * Noise(px * 5.1f, pz * 5.1f);
    const float cover = std::clamp((n - 0.55f) * 4.0f, 0.0f, 1.0f) * std::min(1.0f, d.y * 6.0f);
    c = Mix(c, look.sunColour * 0.95f, cover * 0.8f);
  }
  c += look.sunColour * (std::pow(toSun, 256.0f) * 2.0f + std::pow(toSun, 12.0f) * 0.3f);
  return c;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> SkyImages() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> images;
  static const char* const kBoxSuffixes[SkyBox::kFaceCount] = {"_r.tga", "_l.tga", "_u.tga", "_f.tga", "_b.tga"};
  for (const DemoSkyLook& look : DemoSkyLooks()) {
    // The box's faces as the sky box lays them: a side's picture over the
    // upper half of its face, the top's over the whole face.
    const uint32_t n = kSkyBoxSide;
    for (int face = 0; face < SkyBox::kFaceCount; ++face) {
      const Matrix4 basis = SkyBox::FaceBasis(face);
      std::vector<uint32_t> argb(size_t(n) * n);
      for (uint32_t row = 0; row < n; ++row) {
        for (uint32_t column = 0; column < n; ++column) {
          const float u = (float(column) + 0.5f) / float(n), v = (float(row) + 0.5f) / float(n);
          const Vector3 local = face == SkyBox::kUp ? Vector3{2 * u - 1, 1 - 2 * v, 1} : Vector3{2 * u - 1, 1 - v, 1};
          const Vector3 d = basis.TransformVector(local).Normalized();
          argb[size_t(row) * n + column] = Argb(DemoSkyColour(look, d));
        }
      }
      images.emplace_back(std::string("data/global/skybox/") + look.skyBox + kBoxSuffixes[face],
                          Tga(argb, n, n, kFormatR8G8B8));
    }
    const uint32_t m = kCubeSide;
    for (int face = 0; face < 6; ++face) {
      std::vector<uint32_t> argb(size_t(m) * m);
      for (uint32_t row = 0; row < m; ++row)
        for (uint32_t column = 0; column < m; ++column)
          argb[size_t(row) * m + column] =
              Argb(DemoSkyColour(look, CubeTexelDirection(face, int(row), int(column), int(m))));
      images.emplace_back(std::string(kCubeMapFolder) + look.cubeMap + kCubeFaceSuffixes[face],
                          Tga(argb, m, m, kFormatR8G8B8));
    }
  }

  // The horizon: four strips of 64 rows, each a quarter of the ring, hills
  // whose ridge runs on round the ring, always above the eye's level (3/8
  // of the ring's height); clear above the ridge.
  {
    const uint32_t w = 256, h = 256;
    std::vector<uint32_t> argb(size_t(w) * h);
    for (uint32_t row = 0; row < h; ++row) {
      const uint32_t band = row / 64;
      const float up = 1.0f - (float(row % 64) + 0.5f) / 64.0f;
      for (uint32_t column = 0; column < w; ++column) {
        const float a = (float(band) + (float(column) + 0.5f) / float(w)) * 0.5f * kPi;
        const float ridge = 0.58f + 0.1f * std::sin(3 * a) + 0.06f * std::sin(7 * a + 1) + 0.03f * std::sin(17 * a);
        const float alpha = std::clamp((ridge - up) * 64.0f + 0.5f, 0.0f, 1.0f);
        const Vector3 near{0.16f, 0.24f, 0.15f}, far{0.42f, 0.5f, 0.52f};
        argb[size_t(row) * w + column] = Argb(Mix(near, far, std::clamp(up / ridge, 0.0f, 1.0f)), alpha);
      }
    }
    images.emplace_back("data/global/skybox/hills_horizon.tga", Tga(argb, w, h, kFormatA8R8G8B8));
  }

  // The water's normals: x in red and z in green around 0.5, up in blue;
  // whole waves across the tile so that it repeats without a seam.
  {
    const uint32_t n = 64;
    std::vector<uint32_t> argb(size_t(n) * n);
    for (uint32_t row = 0; row < n; ++row) {
      for (uint32_t column = 0; column < n; ++column) {
        const float x = 2 * kPi * (float(column) + 0.5f) / float(n), z = 2 * kPi * (float(row) + 0.5f) / float(n);
        const float dx = 0.35f * std::cos(2 * x + z) + 0.2f * std::cos(5 * x - 3 * z);
        const float dz = 0.3f * std::cos(3 * z - x) + 0.15f * std::cos(4 * z + 2 * x);
        const Vector3 normal = Vector3{-dx, 1.0f, -dz}.Normalized();
        argb[size_t(row) * n + column] = Argb({normal.x * 0.5f + 0.5f, normal.z * 0.5f + 0.5f, normal.y});
      }
    }
    images.emplace_back("data/global/water/water_normal.tga", Tga(argb, n, n, kFormatA8R8G8B8));
  }

  // The sun's glow: a warm soft disc, added to the sky (its alpha only
  // passes the glow's test where it shows).
  {
    const uint32_t n = 128;
    std::vector<uint32_t> argb(size_t(n) * n);
    for (uint32_t row = 0; row < n; ++row) {
      for (uint32_t column = 0; column < n; ++column) {
        const float dx = (float(column) + 0.5f) / float(n) * 2 - 1, dy = (float(row) + 0.5f) / float(n) * 2 - 1;
        const float r = std::sqrt(dx * dx + dy * dy);
        const float i = std::clamp(std::exp(-r * r * 12.0f) + 0.35f * std::exp(-r * 4.0f) * (1.0f - r), 0.0f, 1.0f);
        argb[size_t(row) * n + column] = Argb(Vector3{1.0f, 0.92f, 0.75f} * i, i);
      }
    }
    images.emplace_back("data/global/flares/sun_glow.tga", Tga(argb, n, n, kFormatA8R8G8B8));
  }

  // The flare's elements, a 2 x 2 atlas of 64-texel cells: a soft disc, a
  // ring, a hexagon and a bright star.
  {
    const uint32_t n = 128, cell = 64;
    std::vector<uint32_t> argb(size_t(n) * n);
    for (uint32_t row = 0; row < n; ++row) {
      for (uint32_t column = 0; column < n; ++column) {
        const int kind = int(row / cell) * 2 + int(column / cell);
        const float dx = (float(column % cell) + 0.5f) / float(cell) * 2 - 1;
        const float dy = (float(row % cell) + 0.5f) / float(cell) * 2 - 1;
        const float r = std::sqrt(dx * dx + dy * dy);
        float a = 0;
        Vector3 tint{1, 1, 1};
        switch (kind) {
          case 0: a = std::clamp(1.0f - r, 0.0f, 1.0f) * 0.6f, tint = {0.7f, 0.85f, 1.0f}; break;
          case 1: a = std::clamp(1.0f - std::fabs(r - 0.8f) * 8.0f, 0.0f, 1.0f) * 0.7f, tint = {1.0f, 0.8f, 0.6f}; break;
          case 2: {
            // The hexagon's edge: the largest of three projections.
            const float hx = std::fabs(dx), hy = std::fabs(dy);
            const float hex = std::max(hx * 0.866f + hy * 0.5f, hy);
            a = std::clamp((0.85f - hex) * 12.0f, 0.0f, 1.0f) * 0.45f;
            tint = {0.6f, 1.0f, 0.7f};
            break;
          }
          default: {
            const float rays = std::pow(std::max(std::fabs(std::cos(3 * std::atan2(dy, dx))), 0.0f), 24.0f);
            a = std::clamp(std::exp(-r * 10.0f) + rays * std::max(0.0f, 1.0f - r) * 0.5f, 0.0f, 1.0f);
            break;
          }
        }
        argb[size_t(row) * n + column] = Argb(tint, a);
      }
    }
    images.emplace_back("data/global/flares/sun_flare.tga", Tga(argb, n, n, kFormatA8R8G8B8));
  }

  // The track's light sprites, two 32-texel cells: a red lamp's glow and a
  // white light's (added, so black is clear).
  {
    const uint32_t cell = 32;
    std::vector<uint32_t> argb(size_t(2 * cell) * cell);
    for (uint32_t row = 0; row < cell; ++row) {
      for (uint32_t column = 0; column < 2 * cell; ++column) {
        const float dx = (float(column % cell) + 0.5f) / float(cell) * 2 - 1;
        const float dy = (float(row) + 0.5f) / float(cell) * 2 - 1;
        const float r = std::sqrt(dx * dx + dy * dy);
        const float i = std::clamp(1.0f - r, 0.0f, 1.0f);
        const Vector3 tint = column < cell ? Vector3{1.0f, 0.15f, 0.1f} : Vector3{1.0f, 1.0f, 0.95f};
        argb[size_t(row) * 2 * cell + column] = Argb(tint * std::min(1.0f, i * 1.6f), i);
      }
    }
    images.emplace_back("data/global/flares/track_flares.tga", Tga(argb, 2 * cell, cell, kFormatA8R8G8B8));
  }
  return images;
}

}  // namespace vv::demo
